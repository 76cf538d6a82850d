// velreg: reads and writes the registry store, in the habits of reg.exe.
//
//   velreg query  KEY [/v NAME] [/s]
//   velreg add    KEY [/v NAME] [/t REG_SZ|REG_DWORD] [/d DATA] [/f]
//   velreg delete KEY [/v NAME] [/f]
//   velreg export KEY FILE [/y]
//
// Exit codes: 0 done, 1 not done (missing key or value, store error, answered no),
// 2 invalid command line.
#include "Registry.h"
#include "Text.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace velmora;

namespace {

// main returns these values: kNotDone when an operation was not carried out, kBadInput when the
// command line is wrong.
constexpr int kDone = 0, kNotDone = 1, kBadInput = 2;

const char* const kUsage =
    "velreg: reads and writes the Velmora registry store ($VELMORA_REGISTRY), like reg.exe.\n"
    "\n"
    "  velreg query  KEY [/v NAME] [/s]\n"
    "  velreg add    KEY [/v NAME] [/t REG_SZ|REG_DWORD] [/d DATA] [/f]\n"
    "  velreg delete KEY [/v NAME] [/f]\n"
    "  velreg export KEY FILE [/y]\n"
    "\n"
    "  KEY    ROOT\\Sub\\Key, ROOT being HKCU, HKEY_CURRENT_USER, HKLM or HKEY_LOCAL_MACHINE\n"
    "  /v     the value's name (without /v, add and query /d act on the key's default value)\n"
    "  /s     query: the key and all its subkeys; with /v, every value of that name below KEY\n"
    "  /t     add: the value's type, REG_SZ when not given\n"
    "  /d     add: the data; a REG_DWORD is a number from 0 to 4294967295, decimal or 0x hex\n"
    "  /f     add, delete: no question before overwriting or deleting\n"
    "  /y     export: no question before overwriting FILE\n"
    "\n"
    "  export writes the key and its subkeys as REGEDIT4 text in UTF-8 with CR LF line ends.\n"
    "  Options may begin with / or -, in any letter case.\n"
    "\n"
    "Exit codes: 0 done, 1 not done (no such key or value, store error, answered no),\n"
    "2 invalid command line.\n";

// Thrown to end a command early. main writes `message` to stderr and returns `code`.
struct Failure {
  int code;
  std::string message;
};

[[noreturn]] void BadInput(const std::string& detail) {
  throw Failure{kBadInput, "ERROR: Invalid syntax. " + detail + "\nType \"velreg /?\" for usage."};
}

[[noreturn]] void NotFound() {
  throw Failure{kNotDone,
                "ERROR: The system was unable to find the specified registry key or value."};
}

// `path` is kept the way it was typed. Full rebuilds the name from the parts SplitKeyPath returns,
// each put after a backslash, so the root name with parts A and B gives ROOT\A\B.
struct KeyName {
  RegRoot root;
  std::string path;
  std::string Full() const {
    std::string full = RegRootName(root);
    std::vector<std::string> names = SplitKeyPath(path);
    for (const auto& n : names) full += "\\" + n;
    return full;
  }
};

// Everything before the first backslash is the root, compared in upper case, so "hkcu\Software" is
// accepted. With no backslash the whole text is the root and the path is empty, which means the
// root key itself.
KeyName ParseKey(const std::string& text) {
  size_t slash = text.find('\\');
  std::string root = UpperAscii(text.substr(0, slash));
  std::string path = slash == std::string::npos ? std::string() : text.substr(slash + 1);
  KeyName key{RegRoot::CurrentUser, path};
  if (root == "HKCU" || root == "HKEY_CURRENT_USER")
    key.root = RegRoot::CurrentUser;
  else if (root == "HKLM" || root == "HKEY_LOCAL_MACHINE")
    key.root = RegRoot::LocalMachine;
  else
    throw Failure{kBadInput, "ERROR: Invalid key name \"" + text +
                                 "\". It begins with HKCU, HKEY_CURRENT_USER, HKLM or "
                                 "HKEY_LOCAL_MACHINE.\nType \"velreg /?\" for usage."};
  // The split is run here only to check the path; its RegistryError turns into an input error with
  // exit 2 rather than the store error exit 1 that main would give.
  try {
    SplitKeyPath(path);
  } catch (const RegistryError& e) {
    BadInput("Invalid key name \"" + text + "\": " + e.what());
  }
  return key;
}

// The options after the positional arguments: name (lower case, without / or -) to value
// ("" for a switch).
std::map<std::string, std::string> ParseOptions(const std::vector<std::string>& args, size_t from,
                                                const std::map<std::string, bool>& allowed) {
  std::map<std::string, std::string> options;
  for (size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "/" or "-" and any bare word are rejected, so positional arguments are only accepted
    // before `from`.
    if (a.size() < 2 || (a[0] != '/' && a[0] != '-'))
      BadInput("Unexpected argument \"" + a + "\".");
    std::string name = LowerAscii(a.substr(1));
    auto it = allowed.find(name);
    if (it == allowed.end()) BadInput("Unknown option \"" + a + "\".");
    if (options.count(name)) BadInput("The option \"" + a + "\" is given twice.");
    std::string value;
    // A value option always takes the next argument as its value, even when it starts with / or -:
    // "/d /f" stores "/f" as the data.
    if (it->second) {
      if (i + 1 >= args.size()) BadInput("The option \"" + a + "\" needs a value.");
      value = args[++i];
    }
    options[name] = value;
  }
  return options;
}

std::string DisplayName(const std::string& valueName) {
  return valueName.empty() ? "(Default)" : valueName;
}

// A DWORD is printed in lower-case hex without padding, e.g. 255 as 0xff; the longest, 0xffffffff,
// needs 11 of the 16 bytes.
std::string DataText(const RegValue& v) {
  if (v.type == RegType::String) return v.text;
  char buf[16];
  std::snprintf(buf, sizeof(buf), "0x%x", v.dword);
  return buf;
}

void PrintValue(std::ostream& out, const RegValue& v) {
  out << "    " << DisplayName(v.name) << "    " << RegTypeName(v.type) << "    " << DataText(v)
      << "\n";
}

class Velreg {
public:
  Velreg(std::istream& in, std::ostream& out) : in_(in), out_(out) {}

