#pragma once
// The frames that carry window messages between the user's processes, over a stream socket.
//
//   header  u32 magic "VMSG", u16 version (1), u16 kind, u32 body length
//   body    by kind, numbers little-endian:
//     Send       u64 request, u64 window, u32 message, u32 flags (1: copy-data follows),
//                u64 wParam, i64 lParam, [u64 dwData, the bytes to the end]
//     Reply      u64 request, u32 status, i64 result
//     Post       u64 window, u32 message, u64 wParam, i64 lParam
//     Broadcast  u64 request, u32 message, u64 wParam, i64 lParam
//     List       u64 request
//     Windows    u64 request, u32 count, per window: u64 handle, u16 + class name, u16 + title
//
// Only integers and copy-data cross: a pointer of the sender means nothing to the receiver.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "WindowMessages.h"

namespace velmora::wire {

inline constexpr std::uint32_t kMagic = 0x47534D56;  // "VMSG"
inline constexpr std::uint16_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::uint32_t kMaxBody = kMaxCopyData + 64;

enum class Kind : std::uint16_t { Send = 1, Reply, Post, Broadcast, List, Windows };

enum class Status : std::uint32_t { Done = 0, NoWindow = 1, Refused = 2 };

struct Send {
  std::uint64_t request = 0;
  HWND window = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::optional<std::uint64_t> dwData;  // set for copy-data
  std::string bytes;
};
struct Reply {
  std::uint64_t request = 0;
  Status status = Status::Done;
  LRESULT result = 0;
};
struct Post {
  HWND window = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};
struct Broadcast {
  std::uint64_t request = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};
struct List {
  std::uint64_t request = 0;
};
struct Windows {
  std::uint64_t request = 0;
  std::vector<WindowInfo> windows;  // processId is not carried
};

using Frame = std::variant<Send, Reply, Post, Broadcast, List, Windows>;

// The whole frame, header included.
std::string Encode(const Frame& frame);

// Reading a stream: the body length of a complete, valid header, or nothing with `error` set
// when the header is not one of ours (wrong magic or version, body too large).
std::optional<std::uint32_t> BodyLength(std::string_view header, std::string* error);
// A body of the given kind; nothing with `error` set when it is malformed.
std::optional<Frame> Decode(std::string_view header, std::string_view body, std::string* error);

}  // namespace velmora::wire
