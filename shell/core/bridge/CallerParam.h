#pragma once
// TCallerParam: a page call's parameters read from their JSON text.
#include <string>
#include <vector>

#include "LoomhostInterfaces.h"
#include "RefCounted.h"

namespace velmora::shell {

class TCallerParam final : public velmora::com::TRefCounted<TCallerParam, loomhost::ICallerParam> {
public:
  static constexpr const loomhost::GUID& IID = loomhost::IID_ICallerParam;

  // {"CallerNo":n,"WebID":n,"FunName":"...","paramTypes":[...],"paramValues":[...]}; the arrays
  // count only when both are arrays of one length. Text that is no JSON object gives an empty
  // call.
  explicit TCallerParam(const std::string& params);

  const char* FunName() override { return funName_.c_str(); }
  loomhost::HWND WebID() override { return webId_; }
  int CallerID() override { return callerId_; }
  int Count() override { return static_cast<int>(types_.size()); }
  // EShellError "TCallerParam.ParamType[<FunName>]下载越界<index>/<Count>" outside the range.
  int ParamType(int index) override;
  const char* ParamValue(int index) override;

private:
  void CheckIndex(const char* what, int index) const;

  std::string funName_;
  loomhost::HWND webId_ = 0;
  int callerId_ = 0;
  std::vector<int> types_;
  std::vector<std::string> values_;  // as text; empty for a code the call does not know
};

}  // namespace velmora::shell
