#pragma once
// Compact JSON object text from parallel lists of member names and typed values.
#include <stdexcept>
#include <string>
#include <vector>

#include "VarRec.h"

namespace velmora::shell {

class EJsonBuildError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Members in the given order; the text is in the ANSI code page, non-ASCII left unescaped. An
// absent pointer (or text pointer: vtPChar, vtPWideChar) becomes the string "null". Empty when the
// lists differ in length; EJsonBuildError "not support type: %d" for a pointer that is set and for
// a kind without a JSON form.
std::string BuildJsonObject(const std::vector<std::string>& names,
                            const std::vector<TVarRec>& values);

}  // namespace velmora::shell
