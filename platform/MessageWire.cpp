/*
 * Turns each message frame into bytes and back for a stream socket. Encode writes a 12-byte header
 * and then the body through Writer. A reader first passes the header to BodyLength, then reads
 * that many body bytes and hands both to Decode. Decode picks the frame type from the header's
 * kind field, and DecodeAs parses the body with Reader, which never reads past its input.
 */
#include "MessageWire.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace velmora::wire {

namespace {

class Writer {
public:
  // Casting to unsigned first makes the right shift logical, so each value is written low byte
  // first. For example, a u16 with value 0x0102 becomes the bytes 02 01.
  template <class T>
  void Put(T value) {
    auto v = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  void PutText(std::string_view text) {
    // Text longer than 65535 bytes is cut to 65535 bytes, so it still fits its u16 length prefix.
    const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), 0xFFFF));
    Put(n);
    out_.append(text.substr(0, n));
  }
  void PutBytes(std::string_view bytes) { out_.append(bytes); }
  std::string& Bytes() { return out_; }

private:
  std::string out_;
};

class Reader {
public:
  explicit Reader(std::string_view in) : in_(in) {}
  template <class T>
  bool Get(T& value) {
    // pos_ never goes past in_.size(), so this subtraction cannot wrap. On failure pos_ stays
    // where it was.
    if (in_.size() - pos_ < sizeof(T)) return false;
    std::make_unsigned_t<T> v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
      v |= static_cast<std::make_unsigned_t<T>>(static_cast<unsigned char>(in_[pos_ + i])) << (8 * i);
    pos_ += sizeof(T);
    value = static_cast<T>(v);
    return true;
  }
  bool GetText(std::string& text) {
    std::uint16_t n = 0;
    if (!Get(n) || in_.size() - pos_ < n) return false;
    text.assign(in_.substr(pos_, n));
    pos_ += n;
    return true;
  }
  // Takes every byte that is left. Because of this, a field read with Rest must be the last field
  // of its body.
  std::string_view Rest() {
    auto rest = in_.substr(pos_);
    pos_ = in_.size();
    return rest;
  }
  bool AtEnd() const { return pos_ == in_.size(); }

private:
  std::string_view in_;
  std::size_t pos_ = 0;
};

// This depends on the variant listing its alternatives in the same order as Kind, which starts at
// 1. For example, Post is at index 2 and becomes Kind 3.
Kind KindOf(const Frame& frame) { return static_cast<Kind>(frame.index() + 1); }

void EncodeBody(Writer& w, const Send& f) {
  w.Put(f.request);
  w.Put(f.window);
  w.Put(f.message);
  // Bit 1 of the flags tells the reader whether dwData and the copy-data bytes follow.
  w.Put(static_cast<std::uint32_t>(f.dwData ? 1 : 0));
  w.Put(static_cast<std::uint64_t>(f.wParam));
  w.Put(static_cast<std::int64_t>(f.lParam));
  if (f.dwData) {
    w.Put(*f.dwData);
    // The bytes have no length prefix. Their end is the end of the body, as given in the header.
    w.PutBytes(f.bytes);
  }
}
void EncodeBody(Writer& w, const Reply& f) {
  w.Put(f.request);
  w.Put(static_cast<std::uint32_t>(f.status));
  w.Put(static_cast<std::int64_t>(f.result));
}
void EncodeBody(Writer& w, const Post& f) {
  w.Put(f.window);
  w.Put(f.message);
  w.Put(static_cast<std::uint64_t>(f.wParam));
  w.Put(static_cast<std::int64_t>(f.lParam));
}
void EncodeBody(Writer& w, const Broadcast& f) {
  w.Put(f.request);
  w.Put(f.message);
  w.Put(static_cast<std::uint64_t>(f.wParam));
  w.Put(static_cast<std::int64_t>(f.lParam));
}
void EncodeBody(Writer& w, const List& f) { w.Put(f.request); }
void EncodeBody(Writer& w, const Windows& f) {
  w.Put(f.request);
  w.Put(static_cast<std::uint32_t>(f.windows.size()));
  for (const auto& info : f.windows) {
    w.Put(info.handle);
    w.PutText(info.className);
    w.PutText(info.title);
  }
}

