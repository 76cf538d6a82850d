// The frames between processes: what goes in comes out, and nothing else gets through.
#include <gtest/gtest.h>

#include "MessageWire.h"

using namespace velmora;

namespace {

// Encodes, then decodes in two steps as a stream reader would: the fixed-size header alone yields
// the body length, which must equal what Encode wrote after the header, and then header and body
// go to Decode. On failure it returns an empty List, so the caller's std::get of another frame
// kind throws and the test fails.
wire::Frame RoundTrip(const wire::Frame& frame) {
  const std::string bytes = wire::Encode(frame);
  std::string error;
  const auto length = wire::BodyLength(bytes.substr(0, wire::kHeaderSize), &error);
  EXPECT_TRUE(length) << error;
  EXPECT_EQ(*length, bytes.size() - wire::kHeaderSize);
  auto decoded = wire::Decode(bytes.substr(0, wire::kHeaderSize), bytes.substr(wire::kHeaderSize), &error);
  EXPECT_TRUE(decoded) << error;
  return decoded.value_or(wire::List{});
}

TEST(MessageWire, FramesSurviveTheTrip) {
  const auto send = std::get<wire::Send>(
      RoundTrip(wire::Send{7, 0x123400000005, WM_COPYDATA, ~WPARAM{0}, -5, 99, std::string("a\0b", 3)}));
  EXPECT_EQ(send.request, 7u);
  EXPECT_EQ(send.window, 0x123400000005u);
  EXPECT_EQ(send.wParam, ~WPARAM{0});
  EXPECT_EQ(send.lParam, -5);
  EXPECT_EQ(send.dwData, 99u);
  EXPECT_EQ(send.bytes, std::string("a\0b", 3));

  // An absent dwData must come back absent, not as zero.
  const auto plain = std::get<wire::Send>(RoundTrip(wire::Send{1, 2, 3, 4, 5, std::nullopt, {}}));
  EXPECT_FALSE(plain.dwData);

  const auto windows = std::get<wire::Windows>(
      RoundTrip(wire::Windows{3, {{0x100000001, 0, "TApplication", "Hostela"}, {0x100000002, 0, "类", "标题"}}}));
  ASSERT_EQ(windows.windows.size(), 2u);
  EXPECT_EQ(windows.windows[1].className, "类");
  EXPECT_EQ(windows.windows[1].title, "标题");

  const auto reply = std::get<wire::Reply>(RoundTrip(wire::Reply{4, wire::Status::Refused, -1}));
  EXPECT_EQ(reply.status, wire::Status::Refused);
  EXPECT_EQ(reply.result, -1);
}

TEST(MessageWire, ForeignOrDamagedFramesAreRefused) {
  const std::string good = wire::Encode(wire::Post{1, 2, 3, 4});
  const std::string header = good.substr(0, wire::kHeaderSize);
  const std::string body = good.substr(wire::kHeaderSize);
  std::string error;

  std::string badMagic = header;
  badMagic[0] = 'X';
  EXPECT_FALSE(wire::BodyLength(badMagic, &error));
  std::string huge = header;
  // The four bytes at offset 8, which this test treats as the body length, get a value past the
  // limit; BodyLength must refuse it from the header alone.
  huge.replace(8, 4, std::string("\xFF\xFF\xFF\x7F", 4));
  EXPECT_FALSE(wire::BodyLength(huge, &error));
  EXPECT_NE(error.find("over the limit"), std::string::npos);

  std::string unknownKind = header;
  unknownKind[6] = 99;
  EXPECT_FALSE(wire::Decode(unknownKind, body, &error));
  EXPECT_FALSE(wire::Decode(header, body.substr(0, body.size() - 1), &error));  // short
  EXPECT_FALSE(wire::Decode(header, body + "x", &error));                        // trailing bytes
  // A Send with flags we do not know.
  std::string send = wire::Encode(wire::Send{1, 2, 3, 4, 5, std::nullopt, {}});
  // Body byte 20 is taken here as this Send's flags byte.
  send[wire::kHeaderSize + 20] = 2;
  EXPECT_FALSE(wire::Decode(send.substr(0, wire::kHeaderSize), send.substr(wire::kHeaderSize), &error));
  // A window list claiming more entries than it holds.
  std::string list = wire::Encode(wire::Windows{1, {}});
  // Body byte 8 is taken here as the entry count.
  list[wire::kHeaderSize + 8] = 5;
  EXPECT_FALSE(wire::Decode(list.substr(0, wire::kHeaderSize), list.substr(wire::kHeaderSize), &error));
}

}  // namespace
