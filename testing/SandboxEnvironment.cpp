#include "SandboxEnvironment.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace velmora::testing {

namespace {

void SetEnv(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

std::string MakeDir(const std::string& path) {
  std::filesystem::create_directories(path);
  return path;
}

}  // namespace

std::string EnterSandbox(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  const std::string root = pattern + "/";
  UseSystemFolders(root);
  SetEnv("XDG_CONFIG_HOME", MakeDir(root + "config"));
  SetEnv("XDG_DATA_HOME", MakeDir(root + "data"));
  SetEnv("XDG_CACHE_HOME", MakeDir(root + "cache"));
  SetEnv("XDG_STATE_HOME", MakeDir(root + "state"));
  // Mesa (in Xvfb, weston and the browsers' GPU processes) finds its shader cache without HOME:
  // from this, else the cache folder above, else the account's home in the password database.
  SetEnv("MESA_SHADER_CACHE_DIR", MakeDir(root + "cache/mesa_shader_cache"));
  SetEnv("HOME", MakeDir(root + "home"));
  SetEnv("TEMP", MakeDir(root + "temp"));
  unsetenv("VELMORA_CODEPAGE");
  return root;
}

std::string UseSystemFolders(const std::string& dir) {
  const std::string drive = MakeDir(dir + "drive_c");
  SetEnv("VELMORA_SYSTEM_DRIVE", drive);
  SetEnv("VELMORA_REGISTRY", dir + "config/velmora/registry.db");
  SetEnv("XDG_RUNTIME_DIR", MakeDir(dir + "run"));
  chmod((dir + "run").c_str(), 0700);
  return drive;
}

void LeaveSandbox(const std::string& root) {
  if (root.empty() || std::getenv("VELMORA_KEEP_SANDBOX")) return;
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace velmora::testing
