#pragma once
// The environment every test and fuzz program runs in: a fresh temporary root that holds the
// system drive, registry store, runtime, config, data, cache, state, home and TEMP folders and
// Mesa's shader cache, so that nothing reaches the user's own. Every program a test starts
// (display servers, compositors, browsers, gio) inherits it.
#include <string>

namespace velmora::testing {

// Makes "<TMPDIR or /tmp>/<prefix>-XXXXXX/", points the environment into it and returns it with
// a trailing separator; empty when the folder cannot be made.
std::string EnterSandbox(const std::string& prefix);
// Points the system drive (<dir>drive_c), registry store (<dir>config/velmora/registry.db) and
// runtime folder (<dir>run/) into `dir`, which ends in a separator; returns the system drive.
std::string UseSystemFolders(const std::string& dir);
// Removes the root unless VELMORA_KEEP_SANDBOX is set.
void LeaveSandbox(const std::string& root);

}  // namespace velmora::testing
