/*
 * Implements key-value control parameters, typed call parameters with a return value, and a call
 * context that owns one of each. Values are kept as JSON beside their text form, so the const
 * char* getters can return pointers into stored strings. Those pointers stay valid until the entry
 * or cached text changes. Every public method takes the object's recursive mutex; Find, At and
 * MakeParam do not, and rely on their callers holding it. Assign copies between objects through
 * the JSON text the source produces.
 */
#include "CallerContext.h"

#include <cmath>
#include <limits>

#include "Text.h"

namespace loomhost {

using nlohmann::json;

namespace {

std::string Dump(const json& value) {
  // Writes compact output without ASCII escaping, and replaces invalid UTF-8 instead of throwing.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A string gives its own content and null gives an empty text. Anything else gives its JSON, so 42
// gives "42" and true gives "true".
std::string ValueText(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  return Dump(value);
}

// Null pointers from callers are read as empty text.
const char* Safe(const char* text) { return text ? text : ""; }

}  // namespace

// Quotes and escapes the text, so a"b becomes "a\"b".
std::string ScriptLiteral(std::string_view text) { return Dump(json(std::string(text))); }

// --- TControlParams --------------------------------------------------------------------------

TControlParams::TItem* TControlParams::Find(const char* key) {
  for (TItem& item : FItems)
    if (velmora::SameText(item.Key, Safe(key))) return &item;
  return nullptr;
}

void TControlParams::Put(const char* key, json value) {
  std::lock_guard lock(FLock);
  std::string text = ValueText(value);
  // A known key keeps its place in the order, and a new one goes to the end; KeyAt, ValueAt and
  // AsJson follow that order.
  if (TItem* item = Find(key)) {
    item->Value = std::move(value);
    item->Text = std::move(text);
  } else {
    FItems.push_back({Safe(key), std::move(value), std::move(text)});
  }
}

void TControlParams::SetValue(const char* key, const char* value) { Put(key, Safe(value)); }
void TControlParams::SetValue(const char* key, int value) { Put(key, value); }
void TControlParams::SetValue(const char* key, bool value) { Put(key, value); }

const char* TControlParams::GetValue(const char* key) {
  std::lock_guard lock(FLock);
  const TItem* item = Find(key);
  // The pointer stays valid until this key's value is replaced or removed, or the items are
  // cleared.
  return item ? item->Text.c_str() : "";
}

int TControlParams::Count() {
  std::lock_guard lock(FLock);
  return static_cast<int>(FItems.size());
}

bool TControlParams::Exists(const char* key) {
  std::lock_guard lock(FLock);
  return Find(key) != nullptr;
}

int TControlParams::GetInt(const char* key, int def) {
  std::lock_guard lock(FLock);
  const TItem* item = Find(key);
  if (!item) return def;
  // Otherwise the trimmed text must parse whole and fit an int: " 12 " gives 12, while "12px" and
  // "3000000000" give def.
  if (item->Value.is_number_integer()) return item->Value.get<int>();
  try {
    size_t used = 0;
    const std::string text(velmora::Trim(item->Text));
    const long value = std::stol(text, &used);
    if (used == text.size() && value >= std::numeric_limits<int>::min() &&
        value <= std::numeric_limits<int>::max())
      return static_cast<int>(value);
  } catch (const std::exception&) {
  }
  return def;
}

bool TControlParams::GetBool(const char* key, bool def) {
  std::lock_guard lock(FLock);
  const TItem* item = Find(key);
  if (!item) return def;
  const std::string_view text = velmora::Trim(item->Text);
  // Only true, false, 1 and 0 are read after trimming; anything else, such as "yes", gives def.
  if (velmora::SameText(text, "true") || text == "1") return true;
  if (velmora::SameText(text, "false") || text == "0") return false;
  return def;
}

const char* TControlParams::KeyAt(int index) {
  std::lock_guard lock(FLock);
  return index >= 0 && index < static_cast<int>(FItems.size()) ? FItems[index].Key.c_str() : "";
}

const char* TControlParams::ValueAt(int index) {
  std::lock_guard lock(FLock);
  return index >= 0 && index < static_cast<int>(FItems.size()) ? FItems[index].Text.c_str() : "";
}

bool TControlParams::Remove(const char* key) {
  std::lock_guard lock(FLock);
  for (auto it = FItems.begin(); it != FItems.end(); ++it)
    if (velmora::SameText(it->Key, Safe(key))) {
      FItems.erase(it);
      return true;
    }
  return false;
}

void TControlParams::Clear() {
  std::lock_guard lock(FLock);
  FItems.clear();
}

const char* TControlParams::AsJson() {
  std::lock_guard lock(FLock);
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const TItem& item : FItems) object[item.Key] = item.Value;
  // The text lives in FJson, so the returned pointer lasts until the next AsJson call.
  FJson = object.dump(-1, ' ', false, json::error_handler_t::replace);
  return FJson.c_str();
}

bool TControlParams::AddJson(const char* text) {
  // Parsing without exceptions yields a discarded value for bad text, which is not an object, so
  // nothing changes.
  const nlohmann::ordered_json object = nlohmann::ordered_json::parse(Safe(text), nullptr, false);
  if (!object.is_object()) return false;
  for (const auto& [key, value] : object.items()) {
    // Floats, null, arrays and objects are stored as their JSON text, so {"a":1.5} stores a as the
    // string "1.5".
    if (value.is_boolean() || value.is_string() || value.is_number_integer())
      Put(key.c_str(), json(value));
    else
      Put(key.c_str(), Dump(json(value)));
  }
  return true;
}

void TControlParams::Assign(IControlParamsInf* source) {
  // Skipping self keeps Clear from emptying the source before it is read.
  if (!source || source == this) return;
  Clear();
  AddJson(source->AsJson());
}

// --- TJsCallerParams -------------------------------------------------------------------------

TJsCallerParams::TParam TJsCallerParams::MakeParam(int type, json value) {
  // A text is kept once, in its value: a page's text may be megabytes.
  std::string text = value.is_string() ? std::string() : ValueText(value);
  return {type, std::move(value), std::move(text)};
}

void TJsCallerParams::Add(int type, json value) {
  std::lock_guard lock(FLock);
  FParams.push_back(MakeParam(type, std::move(value)));
}

void TJsCallerParams::AddParam(int type, const char* value) { Add(type, Safe(value)); }
void TJsCallerParams::AddParam(int type, int value) { Add(type, value); }
void TJsCallerParams::AddParam(int type, bool value) { Add(type, value); }
// A whole finite value sent with the integer code is stored as an integer: 5e9 becomes 5000000000,
// while 2.5 stays a float. NaN and infinities become null under any code.
void TJsCallerParams::AddParam(int type, double value) {
  // A whole number too large for an int arrives here with the integer code.
  if (type == PARAM_INTEGER && std::isfinite(value) && std::trunc(value) == value &&
      std::fabs(value) < 9.3e18)
    Add(type, static_cast<std::int64_t>(value));
  else
    Add(type, std::isfinite(value) ? json(value) : json(nullptr));
}

const TJsCallerParams::TParam* TJsCallerParams::At(int index) {
  // Callers hold FLock. An out-of-range index gives null, which each getter turns into its
  // default.
  return index >= 0 && index < static_cast<int>(FParams.size()) ? &FParams[index] : nullptr;
}

const char* TJsCallerParams::ParamsText() {
  std::lock_guard lock(FLock);
  json types = json::array(), values = json::array();
  for (const TParam& p : FParams) {
    types.push_back(p.Type);
    values.push_back(p.Value);
  }
  // Type codes and values sit at the same positions in the two arrays, which SetParamsText reads
  // back.
  FParamsText = Dump(json{{"paramTypes", types}, {"paramValues", values}});
  return FParamsText.c_str();
}

int TJsCallerParams::ParamCount() {
  std::lock_guard lock(FLock);
  return static_cast<int>(FParams.size());
}

const char* TJsCallerParams::ParamAsText(int index) {
  std::lock_guard lock(FLock);
  const TParam* p = At(index);
  return p ? p->AsText().c_str() : "";
}

std::int64_t TJsCallerParams::ParamAsInt(int index, std::int64_t def) {
  std::lock_guard lock(FLock);
  const TParam* p = At(index);
  if (!p) return def;
  // Integers come back directly and booleans as 1 or 0; otherwise the trimmed text must parse
  // whole. A float 2.0 has the text "2.0", whose parse stops after "2", so def is returned.
  if (p->Value.is_number_integer()) return p->Value.get<std::int64_t>();
  if (p->Value.is_boolean()) return p->Value.get<bool>() ? 1 : 0;
  try {
    size_t used = 0;
    const std::string text(velmora::Trim(p->AsText()));
    const long long value = std::stoll(text, &used);
    if (used == text.size()) return value;
  } catch (const std::exception&) {
  }
  return def;
}

double TJsCallerParams::ParamAsFloat(int index, double def) {
  std::lock_guard lock(FLock);
  const TParam* p = At(index);
  if (!p) return def;
  // Any number converts directly, but a text must parse whole: "1.5" gives 1.5, and "1.5x" gives
  // def.
  if (p->Value.is_number()) return p->Value.get<double>();
  try {
    size_t used = 0;
    const std::string text(velmora::Trim(p->AsText()));
    const double value = std::stod(text, &used);
    if (used == text.size()) return value;
  } catch (const std::exception&) {
  }
  return def;
}

bool TJsCallerParams::ParamAsBool(int index, bool def) {
  std::lock_guard lock(FLock);
  const TParam* p = At(index);
  if (!p) return def;
  if (p->Value.is_boolean()) return p->Value.get<bool>();
  // Any nonzero number is true, and texts are read as in GetBool.
  if (p->Value.is_number()) return p->Value.get<double>() != 0;
  const std::string_view text = velmora::Trim(p->AsText());
  if (velmora::SameText(text, "true") || text == "1") return true;
  if (velmora::SameText(text, "false") || text == "0") return false;
  return def;
}

int TJsCallerParams::ParamType(int index) {
  std::lock_guard lock(FLock);
  const TParam* p = At(index);
  // -1 marks an index with no parameter.
  return p ? p->Type : -1;
}

void TJsCallerParams::SetRetValue(const char* value) {
  std::lock_guard lock(FLock);
  FRetValue = Safe(value);
  // The flag lets an empty return value be told apart from none set.
  FHasRetValue = true;
}

const char* TJsCallerParams::RetValue() {
  std::lock_guard lock(FLock);
  return FRetValue.c_str();
}

bool TJsCallerParams::HasRetValue() {
  std::lock_guard lock(FLock);
  return FHasRetValue;
}

void TJsCallerParams::ClearParams() {
  std::lock_guard lock(FLock);
  // Only the parameters are dropped; the function name and return value stay.
  FParams.clear();
}

bool TJsCallerParams::SetParamsText(const char* text) {
  json object = json::parse(Safe(text), nullptr, false);
  if (!object.is_object()) return false;
  const auto types = object.find("paramTypes");
  const auto values = object.find("paramValues");
  if (types == object.end() || values == object.end() || !types->is_array() ||
      !values->is_array() || types->size() != values->size())
    return false;
  std::vector<TTypedValue> typed;
  typed.reserve(types->size());
  for (size_t i = 0; i < types->size(); ++i) {
    // A single non-integer type code rejects the whole text.
    if (!(*types)[i].is_number_integer()) return false;
    typed.push_back({(*types)[i].get<int>(), std::move((*values)[i])});
  }
  return SetParams(std::move(typed));
}

bool TJsCallerParams::SetParams(std::vector<TTypedValue> typed) {
  std::vector<TParam> params;
  params.reserve(typed.size());
  for (TTypedValue& item : typed) {
    const int code = item.Type;
    const json& value = item.Value;
    // A whole number beyond 64 bits comes as a float; one JSON cannot carry (NaN, Infinity) as a
    // float without a value, which AddParam makes of it too.
    const bool fits = (code == PARAM_INTEGER && value.is_number()) ||
                      (code == PARAM_FLOAT && (value.is_number() || value.is_null())) ||
                      (code == PARAM_BOOLEAN && value.is_boolean()) ||
                      (code == PARAM_TEXT && value.is_string());
    if (!fits) return false;
    params.push_back(MakeParam(code, std::move(item.Value)));
  }
  // Only the swap is locked; the new list is built from the caller's values without holding FLock.
  std::lock_guard lock(FLock);
  FParams = std::move(params);
  return true;
}

const char* TJsCallerParams::ParamsAsScript() {
  std::lock_guard lock(FLock);
  FScript.clear();
  for (const TParam& p : FParams) {
    if (!FScript.empty()) FScript += ",";
    // Joins the values with commas as a call's argument list: a text "a" and an integer 3 give
    // "a",3.
    FScript += Dump(p.Value);
  }
  return FScript.c_str();
}

void TJsCallerParams::Assign(IJsCallerInf* source) {
  if (!source || source == this) return;
  SetParamsText(source->ParamsText());
  SetFunName(source->FunName());
  // If the source has no return value, this object's own is left as it was.
  if (source->HasRetValue()) SetRetValue(source->RetValue());
}

const char* TJsCallerParams::FunName() {
  std::lock_guard lock(FLock);
  return FFunName.c_str();
}

void TJsCallerParams::SetFunName(const char* name) {
  std::lock_guard lock(FLock);
  FFunName = Safe(name);
}

// --- TAppContext -----------------------------------------------------------------------------

TAppContext::TAppContext(TCallOrigin origin)
    : FOrigin(std::move(origin)),
      FControlParams(new TControlParams),
      FJsCallerParams(new TJsCallerParams) {
  // The call's function name starts out as the event name.
  FJsCallerParams->SetFunName(FOrigin.EventName.c_str());
}

TAppContext::~TAppContext() {
  // The hook runs before the two parameter objects are released, so it can still read them.
  if (FOnLastRelease) FOnLastRelease();
  FControlParams->Release();
  FJsCallerParams->Release();
}

}  // namespace loomhost
