#pragma once
// The web core's objects behind IControlParamsInf, IJsCallerInf and IAppContext. Counted
// references are atomic: a context may be kept by a worker and released on another thread.
#include <atomic>
#include <functional>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "LoomhostInterfaces.h"
#include "RefCounted.h"

namespace loomhost {

using velmora::com::TRefCounted;

class TControlParams final : public TRefCounted<TControlParams, IControlParamsInf> {
public:
  static constexpr const GUID& IID = IID_IControlParamsInf;

  void SetValue(const char* key, const char* value) override;
  void SetValue(const char* key, int value) override;
  void SetValue(const char* key, bool value) override;
  const char* GetValue(const char* key) override;
  int Count() override;
  bool Exists(const char* key) override;
  int GetInt(const char* key, int def) override;
  bool GetBool(const char* key, bool def) override;
  const char* KeyAt(int index) override;
  const char* ValueAt(int index) override;
  bool Remove(const char* key) override;
  void Clear() override;
  const char* AsJson() override;
  bool AddJson(const char* json) override;
  void Assign(IControlParamsInf* source) override;

private:
  friend class TRefCounted<TControlParams, IControlParamsInf>;
  ~TControlParams() = default;
  struct TItem {
    std::string Key;
    nlohmann::json Value;  // string, integer or boolean
    std::string Text;
  };
  void Put(const char* key, nlohmann::json value);
  TItem* Find(const char* key);

  std::recursive_mutex FLock;
  std::vector<TItem> FItems;
  std::string FJson;
};

class TJsCallerParams final : public TRefCounted<TJsCallerParams, IJsCallerInf> {
public:
  static constexpr const GUID& IID = IID_IJsCallerInf;

  void AddParam(int type, const char* value) override;
  void AddParam(int type, int value) override;
  void AddParam(int type, double value) override;
  void AddParam(int type, bool value) override;
  const char* ParamsText() override;
  int ParamCount() override;
  const char* ParamAsText(int index) override;
  std::int64_t ParamAsInt(int index, std::int64_t def) override;
  void SetRetValue(const char* value) override;
  const char* RetValue() override;
  int ParamType(int index) override;
  double ParamAsFloat(int index, double def) override;
  bool ParamAsBool(int index, bool def) override;
  bool HasRetValue() override;
  void ClearParams() override;
  bool SetParamsText(const char* json) override;
  const char* ParamsAsScript() override;
  void Assign(IJsCallerInf* source) override;
  const char* FunName() override;
  void SetFunName(const char* name) override;

  // The values of a call the web core has read already, each with its type code; false (and the
  // values unchanged) when one does not fit its code.
  struct TTypedValue {
    int Type;
    nlohmann::json Value;
  };
  bool SetParams(std::vector<TTypedValue> typed);

private:
  friend class TRefCounted<TJsCallerParams, IJsCallerInf>;
  ~TJsCallerParams() = default;
  struct TParam {
    int Type;
    nlohmann::json Value;
    std::string Text;  // the value as text, but for a text, which is its own
    const std::string& AsText() const { return Value.is_string() ? Value.get_ref<const std::string&>() : Text; }
  };
  static TParam MakeParam(int type, nlohmann::json value);
  void Add(int type, nlohmann::json value);
  const TParam* At(int index);

  std::recursive_mutex FLock;
  std::vector<TParam> FParams;
  std::string FParamsText, FScript, FRetValue, FFunName;
  bool FHasRetValue = false;
};

// What a context tells about its call.
struct TCallOrigin {
  int EventType = 0;
  std::string EventName;
  int CallerNo = 0;
  HWND WebID = 0;
  HWND FormHandle = 0;
  std::string PageUrl;
  void* UserContext = nullptr;
};

class TAppContext final : public TRefCounted<TAppContext, IAppContext> {
public:
  static constexpr const GUID& IID = IID_IAppContext;

  explicit TAppContext(TCallOrigin origin = {});

  int CallerNo() override { return FOrigin.CallerNo; }
  HWND WebID() override { return FOrigin.WebID; }
  IControlParamsInf* ControlParams() override { return FControlParams; }
  IJsCallerInf* JsCallerParams() override { return FJsCallerParams; }
  TJsCallerParams* Params() { return FJsCallerParams; }
  int EventType() override { return FOrigin.EventType; }
  const char* EventName() override { return FOrigin.EventName.c_str(); }
  HWND FormHandle() override { return FOrigin.FormHandle; }
  const char* PageUrl() override { return FOrigin.PageUrl.c_str(); }
  void* UserContext() override { return FOrigin.UserContext; }

  // Runs when the last reference goes, on whichever thread releases it: who answers a call keeps
  // its context until it has answered, so a call whose context goes unanswered never will be.
  void OnLastRelease(std::function<void()> hook) { FOnLastRelease = std::move(hook); }

private:
  friend class TRefCounted<TAppContext, IAppContext>;
  ~TAppContext();
  TCallOrigin FOrigin;
  std::function<void()> FOnLastRelease;
  TControlParams* FControlParams;
  TJsCallerParams* FJsCallerParams;
};

// A value as JavaScript source: JSON, which is valid JavaScript for strings, numbers and
// booleans alike.
std::string ScriptLiteral(std::string_view text);

}  // namespace loomhost