bool DecodeBody(Reader& r, Send& f) {
  std::uint32_t flags = 0;
  std::uint64_t wParam = 0;
  std::int64_t lParam = 0;
  if (!r.Get(f.request) || !r.Get(f.window) || !r.Get(f.message) || !r.Get(flags) ||
      !r.Get(wParam) || !r.Get(lParam) || (flags & ~1u) != 0)
    return false;
  f.wParam = static_cast<WPARAM>(wParam);
  f.lParam = static_cast<LPARAM>(lParam);
  if (flags & 1u) {
    std::uint64_t dwData = 0;
    if (!r.Get(dwData)) return false;
    f.dwData = dwData;
    f.bytes.assign(r.Rest());
    // Copy-data is limited to kMaxCopyData bytes. The header check against kMaxBody allows 64 more
    // bytes, which leaves room for the fixed fields.
    if (f.bytes.size() > kMaxCopyData) return false;
  }
  return true;
}
bool DecodeBody(Reader& r, Reply& f) {
  std::uint32_t status = 0;
  std::int64_t result = 0;
  if (!r.Get(f.request) || !r.Get(status) || !r.Get(result) ||
      status > static_cast<std::uint32_t>(Status::Refused))
    return false;
  f.status = static_cast<Status>(status);
  f.result = static_cast<LRESULT>(result);
  return true;
}
bool DecodeBody(Reader& r, Post& f) {
  std::uint64_t wParam = 0;
  std::int64_t lParam = 0;
  if (!r.Get(f.window) || !r.Get(f.message) || !r.Get(wParam) || !r.Get(lParam)) return false;
  f.wParam = static_cast<WPARAM>(wParam);
  f.lParam = static_cast<LPARAM>(lParam);
  return true;
}
bool DecodeBody(Reader& r, Broadcast& f) {
  std::uint64_t wParam = 0;
  std::int64_t lParam = 0;
  if (!r.Get(f.request) || !r.Get(f.message) || !r.Get(wParam) || !r.Get(lParam)) return false;
  f.wParam = static_cast<WPARAM>(wParam);
  f.lParam = static_cast<LPARAM>(lParam);
  return true;
}
bool DecodeBody(Reader& r, List& f) { return r.Get(f.request); }
bool DecodeBody(Reader& r, Windows& f) {
  std::uint32_t count = 0;
  if (!r.Get(f.request) || !r.Get(count)) return false;
  // The count cannot make the loop run past the input. Each entry needs at least 12 bytes, so a
  // count that is too large fails as soon as a read comes up short.
  for (std::uint32_t i = 0; i < count; ++i) {
    WindowInfo info;
    if (!r.Get(info.handle) || !r.GetText(info.className) || !r.GetText(info.title)) return false;
    f.windows.push_back(std::move(info));
  }
  return true;
}

template <class T>
std::optional<Frame> DecodeAs(std::string_view body) {
  Reader r(body);
  T frame;
  // Bytes left over after the fields make the frame malformed, just like missing bytes do.
  if (!DecodeBody(r, frame) || !r.AtEnd()) return std::nullopt;
  return Frame(std::move(frame));
}

}  // namespace

std::string Encode(const Frame& frame) {
  Writer w;
  w.Put(kMagic);
  w.Put(kVersion);
  w.Put(static_cast<std::uint16_t>(KindOf(frame)));
  // Writes a zero as a placeholder for the body length. Its real value is only known after the
  // body is written.
  w.Put(std::uint32_t{0});
  std::visit([&](const auto& f) { EncodeBody(w, f); }, frame);
  std::string& bytes = w.Bytes();
  const auto length = static_cast<std::uint32_t>(bytes.size() - kHeaderSize);
  // Writes the length into bytes 8 to 11, after magic (4), version (2) and kind (2). For example,
  // a List frame has a body of 8 bytes, so the length is 8 and the frame is 20 bytes long.
  for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  return std::move(bytes);
}

// error must point to a string, because it is written without a null check. The kind is read here
// but not checked; Decode checks it.
std::optional<std::uint32_t> BodyLength(std::string_view header, std::string* error) {
  Reader r(header);
  std::uint32_t magic = 0, length = 0;
  std::uint16_t version = 0, kind = 0;
  if (!r.Get(magic) || !r.Get(version) || !r.Get(kind) || !r.Get(length)) {
    *error = "short header";
    return std::nullopt;
  }
  if (magic != kMagic || version != kVersion) {
    *error = "not a message frame";
    return std::nullopt;
  }
  if (length > kMaxBody) {
    *error = "frame of " + std::to_string(length) + " bytes is over the limit";
    return std::nullopt;
  }
  return length;
}

std::optional<Frame> Decode(std::string_view header, std::string_view body, std::string* error) {
  std::uint16_t kind = 0;
  // Decode does not check magic or version; BodyLength is expected to have checked them already. A
  // header shorter than 12 bytes leaves kind at 0, which leads to the unknown-kind error.
  if (header.size() >= kHeaderSize)
    kind = static_cast<std::uint16_t>(static_cast<unsigned char>(header[6]) |
                                      (static_cast<unsigned char>(header[7]) << 8));
  std::optional<Frame> frame;
  switch (static_cast<Kind>(kind)) {
    case Kind::Send: frame = DecodeAs<Send>(body); break;
    case Kind::Reply: frame = DecodeAs<Reply>(body); break;
    case Kind::Post: frame = DecodeAs<Post>(body); break;
    case Kind::Broadcast: frame = DecodeAs<Broadcast>(body); break;
    case Kind::List: frame = DecodeAs<List>(body); break;
    case Kind::Windows: frame = DecodeAs<Windows>(body); break;
    default:
      *error = "unknown frame kind " + std::to_string(kind);
      return std::nullopt;
  }
  if (!frame) *error = "malformed frame of kind " + std::to_string(kind);
  return frame;
}

}  // namespace velmora::wire
