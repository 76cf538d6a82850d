/*
 * These tests run velreg as a program in a sandbox and check its console text and exit codes. They
 * also read back through RegistryKey to check what it wrote. Run optionally feeds standard input,
 * which answers the confirmation prompts. Ok requires exit 0 and the success line. The tests cover
 * writing and reading back values with non-ASCII text, queries of one value, a tree or a search,
 * and deletes. They also cover prompts when /f or /y is absent, refusal of bad input, and help.
 */
#include "Paths.h"
#include "Registry.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include "ProbeProcess.h"

using namespace velmora;

namespace {

using Result = velmora::testing::ToolResult;

class Velreg : public velmora::testing::SandboxTest {
protected:
  // Runs the tool with `input` on its standard input.
  Result Run(const std::vector<std::string>& args, const std::string& input = "") {
    return velmora::testing::RunTool("velreg", args, dir_, input);
  }

  void Ok(const std::vector<std::string>& args) {
    Result r = Run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "The operation completed successfully.\n");
  }

  // This is the standard-error line for every missing key or value, checked across query, delete
  // and export.
  static constexpr const char* kNotFound =
      "ERROR: The system was unable to find the specified registry key or value.\n";
};

}  // namespace

TEST_F(Velreg, AddQueryAndExportRoundTripWithChineseValues) {
  const std::string key = R"(HKCU\Software\Velmora\07380100010000)";
  // A trailing backslash in the data is kept as written.
  Ok({"add", key, "/v", "InstalledPath", "/d", R"(C:\Velmora\电子税务局\)", "/f"});
  Ok({"add", key, "/v", "Name", "/t", "REG_SZ", "/d", "电子税务局 \"客户端\""});
  // The type name is matched in any case, and DWORD data may be hexadecimal.
  Ok({"add", key, "/v", "SecureProtocols", "/t", "reg_dword", "/d", "0xA80"});
  Ok({"add", key, "/v", "Count", "/t", "REG_DWORD", "/d", "42"});
  // Without /v, the key's default value is written.
  Ok({"add", key, "/d", "默认"});
  // Adding a key with no value creates each missing key on the path.
  Ok({"add", key + R"(\Sub\Deeper)"});
  // The root is written in long form and lower case, and the options use "-" and capitals. The
  // data contains a newline.
  Ok({"add", R"(hkey_current_user\software\velmora\07380100010000\Sub)", "-V", "Note", "-D",
      "line one\nline two"});

  // What the programs read is what velreg wrote.
  auto k = RegistryKey::Open(RegRoot::CurrentUser, "\\SoftWare\\Velmora\\07380100010000");
  ASSERT_TRUE(k);
  EXPECT_EQ(k->ReadString("InstalledPath"), R"(C:\Velmora\电子税务局\)");
  EXPECT_EQ(k->ReadDWord("SecureProtocols"), 0xA80u);
  EXPECT_EQ(k->ReadString(""), "默认");

  Result q = Run({"query", key});
  ASSERT_EQ(q.code, 0) << q.err;
  // Values are listed in the order they were added, and a DWORD is shown as lower-case 0x hex. The
  // default is shown as (Default). Only direct subkeys follow, so Sub appears but not Deeper.
  // Names keep the case they were first written with.
  EXPECT_EQ(q.out,
            "\n"
            "HKEY_CURRENT_USER\\Software\\Velmora\\07380100010000\n"
            "    InstalledPath    REG_SZ    C:\\Velmora\\电子税务局\\\n"
            "    Name    REG_SZ    电子税务局 \"客户端\"\n"
            "    SecureProtocols    REG_DWORD    0xa80\n"
            "    Count    REG_DWORD    0x2a\n"
            "    (Default)    REG_SZ    默认\n"
            "\n"
            "HKEY_CURRENT_USER\\Software\\Velmora\\07380100010000\\Sub\n");

  std::string file = dir_ + "out.reg";
  // The exported text uses REGEDIT4 headers and CRLF line ends, and includes a section even for a
  // key without values. It doubles backslashes and escapes quotes, writes DWORDs as eight hex
  // digits, and writes the default as @. A value holding a newline becomes hex(1) bytes with a
  // terminating 00.
  Ok({"export", "HKEY_CURRENT_USER\\software\\VELMORA", file});
  EXPECT_EQ(ReadFileBytes(file),
            "REGEDIT4\r\n"
            "\r\n"
            "[HKEY_CURRENT_USER\\Software\\Velmora]\r\n"
            "\r\n"
            "[HKEY_CURRENT_USER\\Software\\Velmora\\07380100010000]\r\n"
            "\"InstalledPath\"=\"C:\\\\Velmora\\\\电子税务局\\\\\"\r\n"
            "\"Name\"=\"电子税务局 \\\"客户端\\\"\"\r\n"
            "\"SecureProtocols\"=dword:00000a80\r\n"
            "\"Count\"=dword:0000002a\r\n"
            "@=\"默认\"\r\n"
            "\r\n"
            "[HKEY_CURRENT_USER\\Software\\Velmora\\07380100010000\\Sub]\r\n"
            "\"Note\"=hex(1):6c,69,6e,65,20,6f,6e,65,0a,6c,69,6e,65,20,74,77,6f,00\r\n"
            "\r\n"
            "[HKEY_CURRENT_USER\\Software\\Velmora\\07380100010000\\Sub\\Deeper]\r\n"
            "\r\n");
}

