#pragma once
// What the installation left in the current user's registry, found by where it points: every
// value and key below names a program or folder inside the install folder, so a record of the
// same product installed elsewhere later is never touched, and a run that was cut short finds
// the rest again.
#include <functional>
#include <string>

namespace velmora {

// Reports each key or value removed, by its full name.
using TRecordRemoved = std::function<void(const std::string& name)>;

// The auto-start values under "...\CurrentVersion\Run" whose program lies in `installDir`.
int RemoveAutoStartValues(const std::string& installDir, const TRecordRemoved& removed);
// The product records under "\SoftWare\Velmora" whose InstalledPath lies in `installDir`.
int RemoveProductRecords(const std::string& installDir, const TRecordRemoved& removed);
// The system's uninstall entries whose UninstallString names a program in `installDir`.
int RemoveUninstallEntries(const std::string& installDir, const TRecordRemoved& removed);
// The background updater's registrations of programs in `installDir`, removed by the updater's
// own unit; its list is not touched when it does not exist.
int RemoveUpdaterRegistrations(const std::string& installDir, const TRecordRemoved& removed);

}  // namespace velmora