  int Run(const std::vector<std::string>& args) {
    if (args.empty()) BadInput("An operation is missing.");
    std::string op = LowerAscii(args[0]);
    // Help is accepted as the operation or, below, as the argument straight after it, so "velreg
    // add /?" prints the usage too.
    if (op == "/?" || op == "-?" || op == "-h" || op == "--help" || op == "help") {
      out_ << kUsage;
      return kDone;
    }
    if (args.size() >= 2 && (args[1] == "/?" || args[1] == "-?")) {
      out_ << kUsage;
      return kDone;
    }
    if (op == "query") return Query(args);
    if (op == "add") return Add(args);
    if (op == "delete") return Delete(args);
    if (op == "export") return Export(args);
    // BadInput never returns, so the function needs no final return.
    BadInput("Unknown operation \"" + args[0] + "\".");
  }

private:
  static KeyName KeyArgument(const std::vector<std::string>& args) {
    if (args.size() < 2) BadInput("The key is missing.");
    return ParseKey(args[1]);
  }

  // The yes/no question of reg.exe; true for an answer that begins with y.
  bool Confirm(const std::string& question) {
    out_ << question << " " << std::flush;
    std::string answer;
    // On end of input the answer stays empty and counts as no, so a run with no input never
    // overwrites or deletes after a question.
    std::getline(in_, answer);
    std::string_view a = Trim(answer);
    if (!a.empty() && (a[0] == 'y' || a[0] == 'Y')) return true;
    out_ << "The operation was cancelled by the user.\n";
    return false;
  }

  int Query(const std::vector<std::string>& args) {
    KeyName name = KeyArgument(args);
    auto options = ParseOptions(args, 2, {{"v", true}, {"s", false}});
    // The key is opened before anything is printed, so a missing key gives only the error message
    // and exit 1.
    auto key = RegistryKey::Open(name.root, name.path, RegAccess::Read);
    if (!key) NotFound();
    std::optional<std::string> only;
    // /v with an empty name still sets `only`, and then the key's default value is meant.
    if (options.count("v")) only = options["v"];
    bool recursive = options.count("s") != 0;

    if (!recursive) {
      out_ << "\n" << key->FullName() << "\n";
      if (only) {
        auto v = key->QueryValue(*only);
        if (!v) NotFound();
        PrintValue(out_, *v);
        out_ << "\n";
        return kDone;
      }
      std::vector<RegValue> values = key->Values();
      for (const auto& v : values) PrintValue(out_, v);
      // The blank line comes only after values; the subkeys are listed by full name and are not
      // opened.
      if (!values.empty()) out_ << "\n";
      for (const auto& sub : key->SubKeyNames()) out_ << key->FullName() << "\\" << sub << "\n";
      return kDone;
    }

    size_t matches = 0;
    // Depth first: each key's own output comes before its subkeys. With /v, only keys that hold
    // the value are printed.
    std::function<void(const RegistryKey&)> walk = [&](const RegistryKey& k) {
      if (only) {
        if (auto v = k.QueryValue(*only)) {
          out_ << "\n" << k.FullName() << "\n";
          PrintValue(out_, *v);
          ++matches;
        }
      } else {
        out_ << "\n" << k.FullName() << "\n";
        for (const auto& v : k.Values()) PrintValue(out_, v);
      }
      // Each child is reopened by its path; one that can't be opened is skipped along with
      // everything below it.
      for (const auto& sub : k.SubKeyNames())
        if (auto child = RegistryKey::Open(k.Root(), k.Path() + "\\" + sub, RegAccess::Read))
          walk(*child);
    };
    walk(*key);
    if (only) {
      out_ << "\nEnd of search: " << matches << " match(es) found.\n";
      // A search that matched nothing ends with exit 1, like a missing value.
      return matches ? kDone : kNotDone;
    }
    return kDone;
  }

