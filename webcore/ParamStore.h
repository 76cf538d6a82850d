#pragma once
// The web core's parameter store: values addressed by configuration type, section and key.
// "StaticConfig" lives in Config/EnviParams.cfg, "DyncConfig" in Config/DyncParams.cfg, any other
// type T in Config/T.cfg (JSON: one object per section); "Sys" is process state in memory.
// Types, sections and keys compare without regard to ASCII case. Writes re-read the file and
// replace it atomically under its lock, so processes sharing a file keep each other's keys.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace loomhost {

class TParamStore {
public:
  // `programDir` with a trailing separator; `machineIdentity` answers "Tessel"/"Net"/"Mac" when
  // the file does not set it.
  TParamStore(std::string programDir, std::function<std::string()> machineIdentity);

  // The stored value as text (trimmed; strings as they are, other JSON values as JSON), or
  // nothing when the type names no file, nothing is stored, or the value is empty.
  std::optional<std::string> Get(std::string_view type, std::string_view section,
                                 std::string_view key) const;
  // False when the type names no file, or the file holds something other than a JSON object
  // (it is left as it is), or cannot be written.
  bool Set(std::string_view type, std::string_view section, std::string_view key,
           std::string_view value);

  // The file of a type; empty for "Sys" and for a type that is no plain name.
  std::string FileOf(std::string_view type) const;

private:
  std::string FProgramDir;
  std::function<std::string()> FMachineIdentity;
  mutable std::mutex FSysLock;
  nlohmann::ordered_json FSys = nlohmann::ordered_json::object();
};

}  // namespace loomhost
