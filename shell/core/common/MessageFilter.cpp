/*
 * Parses a push message from UTF-16 JSON and decides by its bizType whether to keep it. The
 * exported filter passes the current local time for expiry checks.
 */
#include "MessageFilter.h"

#include "Clock.h"
#include "Text.h"

namespace velmora::shell {

namespace {

std::string TextMember(const nlohmann::json& message, const char* name) {
  const auto it = message.find(name);
  return it != message.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

bool KeepMessage(const nlohmann::json& message, const std::string& now) {
  // Text that failed to parse, or is not an object, is kept.
  if (!message.is_object()) return true;
  const std::string bizType = TextMember(message, "bizType");
  const bool discarded = SameText(TextMember(message, "isDiscard"), "true");
  if (SameText(bizType, "000000_ZYTZ")) return !discarded;
  if (SameText(bizType, "xctp")) {
    const std::string expires = TextMember(message, "expireTime");
    // Fixed-width fields from year to second make text order match time order. An expiry equal to
    // now is still kept.
    return !discarded && (expires.empty() || expires >= now);
  }
  // Any other bizType, including none, is kept unless it is a cancellation. isDiscard counts only
  // for the two types above.
  return !SameText(bizType, "xms.cancel");
}

std::int32_t MessageFilter(const char16_t* messageObj) {
  try {  // nothing may cross back into the library
    const auto message = nlohmann::json::parse(Utf16ToUtf8(messageObj ? messageObj : u""), nullptr, false);
    return KeepMessage(message, FormatDateTime("yyyy-mm-dd hh:nn:ss", Now())) ? 1 : 0;
  } catch (const std::exception&) {
    return 1;
  }
}

}  // namespace velmora::shell
