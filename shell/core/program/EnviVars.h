#pragma once
// The shell's process state that pages and native code share through the web core's "Sys" store.

namespace velmora::shell {

class TEnviVars {
public:
  // "Sys"/"State"/"IsLogin": "1" or "0", "0" when never set.
  bool IsLogin() const;
  void SetIsLogin(bool value);
};

}  // namespace velmora::shell
