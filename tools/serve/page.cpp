#include "serve/page.hpp"

#include <stdexcept>

namespace varlo::serve {
namespace {

// Where index.html takes the nonce, the style and the script.
constexpr char kNonceMark[] = "%NONCE%";
constexpr char kStyleMark[] = "/*%STYLE%*/";
constexpr char kScriptMark[] = "//%SCRIPT%";

void ReplaceAll(std::string& text, const std::string& mark, const std::string& with) {
  std::size_t at = text.find(mark);
  if (at == std::string::npos) throw std::logic_error("the page lacks its mark " + mark);
  for (; at != std::string::npos; at = text.find(mark, at + with.size())) {
    text.replace(at, mark.size(), with);
  }
}

}  // namespace

std::string PageText(const std::string& nonce) {
  std::string page = kPage_index_html;
  // The nonce first: neither the style nor the script holds its mark.
  ReplaceAll(page, kNonceMark, nonce);
  ReplaceAll(page, kStyleMark, kPage_page_css);
  ReplaceAll(page, kScriptMark, kPage_page_js);
  return page;
}

std::string PagePolicy(const std::string& nonce) {
  return "default-src 'none'; script-src 'nonce-" + nonce + "'; style-src 'nonce-" + nonce +
         "'; connect-src 'self'; img-src 'self' data:; base-uri 'none'; form-action 'none'; "
         "frame-ancestors 'none'";
}

}  // namespace varlo::serve
