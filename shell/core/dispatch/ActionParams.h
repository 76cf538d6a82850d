#pragma once
// The positional parameters of an action call, as the actions read them.
#include <cstdint>
#include <string>

#include "uCustomAttributeUnit.h"

namespace velmora::shell {

// 0 without a context.
int ParamCount(TCallerContext* aContext);
// The parameter as text; "" when there is none at that place.
std::string ParamText(TCallerContext* aContext, int index);
// The parameter as a whole number; `def` when there is none or it is no number.
std::int64_t ParamInt(TCallerContext* aContext, int index, std::int64_t def = 0);

}  // namespace velmora::shell
