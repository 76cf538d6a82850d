/*
 * Turns the system's open value lists (TVarRec arrays) into packed JSON, page-call parameters, a
 * script call and formatted log text. Each converter walks the values in order and switches on
 * VType. Integer, boolean, float and currency kinds map directly, text kinds go through TextOf to
 * UTF-8, and other kinds raise EShellError. TValueList builds such arrays and keeps its texts in
 * deques, whose push_back leaves earlier elements in place, so the pointers stored in its items
 * stay valid.
 */
#include "ShellValues.h"

#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "Text.h"

namespace velmora::shell {

using namespace loomhost;

namespace {

// The message names the numeric VType, so the log shows which kind was refused.
[[noreturn]] void NotSupported(int kind) {
  throw EShellError("not support type: " + std::to_string(kind));
}

// These are the text kinds: single characters plus ANSI and wide strings. Every converter accepts
// them in its default branch.
bool IsText(int kind) {
  switch (kind) {
    case vtChar: case vtString: case vtPChar: case vtWideChar: case vtPWideChar: case vtAnsiString:
    case vtWideString: case vtUnicodeString:
      return true;
    default:
      return false;
  }
}

std::string TextOf(const TVarRec& v) {
  switch (v.VType) {
    // A char is taken as one byte and a wide char as one UTF-16 unit converted to UTF-8. Null
    // string pointers read as empty.
    case vtChar: return std::string(1, v.VChar);
    case vtString: case vtPChar: case vtAnsiString: return v.VString ? v.VString : "";
    case vtWideChar: return Utf16ToUtf8(std::u16string_view(&v.VWideChar, 1));
    case vtPWideChar: case vtWideString: case vtUnicodeString:
      return v.VWideText ? Utf16ToUtf8(v.VWideText) : "";
    // Callers check IsText first, and NotSupported never returns, so no value is needed after the
    // switch.
    default: NotSupported(v.VType);
  }
}

// Currency is a 64-bit count of ten-thousandths, so 12345 becomes 1.2345.
double CurrencyOf(const TVarRec& v) { return static_cast<double>(v.VInt64) / 10000.0; }

// The shortest decimal text that reads back as the same number.
std::string ShortestDecimal(double value) {
  char buffer[64];
  // Without a format, to_chars gives the shortest text that round-trips, so 0.1 stays "0.1". 64
  // characters hold any double.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

TValueList& TValueList::AddRaw(const TVarRec& value) {
  items_.push_back(value);
  return *this;
}
TValueList& TValueList::Add(int value) {
  TVarRec v{vtInteger, {}};
  v.VInteger = value;
  return AddRaw(v);
}
TValueList& TValueList::Add(std::int64_t value) {
  TVarRec v{vtInt64, {}};
  v.VInt64 = value;
  return AddRaw(v);
}
TValueList& TValueList::Add(bool value) {
  TVarRec v{vtBoolean, {}};
  v.VBoolean = value;
  return AddRaw(v);
}
TValueList& TValueList::Add(double value) {
  TVarRec v{vtExtended, {}};
  v.VExtended = value;
  return AddRaw(v);
}
TValueList& TValueList::Add(const char* value) {
  // A null text becomes a null pointer value. PackFunParams packs that as empty text, while the
  // other converters emit null.
  if (!value) return AddPointer(nullptr);
  return Add(std::string(value));
}
TValueList& TValueList::Add(const std::string& value) {
  // The copy lives in texts_, so VString points into memory that the list owns.
  texts_.push_back(value);
  TVarRec v{vtAnsiString, {}};
  v.VString = texts_.back().c_str();
  return AddRaw(v);
}
TValueList& TValueList::Add(const std::u16string& value) {
  wideTexts_.push_back(value);
  TVarRec v{vtUnicodeString, {}};
  v.VWideText = wideTexts_.back().c_str();
  return AddRaw(v);
}
TValueList& TValueList::AddCurrency(double amount) {
  TVarRec v{vtCurrency, {}};
  // This rounds half away from zero: 1.23456 gives 12345.6 + 0.5 = 12346.1, truncated to 12346,
  // and -1.23456 gives -12346.
  v.VInt64 = static_cast<std::int64_t>(amount * 10000.0 + (amount < 0 ? -0.5 : 0.5));
  return AddRaw(v);
}
TValueList& TValueList::AddPointer(const void* value) {
  TVarRec v{vtPointer, {}};
  v.VPointer = value;
  return AddRaw(v);
}

std::string PackFunParams(const TVarRec* values, int count) {
  // These are parallel arrays: the i-th type code in paramTypes describes the i-th entry in
  // paramValues.
  nlohmann::json types = nlohmann::json::array(), data = nlohmann::json::array();
  for (int i = 0; i < count; ++i) {
    const TVarRec& v = values[i];
    switch (v.VType) {
      case vtInteger: types.push_back(PARAM_INTEGER); data.push_back(v.VInteger); break;
      // 64-bit integers share the integer code with 32-bit ones.
      case vtInt64: types.push_back(PARAM_INTEGER); data.push_back(v.VInt64); break;
      case vtBoolean: types.push_back(PARAM_BOOLEAN); data.push_back(v.VBoolean); break;
      case vtExtended: types.push_back(PARAM_FLOAT); data.push_back(v.VExtended); break;
      case vtCurrency: types.push_back(PARAM_FLOAT); data.push_back(CurrencyOf(v)); break;
      // Any pointer, null or not, packs as empty text.
      case vtPointer: types.push_back(PARAM_TEXT); data.push_back(""); break;
      default:
        if (!IsText(v.VType)) NotSupported(v.VType);
        types.push_back(PARAM_TEXT);
        data.push_back(TextOf(v));
    }
  }
  // Using ordered_json keeps paramTypes ahead of paramValues in the output.
  nlohmann::ordered_json packed;
  packed["paramTypes"] = types;
  packed["paramValues"] = data;
  // The output is compact (indent -1) and leaves non-ASCII characters unescaped. Invalid UTF-8 is
  // replaced instead of throwing.
  return packed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void TranParamToJsCallerInf(const TVarRec* values, int count, IJsCallerInf* params) {
  for (int i = 0; i < count; ++i) {
    const TVarRec& v = values[i];
    switch (v.VType) {
      case vtInteger: params->AddParam(PARAM_INTEGER, v.VInteger); break;
      case vtBoolean: params->AddParam(PARAM_BOOLEAN, v.VBoolean); break;
      case vtExtended: params->AddParam(PARAM_FLOAT, v.VExtended); break;
      case vtCurrency: params->AddParam(PARAM_FLOAT, CurrencyOf(v)); break;
      // A 64-bit integer goes in as a float with the integer code, as the system hands it over.
      case vtInt64: params->AddParam(PARAM_INTEGER, static_cast<double>(v.VInt64)); break;
      case vtPointer:
        // Only a null pointer is accepted here, and it goes in as the text "null".
        if (v.VPointer) NotSupported(v.VType);
        params->AddParam(PARAM_TEXT, "null");
        break;
      default:
        if (!IsText(v.VType)) NotSupported(v.VType);
        // The temporary text lives until AddParam returns.
        params->AddParam(PARAM_TEXT, TextOf(v).c_str());
    }
  }
}

std::string ScriptString(const std::string& text) {
  // For example, it's becomes 'it\'s'. Control characters other than CR and LF pass through
  // unchanged.
  std::string out = "'";
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out.push_back(c);
    }
  }
  return out + "'";
}

std::string BuildCallScript(const std::string& method, const TVarRec* values, int count) {
  std::string script = method + "(";
  for (int i = 0; i < count; ++i) {
    const TVarRec& v = values[i];
    // Commas go only between arguments, never after the last one.
    if (i > 0) script += ",";
    switch (v.VType) {
      case vtInteger: script += std::to_string(v.VInteger); break;
      case vtInt64: script += std::to_string(v.VInt64); break;
      case vtBoolean: script += v.VBoolean ? "true" : "false"; break;
      // Floats use the shortest round-trip decimal, so the page reads back the same number.
      case vtExtended: script += ShortestDecimal(v.VExtended); break;
      case vtCurrency: script += ShortestDecimal(CurrencyOf(v)); break;
      case vtPointer:
        if (v.VPointer) NotSupported(v.VType);
        script += "null";
        break;
      default:
        if (!IsText(v.VType)) NotSupported(v.VType);
        script += ScriptString(TextOf(v));
    }
  }
  return script + ");";
}

std::string FormatValues(const std::string& format, const TVarRec* values, int count) {
  std::string out;
  // `next` counts the values consumed so far, and each placeholder other than %% takes one.
  int next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out.push_back(format[i]);
      continue;
    }
    // A lone % at the end of the format is an error.
    if (i + 1 >= format.size()) throw EShellError("Format '" + format + "' invalid");
    const char spec = format[++i];
    if (spec == '%') {
      out.push_back('%');
      continue;
    }
    // Running out of values throws, while any values left over are ignored.
    if (next >= count) throw EShellError("Format '" + format + "' has more placeholders than values");
    const TVarRec& v = values[next++];
    // Only the integer kinds satisfy %d, %u and %x.
    auto whole = [&]() -> std::optional<std::int64_t> {
      if (v.VType == vtInteger) return v.VInteger;
      if (v.VType == vtInt64) return v.VInt64;
      return std::nullopt;
    };
    switch (spec) {
      case 's':
        if (!IsText(v.VType)) throw EShellError("Format '" + format + "' invalid or incompatible with argument");
        out += TextOf(v);
        break;
      case 'd': case 'u': case 'x': {
        const auto n = whole();
        if (!n) throw EShellError("Format '" + format + "' invalid or incompatible with argument");
        char buffer[32];
        // %u prints exactly like %d, signed, and %x prints uppercase hex, so 255 gives FF.
        std::snprintf(buffer, sizeof buffer, spec == 'x' ? "%llX" : "%lld", static_cast<long long>(*n));
        out += buffer;
        break;
      }
      case 'f': {
        // Only the float and currency kinds are accepted, always with two decimals; for example,
        // currency 12345 prints as 1.23.
        double d = v.VType == vtExtended ? v.VExtended : v.VType == vtCurrency ? CurrencyOf(v) : 0;
        if (v.VType != vtExtended && v.VType != vtCurrency)
          throw EShellError("Format '" + format + "' invalid or incompatible with argument");
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.2f", d);
        out += buffer;
        break;
      }
      default:
        // Any other letter, and also width or precision digits such as %5d, is rejected.
        throw EShellError("Format '" + format + "' invalid");
    }
  }
  return out;
}

}  // namespace velmora::shell