TEST_F(Velreg, QueryOneValueOrAWholeTree) {
  Ok({"add", R"(HKLM\SYSTEM\CurrentControlSet\Services\ZephUpdateService)", "/v", "ImagePath", "/d",
      "/opt/velmora/ZephUpdateService"});
  Ok({"add", R"(HKLM\SYSTEM\CurrentControlSet\Services\Other)", "/v", "ImagePath", "/d",
      "/bin/other"});
  Ok({"add", R"(HKLM\SYSTEM\CurrentControlSet\Services\Other)", "/v", "Start", "/t", "REG_DWORD",
      "/d", "2"});

  // Path and value name match in any case, but the output shows the stored names.
  Result one = Run(
      {"query", R"(HKLM\System\CurrentControlSet\Services\zephupdateservice)", "/v", "imagepath"});
  EXPECT_EQ(one.code, 0) << one.err;
  EXPECT_EQ(one.out,
            "\nHKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\ZephUpdateService\n"
            "    ImagePath    REG_SZ    /opt/velmora/ZephUpdateService\n\n");

  // /s prints every key below the root in name order, each with its values.
  Result tree = Run({"query", R"(HKLM\SYSTEM\CurrentControlSet\Services)", "/s"});
  EXPECT_EQ(tree.code, 0) << tree.err;
  EXPECT_EQ(tree.out,
            "\nHKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\n"
            "\nHKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Other\n"
            "    ImagePath    REG_SZ    /bin/other\n"
            "    Start    REG_DWORD    0x2\n"
            "\nHKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\ZephUpdateService\n"
            "    ImagePath    REG_SZ    /opt/velmora/ZephUpdateService\n");

  // /s with /v prints only the keys holding that value, then a line counting them.
  Result search = Run({"query", "HKLM", "/s", "/v", "ImagePath"});
  EXPECT_EQ(search.code, 0) << search.err;
  EXPECT_EQ(search.out,
            "\nHKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Other\n"
            "    ImagePath    REG_SZ    /bin/other\n"
            "\nHKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\ZephUpdateService\n"
            "    ImagePath    REG_SZ    /opt/velmora/ZephUpdateService\n"
            "\nEnd of search: 2 match(es) found.\n");

  Result none = Run({"query", "HKLM", "/s", "/v", "Missing"});
  EXPECT_EQ(none.code, 1);
  // A search with no match still prints the count line but exits 1.
  EXPECT_EQ(none.out, "\nEnd of search: 0 match(es) found.\n");
}

