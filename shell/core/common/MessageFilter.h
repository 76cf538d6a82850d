#pragma once
// Which push messages reach the pages: notices that were withdrawn, promotions that expired and
// cancellations are dropped.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace velmora::shell {

// `now` is the local time written "YYYY-MM-DD hh:mm:ss"; a promotion's "expireTime" is compared
// with it as text.
bool KeepMessage(const nlohmann::json& message, const std::string& now);

// The filter handed to the push client: one message as JSON object text; nonzero keeps it.
std::int32_t MessageFilter(const char16_t* messageObj);

}  // namespace velmora::shell
