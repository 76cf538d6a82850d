// Stand-in for the maker's security module, loaded from <program folder>/Modules/. The
// installer's payload carries a manifest beside it, ZephIOCtl.sha256, in sha256sum's format
// ("<64 hex digits>  <path below the program folder>" a line). SecurityCheck passes (0) when
// every listed file is there with its digest, and otherwise answers 1 with the first file that
// is missing or changed ("missing=<path>;" or "changed=<path>;"); without a manifest it answers
// 2. A repair update may run (SqsjCheck 0) when the manifest is there. CheckMDASignVerify
// answers 0.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MappedFile.h"
#include "Paths.h"
#include "Sha256Hex.h"
#include "Text.h"

namespace {

constexpr size_t kBufferSize = 1024;

std::string ModulesDir() {
  return velmora::ExtractFilePath(velmora::ModulePathOf(reinterpret_cast<const void*>(&ModulesDir)));
}

void Answer(char** params, const std::string& text) {
  if (!params || !*params) return;
  const std::string ansi = velmora::Utf8ToAnsi(text, velmora::Unconvertible::Replace);
  const size_t size = std::min(ansi.size(), kBufferSize - 1);
  std::memcpy(*params, ansi.data(), size);
  (*params)[size] = '\0';
}

struct TListedFile {
  std::string digest;  // lower case
  std::string listed;  // the path as the manifest has it
  std::string path;    // below the program folder; empty when it would lead out of it
};

std::vector<TListedFile> ReadManifest(const std::string& manifest) {
  std::vector<TListedFile> files;
  std::istringstream lines(manifest);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() < 66) continue;
    // the path after "  " or " *"
    files.push_back({velmora::LowerAscii(line.substr(0, 64)), line.substr(66), velmora::ContainedPath(line.substr(66))});
  }
  return files;
}

// "" when the file is there with its digest, else what is wrong with it.
std::string DamageOf(const TListedFile& file, const std::string& programDir) {
  if (file.path.empty()) return "missing=" + file.listed + ";";
  try {
    const velmora::MappedFile bytes(programDir + file.path);
    return velmora::Sha256Hex(bytes.Bytes()) == file.digest ? "" : "changed=" + file.path + ";";
  } catch (const velmora::MappedFileError&) {  // not there, or no regular file
    return "missing=" + file.listed + ";";
  }
}

// The first listed file that is missing or changed, as the answer text; "" when all are intact.
// The program's files are large: they are hashed on as many threads as there are processors.
std::string FirstDamage(const std::string& manifest, const std::string& programDir) {
  const std::vector<TListedFile> files = ReadManifest(manifest);
  std::vector<std::string> damage(files.size());
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t i; (i = next++) < files.size();) damage[i] = DamageOf(files[i], programDir);
  };
  const size_t threads = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), files.size());
  std::vector<std::thread> helpers(threads > 1 ? threads - 1 : 0);
  for (auto& helper : helpers) helper = std::thread(work);
  work();
  for (auto& helper : helpers) helper.join();
  for (const std::string& d : damage)
    if (!d.empty()) return d;
  return {};
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int SecurityCheck(char** params) {
  try {
    const std::string modules = ModulesDir();
    if (!velmora::FileExists(modules + "ZephIOCtl.sha256")) {
      Answer(params, "manifest=missing;");
      return 2;
    }
    const std::string damage = FirstDamage(velmora::ReadFileBytes(modules + "ZephIOCtl.sha256"),
                                           velmora::ExtractFilePath(velmora::ExcludeTrailingPathDelimiter(modules)));
    Answer(params, damage);
    return damage.empty() ? 0 : 1;
  } catch (const std::exception&) {
    return -1;
  }
}

__attribute__((visibility("default"))) int SqsjCheck(char** params) {
  const bool repairable = velmora::FileExists(ModulesDir() + "ZephIOCtl.sha256");
  Answer(params, repairable ? "" : "manifest=missing;");
  return repairable ? 0 : 1;
}

__attribute__((visibility("default"))) int CheckMDASignVerify() { return 0; }

}  // extern "C"
