#pragma once
// What the installation left in the current user's registry. Its products are the uninstall
// entries that name this uninstall program; a record or value is removed only when it belongs to
// one of them and points into the install folder, so a later installation of the same product
// elsewhere, and other programs in a shared folder, are never touched. The entries go last: a run
// cut short finds the products again through them.
#include <functional>
#include <string>
#include <vector>

#include "f_UninstallCfg.h"

namespace velmora {

// Reports each key or value removed, by its full name.
using TRecordRemoved = std::function<void(const std::string& name)>;

struct TOwnProduct {
  std::string name;  // the entry's key name, also the auto-start value's name
  std::string title, version;
};

// The products whose uninstall entry names `program`.
std::vector<TOwnProduct> FindOwnProducts(const std::string& program);

// The auto-start values (under "...\CurrentVersion\Run") named after the record's product or one
// of `products` whose program lies in `installDir`.
int RemoveAutoStartValues(const TUninstallCfg& record, const std::vector<TOwnProduct>& products,
                          const std::string& installDir, const TRecordRemoved& removed);
// The product records under "\SoftWare\Velmora" whose InstalledPath lies in `installDir`: the
// record's own (its regDir) and those whose name and version are those of one of `products`.
int RemoveProductRecords(const TUninstallCfg& record, const std::vector<TOwnProduct>& products,
                         const std::string& installDir, const TRecordRemoved& removed);
// The system's uninstall entries that name `program`.
int RemoveUninstallEntries(const std::string& program, const TRecordRemoved& removed);
// The background updater's registrations of the files the record lists, removed by the updater's
// own unit; its list is not touched when it does not exist.
int RemoveUpdaterRegistrations(const TUninstallCfg& record, const std::string& installDir,
                               const TRecordRemoved& removed);

}  // namespace velmora
