#pragma once
// A fixture that asks independent tools for known answers: the openssl command and Python's
// standard library, both run now.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "HexText.h"
#include "Paths.h"
#include "Sandbox.h"

namespace velmora::shell {

class KnownAnswerTest : public velmora::testing::SandboxTest {
protected:
  // A tool found on PATH, its standard output as it came.
  std::string Tool(std::vector<std::string> args) {
    std::string out;
    EXPECT_EQ(velmora::testing::RunProgram("/usr/bin/env", args, &out), 0) << args[0];
    return out;
  }
  std::string KeyHex(std::string_view key, size_t bytes) {
    std::string buffer(bytes, '\0');
    std::copy_n(key.begin(), std::min(bytes, key.size()), buffer.begin());
    return BytesToHex(buffer);
  }
  // The openssl command's AES-ECB of the bytes; zero-filled to whole blocks when `nopad`.
  std::string OpensslAes(std::string plain, std::string_view key, int bits, bool nopad) {
    if (nopad) plain.append((16 - plain.size() % 16) % 16, '\0');
    const std::string in = dir_ + "plain.bin";
    WriteFileBytes(in, plain);
    std::vector<std::string> args = {"openssl", "enc", "-aes-" + std::to_string(bits) + "-ecb",
                                     "-K", KeyHex(key, bits / 8), "-in", in};
    if (nopad) args.push_back("-nopad");
    return BytesToHex(Tool(args));
  }
  // The script's output for one argument, without its line end.
  std::string Python(const std::string& script, const std::string& arg) {
    std::string out = Tool({"python3", "-c", script, arg});
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
};

}  // namespace velmora::shell
