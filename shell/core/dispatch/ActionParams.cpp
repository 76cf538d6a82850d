/*
 * Reads an action call's positional parameters from the caller's JS parameter list; a missing
 * context gives a count of 0, so any read past the count gives "" or def.
 */
#include "ActionParams.h"

namespace velmora::shell {

int ParamCount(TCallerContext* aContext) {
  return aContext ? aContext->iCallerParam->JsCallerParams()->ParamCount() : 0;
}

std::string ParamText(TCallerContext* aContext, int index) {
  return index < ParamCount(aContext) ? aContext->iCallerParam->JsCallerParams()->ParamAsText(index) : "";
}

std::int64_t ParamInt(TCallerContext* aContext, int index, std::int64_t def) {
  return index < ParamCount(aContext) ? aContext->iCallerParam->JsCallerParams()->ParamAsInt(index, def) : def;
}

}  // namespace velmora::shell