TEST_F(Velreg, DeleteValuesAndKeys) {
  Ok({"add", R"(HKCU\Software\Velmora\A\B)", "/v", "x", "/d", "1"});
  Ok({"add", R"(HKCU\Software\Velmora\A)", "/v", "y", "/d", "2"});
  // The value name matches in any case: "Y" removes "y".
  Ok({"delete", R"(HKCU\Software\Velmora\A)", "/v", "Y", "/f"});
  EXPECT_FALSE(RegistryKey::Open(RegRoot::CurrentUser, "Software\\Velmora\\A")->ValueExists("y"));
  // Deleting A also removes its subkey B, while the parent key stays.
  Ok({"delete", R"(HKCU\Software\Velmora\A)", "/f"});
  EXPECT_FALSE(RegistryKey::Exists(RegRoot::CurrentUser, "Software\\Velmora\\A"));
  EXPECT_TRUE(RegistryKey::Exists(RegRoot::CurrentUser, "Software\\Velmora"));

  // Each operation on a missing key or value exits 1 with the same not-found line.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"delete", R"(HKCU\Software\Velmora\A)", "/f"},
           {"delete", R"(HKCU\Software\Velmora)", "/v", "nothing", "/f"},
           {"query", R"(HKCU\Software\Velmora\A)"},
           {"query", R"(HKCU\Software\Velmora)", "/v", "nothing"},
           {"export", R"(HKCU\Software\Nothing)", dir_ + "x.reg"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    Result r = Run(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, kNotFound);
  }
  // A root key alone cannot be deleted, even with /f.
  Result root = Run({"delete", "HKCU", "/f"});
  EXPECT_EQ(root.code, 1);
  EXPECT_EQ(root.err, "ERROR: The root key HKEY_CURRENT_USER cannot be deleted.\n");
}

TEST_F(Velreg, WithoutForceItAsksFirst) {
  const std::string key = R"(HKCU\Software\Velmora)";
  Ok({"add", key, "/v", "Version", "/d", "2.0.013"});

  Result no = Run({"add", key, "/v", "version", "/d", "2.0.014"}, "no\n");
  EXPECT_EQ(no.code, 1);
  // The prompt names the value as typed ("version"), and any answer other than yes cancels with
  // exit 1.
  EXPECT_EQ(no.out,
            "Value version exists, overwrite(Yes/No)? The operation was cancelled by the user.\n");
  // Empty input (end of file) also cancels, leaving the old value in place.
  Result eof = Run({"add", key, "/v", "Version", "/d", "2.0.014"}, "");
  EXPECT_EQ(eof.code, 1);
  EXPECT_EQ(RegistryKey::Open(RegRoot::CurrentUser, "Software\\Velmora")->ReadString("Version"),
            "2.0.013");

  // "Yes" is accepted in mixed case; "y" is accepted below.
  Result yes = Run({"add", key, "/v", "Version", "/d", "2.0.014"}, "Yes\n");
  EXPECT_EQ(yes.code, 0) << yes.err;
  EXPECT_EQ(RegistryKey::Open(RegRoot::CurrentUser, "Software\\Velmora")->ReadString("Version"),
            "2.0.014");

  Result keep = Run({"delete", key}, "n\n");
  EXPECT_EQ(keep.code, 1);
  EXPECT_EQ(keep.out,
            "Permanently delete the registry key HKEY_CURRENT_USER\\Software\\Velmora (Yes/No)? "
            "The operation was cancelled by the user.\n");
  EXPECT_TRUE(RegistryKey::Exists(RegRoot::CurrentUser, "Software\\Velmora"));

  std::string file = dir_ + "existing.reg";
  WriteFileBytes(file, "keep me");
  // Exporting over an existing file asks first, and refusing leaves the file as it was.
  EXPECT_EQ(Run({"export", key, file}, "no\n").code, 1);
  EXPECT_EQ(ReadFileBytes(file), "keep me");
  // /y overwrites without asking.
  EXPECT_EQ(Run({"export", key, file, "/y"}).code, 0);
  EXPECT_EQ(ReadFileBytes(file).substr(0, 10), "REGEDIT4\r\n");

  Result gone = Run({"delete", key}, "y\n");
  EXPECT_EQ(gone.code, 0) << gone.err;
  EXPECT_FALSE(RegistryKey::Exists(RegRoot::CurrentUser, "Software\\Velmora"));
}

