#pragma once
// What the user chose about pages, kept across runs in the user's own settings
// ($XDG_CONFIG_HOME/velmora/Loomhost.json, JSON): the answer given to each origin for each
// feature it asked for, the zoom of each host, the folder that saves go to without a question.
// Read afresh on every question, changed under the file's lock, so two shells never lose each
// other's answers.
#include <optional>
#include <string>

namespace loomhost {

class TUserPageSettings {
public:
  explicit TUserPageSettings(std::string file);
  // $XDG_CONFIG_HOME/velmora/Loomhost.json
  static std::string DefaultFile();

  // The answer given to `origin` for `feature`, nothing when it was never asked.
  std::optional<bool> Permission(const std::string& origin, const std::string& feature) const;
  // The writers answer false when the file cannot be written (it is no JSON object, or the
  // folder is not ours to write); nothing changed then.
  bool SetPermission(const std::string& origin, const std::string& feature, bool allowed);
  // Forgets every answer given to `origin`: it is asked again.
  bool RevokePermissions(const std::string& origin);

  // The zoom factor of pages of `host`, 1 when none was chosen.
  double Zoom(const std::string& host) const;
  bool SetZoom(const std::string& host, double factor);  // 1 forgets it

  // The folder for saves without a question; empty until the user chose one.
  std::string DownloadFolder() const;
  bool SetDownloadFolder(const std::string& folder);

private:
  std::string FFile;
};

}  // namespace loomhost
