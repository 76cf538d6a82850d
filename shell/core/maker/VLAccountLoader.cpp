/*
 * Binds the account library's entry record, found as the window-procedure pointer of the class
 * registered under kEntryClassName for the program instance. Load first tries a class already
 * registered, and loads the library itself only when there is none. The binding remembers that
 * case, and only then do Finalize and Unload run at release. One mutex in a never-freed binding
 * serialises loading, unloading and lookups.
 */
#include "VLAccountLoader.h"

#include <mutex>

#include "DebugOutput.h"
#include "DynamicLibrary.h"
#include "Paths.h"
#include "ShellValues.h"

namespace velmora::shell {

namespace {

constexpr const char* kLibrary = "VLAccount.so";

struct TAccountBinding {
  std::mutex lock;
  const vlaccount::TVLAccountEntry* record = nullptr;
  DynamicLibrary library;  // set when the shell loaded the library itself
};

TAccountBinding& Binding() {
  static auto* binding = new TAccountBinding;
  return *binding;
}

// The record a registered class publishes, initialised; false when no class is registered.
bool BindRecord(TAccountBinding& b) {
  const auto entryClass = GetClassInfo(ProgramInstance(), vlaccount::kEntryClassName);
  if (!entryClass) return false;
  // The class's window-procedure slot carries the record pointer, cast back here.
  b.record = static_cast<const vlaccount::TVLAccountEntry*>(entryClass->lpfnWndProc);
  b.record->Initialize(b.record->Variable, ProgramInstance());
  return true;
}

void Load(TAccountBinding& b, const std::string& path) {
  // Already bound: returns, so repeated loads initialise the record only once.
  if (b.record) return;
  if (BindRecord(b)) return;
  b.library = DynamicLibrary::Load(path);
  if (!b.library) {
    OutputDebugString("[" + path + "]加载失败：" + b.library.ErrorText());
    return;
  }
  if (!BindRecord(b)) {
    OutputDebugString("[" + path + "]加载失败：未找到全局注册信息！");
    // Loaded but without a registered class: unloaded, so UnloadVLAccount later does nothing.
    b.library.Unload();
  }
}

}  // namespace

void LoadVLAccount() {
  auto& b = Binding();
  std::lock_guard guard(b.lock);
  std::string path = ProgramDir() + kLibrary;
  // Falls back to the bare name, resolved against the current folder.
  if (!FileExists(path)) path = kLibrary;
  try {
    if (!FileExists(path)) throw EShellError("[" + path + "]加载失败：[" + path + "]不存在！");
    // A name without a folder would send the loader searching its own paths.
    Load(b, path.find('/') == std::string::npos ? "./" + path : path);
  } catch (const std::exception& e) {
    OutputDebugString(std::string("[LoadVLAccount]") + e.what());
  }
}

void UnloadVLAccount() {
  auto& b = Binding();
  std::lock_guard guard(b.lock);
  if (!b.library) return;
  try {
    if (b.record) b.record->Finalize(b.record->Variable, ProgramInstance());
  } catch (const std::exception& e) {
    OutputDebugString(std::string("[UnloadVLAccount]") + e.what());
  }
  // Cleared even when Finalize threw, before the library is unloaded.
  b.record = nullptr;
  b.library.Unload();
}

const vlaccount::TVLAccountEntry* VLAccountEntry() {
  auto& b = Binding();
  std::lock_guard guard(b.lock);
  return b.record;
}

}  // namespace velmora::shell
