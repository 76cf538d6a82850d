#include "f_ZephEnvUpdateInterface.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "Paths.h"
#include "Text.h"

namespace velmora {

namespace {

constexpr const char* kLibraryName = "ZephEnvUpdateSDK.dll";

using InitializeFunction = int32_t(char* startText);
using TrackCustomDataFunction = int32_t(const char* firstText, const char* appId, const char* theme,
                                        char** dataText);

// The text in ANSI in a zero-filled buffer of the library's size; nothing when it does not fit
// with its terminating zero, so that the library never reads or writes past the buffer.
std::optional<std::vector<char>> AnsiBuffer(const std::string& text) {
  std::string ansi = Utf8ToAnsi(text, Unconvertible::Replace);
  if (ansi.size() >= TZephEnvUpdate::kBufferSize) return std::nullopt;
  std::vector<char> buffer(TZephEnvUpdate::kBufferSize, '\0');
  std::copy(ansi.begin(), ansi.end(), buffer.begin());
  return buffer;
}

// The library's answer may fill the buffer without a terminating zero.
std::string BufferText(const std::vector<char>& buffer) {
  return AnsiToUtf8(std::string_view(buffer.data(), strnlen(buffer.data(), buffer.size())),
                    Unconvertible::Replace);
}

}  // namespace

TZephEnvUpdate::TZephEnvUpdate(std::string libraryPath) : libraryPath_(std::move(libraryPath)) {}

std::string TZephEnvUpdate::DefaultLibraryPath() { return ProgramDir() + LibraryFileName(kLibraryName); }

void TZephEnvUpdate::LoadOnce() {
  if (loadTried_) return;
  loadTried_ = true;
  if (!FileExists(libraryPath_))
    libraryPath_ = SystemDrive() + "/VelMora/EnvUpdate/" + LibraryFileName(kLibraryName);
  if (!FileExists(libraryPath_)) return;
  library_ = DynamicLibrary::Load(libraryPath_);
  for (size_t i = 0; i < kEntryPoints.size(); ++i) entries_[i] = library_.Symbol(kEntryPoints[i]);
}

bool TZephEnvUpdate::Bound(std::string_view entryPoint) const {
  for (size_t i = 0; i < kEntryPoints.size(); ++i)
    if (kEntryPoints[i] == entryPoint) return entries_[i] != nullptr;
  return false;
}

int32_t TZephEnvUpdate::InitEnvUpdate(std::string& startText) {
  LoadOnce();
  auto* initialize = reinterpret_cast<InitializeFunction*>(entries_[kInitialize]);
  if (!initialize) return -1;
  int32_t result = -1;
  try {
    if (std::optional<std::vector<char>> buffer = AnsiBuffer(startText)) {
      result = initialize(buffer->data());
      startText = BufferText(*buffer);
    }
  } catch (...) {
    result = -1;
  }
  // A library that did not start is left alone from now on; it stays loaded.
  if (result == -1) entries_[kInitialize] = entries_[kTrackCustomData] = nullptr;
  return result;
}

void TZephEnvUpdate::TrackData(const std::string& firstText, const std::string& appId,
                               const std::string& theme, std::string& dataText) {
  LoadOnce();
  auto* track = reinterpret_cast<TrackCustomDataFunction*>(entries_[kTrackCustomData]);
  if (!track) return;
  try {
    std::optional<std::vector<char>> buffer = AnsiBuffer(dataText);
    if (!buffer) return;
    // The library may point this elsewhere; only the buffer of known size is read back.
    char* data = buffer->data();
    track(Utf8ToAnsi(firstText, Unconvertible::Replace).c_str(),
          Utf8ToAnsi(appId, Unconvertible::Replace).c_str(),
          Utf8ToAnsi(theme, Unconvertible::Replace).c_str(), &data);
    dataText = BufferText(*buffer);
  } catch (...) {
  }
}

TZephEnvUpdate& ZephEnvUpdate() {
  static TZephEnvUpdate instance;
  return instance;
}

}  // namespace velmora
