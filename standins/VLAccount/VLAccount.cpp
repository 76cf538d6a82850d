// Stand-in for the maker's account library. Loading it publishes its entry record as the
// window procedure of the class "velmora.vlaccount.class" of the program's module; the program
// initialises it through the record and reaches the account service through the getter in the
// record's sixth entry. Log-in and refresh go to the account service at the root InitApp gives.
#include <mutex>

#include "AccountObjects.h"
#include "DynamicLibrary.h"
#include "VLAccountIntf.h"
#include "WindowMessages.h"

namespace {

using namespace vlaccount;

// The library's variable: its one reference to the account service.
struct TLibraryVariable {
  std::mutex Lock;
  IVLAccountService* Service = nullptr;
};

TLibraryVariable gVariable;

void Initialize(void* variable, velmora::HINSTANCE) {
  auto* library = static_cast<TLibraryVariable*>(variable);
  std::lock_guard<std::mutex> guard(library->Lock);
  if (!library->Service) library->Service = new velmora::standins::TVLAccountService();
}

void Finalize(void* variable, velmora::HINSTANCE) {
  auto* library = static_cast<TLibraryVariable*>(variable);
  std::lock_guard<std::mutex> guard(library->Lock);
  if (library->Service) library->Service->Release();
  library->Service = nullptr;
}

IVLAccountService** AccountService(const TVLAccountEntry* record) {
  return &static_cast<TLibraryVariable*>(record->Variable)->Service;
}

const TVLAccountGetter gGetterCell = &AccountService;

const TVLAccountEntry gEntry = {sizeof(TVLAccountEntry), &gVariable, &Initialize, &Finalize,
                                "1.0.0", &gGetterCell};

// The library's attach and detach.
struct TClassRegistration {
  TClassRegistration() {
    velmora::RegisterClass({&gEntry, velmora::ProgramInstance(), kEntryClassName});
  }
  ~TClassRegistration() { velmora::UnregisterClass(kEntryClassName, velmora::ProgramInstance()); }
} gRegistration;

}  // namespace
