#pragma once
// The account library (VLAccount) as the shell sees it: the entry record the library publishes
// as the window procedure of its registered class, and its reference-counted interfaces.
//
// COM-style: QueryInterface, AddRef and Release first, then the operations in their published
// order; no virtual destructor (an object goes with its last Release). An interface an operation
// answers carries a reference of its own for the caller to release. Texts are zero-terminated
// UTF-16; a text an object answers stays valid as long as the object lives.
#include <cstddef>
#include <cstdint>

#include "ComBase.h"
#include "WindowMessages.h"

namespace vlaccount {

// The class under which the library publishes its entry record, for the program's module.
inline constexpr const char* kEntryClassName = "velmora.vlaccount.class";

// The interface base every side shares.
using velmora::com::GUID;
using velmora::com::HRESULT;
using velmora::com::S_OK;
using velmora::com::E_NOINTERFACE;
using velmora::com::IUnknown;
using velmora::com::IID_IUnknown;

// What went wrong with a log-in.
inline constexpr GUID IID_IVLError = {
    0x3C1B7A52, 0x9E04, 0x4F6D, {0xA2, 0x17, 0x5B, 0x08, 0xC4, 0x6E, 0x91, 0x3D}};
class IVLError : public IUnknown {
public:
  virtual const char16_t* GetErrorText() = 0;
};

// A logged-in (or stored) user.
inline constexpr GUID IID_IVLUser = {
    0x8D2E41F0, 0x6A3B, 0x4C15, {0x9B, 0x7E, 0x20, 0xF3, 0x5A, 0xD8, 0x14, 0x67}};
class IVLUser : public IUnknown {
public:
  // JSON with at least "token" and "loginInfo": {"accountId": ...}.
  virtual const char16_t* GetUserInfo() = 0;
  virtual const char16_t* GetToken() = 0;
  virtual const char16_t* GetAccountId() = 0;
  // Fetches the user's data afresh from the service; false when that failed.
  virtual bool Refresh() = 0;
};

inline constexpr GUID IID_IVLLoginManager = {
    0x51F6C2A9, 0x0B8D, 0x4E72, {0x86, 0x3A, 0xD1, 0x4C, 0x7F, 0x02, 0xB5, 0xE8}};
class IVLLoginManager : public IUnknown {
public:
  virtual bool IsLogined() = 0;
  virtual IVLUser* GetCurrentUser() = 0;  // nullptr when nobody is logged in
  virtual void SetAppID(const char16_t* appId) = 0;
  // nullptr logs the current user out.
  virtual void SetCurrentUser(IVLUser* user) = 0;
};

inline constexpr GUID IID_IVLAccountService = {
    0xA7403E1D, 0x2C95, 0x4B08, {0xB4, 0x61, 0x9E, 0x3F, 0x27, 0xC0, 0x5D, 0x8A}};
class IVLAccountService : public IUnknown {
public:
  virtual IVLLoginManager* GetLoginManager() = 0;
  // The service root is the address the library's requests start with.
  virtual bool InitApp(const char16_t* appId, const char16_t* appKey,
                       const char16_t* serviceRoot) = 0;
  // The user, or nullptr with the reason in *error (which the caller releases).
  virtual IVLUser* Login(const char16_t* loginName, const char16_t* password,
                         IVLError** error) = 0;
  // A user from the JSON of a stored login (with "loginInfo": {"accountId": ...}), or nullptr
  // when the text cannot be used.
  virtual IVLUser* LoadUser(const char16_t* loginJson) = 0;
};

struct TVLAccountEntry;

using TVLAccountInit = void (*)(void* variable, velmora::HINSTANCE instance);
using TVLAccountRelease = void (*)(void* variable, velmora::HINSTANCE instance);
// The address of the library's own reference to its account service (nullptr before the
// initialising entry ran); the caller does not release it.
using TVLAccountGetter = IVLAccountService** (*)(const TVLAccountEntry* record);

// The entry record, one pointer-sized entry after another.
struct TVLAccountEntry {
  std::uintptr_t Size;                   // 1: the record's size in bytes
  void* Variable;                        // 2: the library's variable, passed to 3 and 4
  TVLAccountInit Initialize;             // 3: with the variable and the program's instance
  TVLAccountRelease Finalize;            // 4: likewise, before the library is unloaded
  const char* Version;                   // 5: the library's version text
  const TVLAccountGetter* AccountCell;   // 6: the cell that holds the getter
};
// The shell reaches the entries by their place in the record.
static_assert(offsetof(TVLAccountEntry, Initialize) == 2 * sizeof(void*));
static_assert(offsetof(TVLAccountEntry, Finalize) == 3 * sizeof(void*));
static_assert(offsetof(TVLAccountEntry, AccountCell) == 5 * sizeof(void*));

}  // namespace vlaccount
