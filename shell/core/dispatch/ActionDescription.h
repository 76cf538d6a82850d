#pragma once
// The registry described for page authors (the shell's --describe-actions): every method a page
// can call with its kind, version, parameters and answer, what extension modules say of theirs,
// and the names the shell itself calls in pages or answers.
#include <string>
#include <vector>

#include "uCustomAttributeUnit.h"

namespace velmora::shell {

// A name pages meet outside the action namespaces: "register" (a function the shell calls through
// Loomhost.register), "script" (a global function the shell runs in the page), "notify" or
// "query" (a name the shell takes through those calls).
struct TPageName {
  std::string kind;
  std::string name;
  std::vector<TActionParam> params;
  std::string description;
};

// The export through which an extension module describes its functions: a JSON array of
// {"name", "version", "parameters", "answer"} as this description writes them (they run as the
// library route does, which gives their kind). Optional.
inline constexpr const char* kDescribeActionsExport = "DescribeActions";
using TDescribeActions = const char* (*)();

// The description as JSON text: {"actions": [...], "modules": [...], "pageNames": [...]}. The
// modules are those the manifest names; their libraries are loaded to ask, never initialised. An
// entry of a module's description with a field of another type (a version as a number) is left out
// and named in the module's "malformed" list; everything else is still described.
std::string DescribeActions(const std::string& manifest, const std::vector<TPageName>& pageNames);

}  // namespace velmora::shell