  int Add(const std::vector<std::string>& args) {
    KeyName name = KeyArgument(args);
    auto options = ParseOptions(args, 2, {{"v", true}, {"t", true}, {"d", true}, {"f", false}});
    bool force = options.count("f") != 0;
    // Without /v, /t or /d, add only creates the key; any one of them writes a value, the default
    // value when /v is absent.
    bool setsValue = options.count("v") || options.count("t") || options.count("d");

    RegType type = RegType::String;
    if (options.count("t")) {
      std::string t = UpperAscii(options["t"]);
      if (t == "REG_SZ")
        type = RegType::String;
      else if (t == "REG_DWORD")
        type = RegType::DWord;
      else
        BadInput("The type \"" + options["t"] +
                 "\" is not offered; velreg writes REG_SZ and REG_DWORD.");
    }
    std::string data = options.count("d") ? options["d"] : std::string();
    uint32_t dword = 0;
    // A REG_DWORD without /d is written as 0; for REG_SZ the data defaults to empty text.
    if (type == RegType::DWord) dword = ParseDWord(options.count("d") ? data : "0");

    std::string valueName = options.count("v") ? options["v"] : std::string();
    if (!IsValidUtf8(valueName) || !IsValidUtf8(data))
      BadInput("The value's name and data must be UTF-8 text.");
    // The question comes only when the value already exists; the key is created after the answer,
    // so a no leaves the store as it was.
    if (setsValue && !force) {
      auto existing = RegistryKey::Open(name.root, name.path, RegAccess::Read);
      if (existing && existing->ValueExists(valueName) &&
          !Confirm("Value " + DisplayName(valueName) + " exists, overwrite(Yes/No)?"))
        return kNotDone;
    }
    RegistryKey key = RegistryKey::Create(name.root, name.path);
    if (setsValue) {
      if (type == RegType::DWord)
        key.WriteDWord(valueName, dword);
      else
        key.WriteString(valueName, data);
    }
    out_ << "The operation completed successfully.\n";
    return kDone;
  }

