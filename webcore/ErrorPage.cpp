/*
 * Builds a self-contained error page with inline styles and no scripts. Every text given to it
 * goes through HtmlEscape before it is placed in the content or in an attribute.
 */
#include "ErrorPage.h"

namespace loomhost {

std::string HtmlEscape(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      // Single quotes are escaped too, so the result can also stand inside a single-quoted
      // attribute value.
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string ErrorPageHtml(const std::string& title, const std::string& detail, const std::string& retryAddress) {
  std::string html =
      "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" + HtmlEscape(title) +
      "</title><style>"
      "body{font-family:sans-serif;background:#f5f6f8;color:#333;margin:0}"
      ".box{max-width:560px;margin:80px auto;padding:32px;background:#fff;border:1px solid #dde;border-radius:6px}"
      "h1{font-size:20px;color:#c0392b;margin-top:0}p{line-height:1.6;word-break:break-all}"
      "a.button{display:inline-block;margin-top:16px;padding:8px 24px;background:#2d6cdf;color:#fff;"
      "text-decoration:none;border-radius:4px}"
      "</style></head><body><div class=\"box\"><h1 id=\"title\">" +
      HtmlEscape(title) + "</h1><p id=\"detail\">" + HtmlEscape(detail) + "</p>";
  // An empty retry address means no button. The address is escaped as an href value, so
  // "a?x=1&y=2" becomes "a?x=1&amp;y=2".
  if (!retryAddress.empty())
    html += "<a class=\"button\" id=\"reload\" href=\"" + HtmlEscape(retryAddress) + "\">重新加载</a>";
  return html + "</div></body></html>";
}

}  // namespace loomhost
