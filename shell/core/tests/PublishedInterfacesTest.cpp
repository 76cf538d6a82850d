// The published interfaces keep their binary form: each operation in its place of the table of
// operations, after IUnknown's three, as the libraries on the other side were built against.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "LoomhostInterfaces.h"
#include "VLAccountIntf.h"

using namespace loomhost;

namespace {

// The place of a virtual operation in its interface's table (the Itanium C++ ABI's member
// pointer: one more than the byte offset of the entry).
template <class Member>
std::ptrdiff_t PlaceOf(Member member) {
  // Mirrors the two words of an Itanium member pointer. For a virtual operation, Pointer holds one
  // more than the entry's byte offset in the table, and Adjustment holds the shift to the `this`
  // pointer.
  struct {
    std::uintptr_t Pointer;
    std::ptrdiff_t Adjustment;
  } raw;
  // A member pointer that is not two words wide stops the build here, so memcpy never fills `raw`
  // from a differently shaped value.
  static_assert(sizeof(member) == sizeof(raw));
  std::memcpy(&raw, &member, sizeof raw);
  // Takes away the marker 1 and divides by the entry size. On a 64-bit build, Release's entry sits
  // at byte 16, so Pointer is 17 and (17 - 1) / 8 gives place 2.
  return static_cast<std::ptrdiff_t>((raw.Pointer - 1) / sizeof(void*));
}

// The places of the operations given in their published order: 0, 1, 2, ... when they hold.
template <class... Members>
std::vector<std::ptrdiff_t> PlacesOf(Members... members) {
  // The pack expands left to right, so the vector lists places in the order the members were
  // written, ready to compare with Published.
  return {PlaceOf(members)...};
}

// The places 0 to count - 1. The count must equal the number of members passed, or the two vectors
// differ in size and the check fails.
std::vector<std::ptrdiff_t> Published(std::ptrdiff_t count) {
  std::vector<std::ptrdiff_t> places;
  for (std::ptrdiff_t i = 0; i < count; ++i) places.push_back(i);
  return places;
}

TEST(PublishedInterfacesTest, WebCoreInterfacesKeepTheirOrder) {
  using P = IControlParamsInf;
  // SetValue and the later overloaded operations need a static_cast to name one overload. The
  // order of the casts is the order their entries must keep, so SetValue(text) is at 3, (int) at 4
  // and (bool) at 5.
  EXPECT_EQ(PlacesOf(&P::QueryInterface, &P::AddRef, &P::Release,
                     static_cast<void (P::*)(const char*, const char*)>(&P::SetValue),
                     static_cast<void (P::*)(const char*, int)>(&P::SetValue),
                     static_cast<void (P::*)(const char*, bool)>(&P::SetValue), &P::GetValue, &P::Count,
                     &P::Exists, &P::GetInt, &P::GetBool, &P::KeyAt, &P::ValueAt, &P::Remove, &P::Clear,
                     &P::AsJson, &P::AddJson, &P::Assign),
            Published(18));
  using J = IJsCallerInf;
  // The four AddParam overloads must sit at places 3 to 6 in the order text, int, double, bool.
  // The operations after them run up to place 22.
  EXPECT_EQ(PlacesOf(&J::QueryInterface, &J::AddRef, &J::Release,
                     static_cast<void (J::*)(int, const char*)>(&J::AddParam),
                     static_cast<void (J::*)(int, int)>(&J::AddParam),
                     static_cast<void (J::*)(int, double)>(&J::AddParam),
                     static_cast<void (J::*)(int, bool)>(&J::AddParam), &J::ParamsText, &J::ParamCount,
                     &J::ParamAsText, &J::ParamAsInt, &J::SetRetValue, &J::RetValue, &J::ParamType,
                     &J::ParamAsFloat, &J::ParamAsBool, &J::HasRetValue, &J::ClearParams,
                     &J::SetParamsText, &J::ParamsAsScript, &J::Assign, &J::FunName, &J::SetFunName),
            Published(23));
  using A = IAppContext;
  // PageContext in PageCall.h overrides these same twelve operations, so page calls built there
  // match the table the web core uses.
  EXPECT_EQ(PlacesOf(&A::QueryInterface, &A::AddRef, &A::Release, &A::CallerNo, &A::WebID,
                     &A::ControlParams, &A::JsCallerParams, &A::EventType, &A::EventName, &A::FormHandle,
                     &A::PageUrl, &A::UserContext),
            Published(12));
}

TEST(PublishedInterfacesTest, ShellInterfacesKeepTheirOrder) {
  using C = ICallJSInf;
  // The four CallJsFunction overloads, told apart by their first parameter, take places 3 to 6.
  EXPECT_EQ(PlacesOf(&C::QueryInterface, &C::AddRef, &C::Release,
                     static_cast<bool (C::*)(HWND, int, const TVarRec*, int)>(&C::CallJsFunction),
                     static_cast<bool (C::*)(HWND, int, const char*)>(&C::CallJsFunction),
                     static_cast<bool (C::*)(ICallerParam*, const TVarRec*, int)>(&C::CallJsFunction),
                     static_cast<bool (C::*)(IAppContext*, const TVarRec*, int)>(&C::CallJsFunction),
                     &C::getCallerParams, &C::CallRegisterFun, &C::TranParamToJsCallerInf),
            Published(10));
  using Q = ICallerParam;
  EXPECT_EQ(PlacesOf(&Q::QueryInterface, &Q::AddRef, &Q::Release, &Q::FunName, &Q::WebID, &Q::CallerID,
                     &Q::Count, &Q::ParamType, &Q::ParamValue),
            Published(9));
  using R = IRegAppContext;
  EXPECT_EQ(PlacesOf(&R::QueryInterface, &R::AddRef, &R::Release, &R::RegContext, &R::UnRegContext,
                     &R::GetContext),
            Published(6));
  using W = IWebCoreControlInf;
  EXPECT_EQ(PlacesOf(&W::QueryInterface, &W::AddRef, &W::Release, &W::Instance, &W::GetWebID, &W::GetsUrl,
                     &W::OnWebBrowserEvent, &W::SetOnWebBrowserEvent, &W::SetsUrl, &W::ExecuteJavaScript),
            Published(10));
  using L = ILoomhost;
  // The two ExecuteJavaScript overloads, one for a window handle and one for a raw pointer, take
  // places 9 and 10. The table ends at place 24.
  EXPECT_EQ(PlacesOf(&L::QueryInterface, &L::AddRef, &L::Release, &L::GetMainHandle, &L::GetMainWebID,
                     &L::GetWebID, &L::CallJS, &L::GetWebControl, &L::FormShowModal,
                     static_cast<bool (L::*)(HWND, const char*)>(&L::ExecuteJavaScript),
                     static_cast<bool (L::*)(void*, const char*)>(&L::ExecuteJavaScript), &L::Call,
                     &L::RegAppContext, &L::PackFunParams, &L::GetControlParams, &L::SetControlParams,
                     &L::GetCallerParamInf, &L::GetAppContext, &L::WriteLog, &L::UpdateApp, &L::UrlRequest,
                     &L::GetApplication, &L::AppTerminate, &L::SetOnMainBrowserEvent, &L::SetOnAppWakeUp),
            Published(25));
}

TEST(PublishedInterfacesTest, AccountLibraryInterfacesKeepTheirOrder) {
  using namespace vlaccount;
  // The account library's interfaces are checked the same way: IUnknown's three, then each
  // operation in turn.
  EXPECT_EQ(PlacesOf(&IVLError::QueryInterface, &IVLError::AddRef, &IVLError::Release,
                     &IVLError::GetErrorText),
            Published(4));
  EXPECT_EQ(PlacesOf(&IVLUser::QueryInterface, &IVLUser::AddRef, &IVLUser::Release, &IVLUser::GetUserInfo,
                     &IVLUser::GetToken, &IVLUser::GetAccountId, &IVLUser::Refresh),
            Published(7));
  using M = IVLLoginManager;
  EXPECT_EQ(PlacesOf(&M::QueryInterface, &M::AddRef, &M::Release, &M::IsLogined, &M::GetCurrentUser,
                     &M::SetAppID, &M::SetCurrentUser),
            Published(7));
  using S = IVLAccountService;
  EXPECT_EQ(PlacesOf(&S::QueryInterface, &S::AddRef, &S::Release, &S::GetLoginManager, &S::InitApp,
                     &S::Login, &S::LoadUser),
            Published(7));
}

}  // namespace
