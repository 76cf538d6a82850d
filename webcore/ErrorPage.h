#pragma once
// The page the web core shows where a page could not be: a certificate it refused, a renderer
// that ended. Plain HTML without scripts, in Chinese, every text escaped.
#include <string>

namespace loomhost {

// `title` as heading, `detail` below it, and when `retryAddress` is not empty a button
// "重新加载" that loads that address again.
std::string ErrorPageHtml(const std::string& title, const std::string& detail, const std::string& retryAddress);

// Text for HTML content and attribute values.
std::string HtmlEscape(const std::string& text);

}  // namespace loomhost