  static uint32_t ParseDWord(const std::string& text) {
    std::string_view t = text;
    int base = 10;
    // The prefix is taken only when digits follow it, so a bare "0x" is read as decimal and fails
    // at the 'x'.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
      base = 16;
      t.remove_prefix(2);
    }
    uint64_t v = 0;
    // Ten digits at most keep the 64-bit sum from overflowing; the range test below then rejects
    // "4294967296" and "0x100000000".
    bool ok = !t.empty() && t.size() <= 10;
    for (char c : t) {
      int digit = (c >= '0' && c <= '9')                 ? c - '0'
                  : (base == 16 && c >= 'a' && c <= 'f') ? c - 'a' + 10
                  : (base == 16 && c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                         : -1;
      // After a bad character the loop goes on but stops adding up; "-1" and "12a" are both
      // rejected.
      if (digit < 0) ok = false;
      if (ok) v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    if (!ok || v > 0xFFFFFFFFull)
      BadInput("The data \"" + text +
               "\" is no REG_DWORD: a number from 0 to 4294967295, decimal or 0x hexadecimal.");
    return static_cast<uint32_t>(v);
  }

  int Delete(const std::vector<std::string>& args) {
    KeyName name = KeyArgument(args);
    auto options = ParseOptions(args, 2, {{"v", true}, {"f", false}});
    bool force = options.count("f") != 0;
    if (options.count("v")) {
      auto key = RegistryKey::Open(name.root, name.path);
      // The value has to exist before the question is asked, so a missing value fails without a
      // question.
      if (!key || !key->ValueExists(options["v"])) NotFound();
      if (!force &&
          !Confirm("Delete the registry value " + DisplayName(options["v"]) + " (Yes/No)?"))
        return kNotDone;
      if (!key->DeleteValue(options["v"])) NotFound();
    } else {
      // A key path with no parts is the root; deleting it is refused with exit 1, not as a syntax
      // error.
      if (SplitKeyPath(name.path).empty())
        throw Failure{kNotDone, "ERROR: The root key " + name.Full() + " cannot be deleted."};
      // The key is opened only to prove it exists and to name it in the question; the deletion
      // goes by root and path.
      auto key = RegistryKey::Open(name.root, name.path, RegAccess::Read);
      if (!key) NotFound();
      if (!force &&
          !Confirm("Permanently delete the registry key " + key->FullName() + " (Yes/No)?"))
        return kNotDone;
      if (!RegistryKey::Delete(name.root, name.path)) NotFound();
    }
    out_ << "The operation completed successfully.\n";
    return kDone;
  }

  int Export(const std::vector<std::string>& args) {
    KeyName name = KeyArgument(args);
    if (args.size() < 3) BadInput("The file to export to is missing.");
    const std::string& file = args[2];
    // FILE is the third positional argument, and /y may only come after it.
    auto options = ParseOptions(args, 3, {{"y", false}});
    auto key = RegistryKey::Open(name.root, name.path, RegAccess::Read);
    if (!key) NotFound();
    // The file counts as present when it can be opened for reading; one that exists but can't be
    // read is overwritten without a question.
    if (!options.count("y") && std::ifstream(file).good() &&
        !Confirm("File " + file + " already exists. Overwrite (Yes/No)?"))
      return kNotDone;

    // The whole text is built before the file is opened, so a store error during the walk leaves
    // an existing file untouched.
    std::string text = "REGEDIT4\r\n\r\n";
    std::function<void(const RegistryKey&)> walk = [&](const RegistryKey& k) {
      text += "[" + k.FullName() + "]\r\n";
      for (const auto& v : k.Values()) text += RegLine(v) + "\r\n";
      text += "\r\n";
      for (const auto& sub : k.SubKeyNames())
        if (auto child = RegistryKey::Open(k.Root(), k.Path() + "\\" + sub, RegAccess::Read))
          walk(*child);
    };
    walk(*key);

    // Binary mode writes the CR LF line ends byte for byte.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(text.data(), static_cast<std::streamsize>(text.size())).flush())
      throw Failure{kNotDone, "ERROR: Cannot write the file " + file + "."};
    out_ << "The operation completed successfully.\n";
    return kDone;
  }

  static std::string Quoted(const std::string& s) {
    std::string q = "\"";
    for (char c : s) {
      // Backslash and double quote each get a backslash in front: a"b becomes "a\"b".
      if (c == '\\' || c == '"') q += '\\';
      q += c;
    }
    return q + "\"";
  }

  // One line of a .reg file. A text with line breaks cannot stand in quotes; it is written as
  // hex(1): its UTF-8 bytes and a terminating zero.
  static std::string RegLine(const RegValue& v) {
    // The default value is written as @, the way .reg files name it.
    std::string line = v.name.empty() ? "@" : Quoted(v.name);
    line += "=";
    if (v.type == RegType::DWord) {
      char buf[16];
      // Eight digits with zero padding: 255 becomes dword:000000ff.
      std::snprintf(buf, sizeof(buf), "dword:%08x", v.dword);
      return line + buf;
    }
    if (v.text.find_first_of("\r\n") == std::string::npos) return line + Quoted(v.text);
    line += "hex(1):";
    char buf[4];
    for (unsigned char c : v.text) {
      // Each byte is two lower-case hex digits and a comma, so "a\nb" becomes hex(1):61,0a,62,00;
      // "ff," and its terminator fill buf exactly.
      std::snprintf(buf, sizeof(buf), "%02x,", c);
      line += buf;
    }
    return line + "00";
  }

  std::istream& in_;
  std::ostream& out_;
};

}  // namespace

int main(int argc, char** argv) {
  // The program name is left out, so args[0] is the operation.
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return Velreg(std::cin, std::cout).Run(args);
  } catch (const Failure& f) {
    // Standard output is flushed before the error is written, so text already printed appears
    // ahead of the message.
    std::cout.flush();
    std::cerr << f.message << "\n";
    return f.code;
  } catch (const RegistryError& e) {
    std::cout.flush();
    std::cerr << "ERROR: " << e.what() << "\n";
    return kNotDone;
  }
}