TEST_F(Velreg, BadInputIsRefusedWithAClearMessage) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* message;  // a part of standard error
  } cases[] = {
      {{}, 2, "An operation is missing."},
      {{"list", "HKCU"}, 2, "Unknown operation \"list\"."},
      {{"query"}, 2, "The key is missing."},
      {{"query", R"(HKCR\Software)"}, 2, "Invalid key name \"HKCR\\Software\""},
      {{"query", R"(Software\Velmora)"}, 2, "Invalid key name"},
      {{"query", R"(HKCU\Software\\Velmora)"}, 2, "has an empty key name"},
      {{"query", "HKCU", "/v"}, 2, "The option \"/v\" needs a value."},
      {{"query", "HKCU", "/q"}, 2, "Unknown option \"/q\"."},
      {{"query", "HKCU", "extra"}, 2, "Unexpected argument \"extra\"."},
      {{"query", "HKCU", "/s", "/S"}, 2, "is given twice"},
      {{"query", "HKCU", "/t", "REG_SZ"}, 2, "Unknown option \"/t\"."},
      {{"add", "HKCU\\X", "/v", "a", "/t", "REG_BINARY", "/d", "00"},
       2,
       "velreg writes REG_SZ and REG_DWORD"},
      {{"add", "HKCU\\X", "/v", "a", "/t", "REG_DWORD", "/d", "abc"}, 2, "is no REG_DWORD"},
      {{"add", "HKCU\\X", "/v", "a", "/t", "REG_DWORD", "/d", "4294967296"}, 2, "is no REG_DWORD"},
      {{"add", "HKCU\\X", "/v", "a", "/t", "REG_DWORD", "/d", "-1"}, 2, "is no REG_DWORD"},
      {{"add", "HKCU\\X", "/v", "a", "/t", "REG_DWORD", "/d", "0x"}, 2, "is no REG_DWORD"},
      {{"add", "HKCU\\X", "/v", "a", "/d", "\xCB\xB0\xCE\xF1"}, 2, "must be UTF-8 text"},
      {{"export", "HKCU"}, 2, "The file to export to is missing."},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    Result r = Run(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("ERROR: ", 0), 0u) << r.err;
  }
  // None of the refused add commands created key X.
  EXPECT_FALSE(RegistryKey::Exists(RegRoot::CurrentUser, "X"));  // refused input wrote nothing

  // The largest DWORD and hexadecimal in capitals are fine.
  Ok({"add", "HKCU\\X", "/v", "max", "/t", "REG_DWORD", "/d", "4294967295"});
  // The "0X" prefix in capitals is read as hexadecimal.
  Ok({"add", "HKCU\\X", "/v", "hex", "/t", "REG_DWORD", "/d", "0XFFFFFFFF", "/f"});
  EXPECT_EQ(RegistryKey::Open(RegRoot::CurrentUser, "X")->ReadDWord("hex"), 0xFFFFFFFFu);
}

TEST_F(Velreg, HelpNamesEveryOperation) {
  // /? after an operation also prints the whole help and exits 0.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"/?"}, {"--help"}, {"query", "/?"}}) {
    Result r = Run(args);
    EXPECT_EQ(r.code, 0);
    for (const char* op : {"velreg query", "velreg add", "velreg delete", "velreg export"})
      EXPECT_NE(r.out.find(op), std::string::npos) << op;
  }
}
