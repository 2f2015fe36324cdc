// The page of `varlo serve`, built into the program from page/ (embed_page.cmake): one HTML
// document that holds its style and its script, so that it loads nothing else.
#pragma once

#include <string>

namespace varlo::serve {

extern const char kPage_index_html[];
extern const char kPage_page_css[];
extern const char kPage_page_js[];

// The page with its style and its script in it, each marked with `nonce`.
std::string PageText(const std::string& nonce);
// The content security policy sent with it: its own style and script, marked with the nonce,
// and questions to its own server; nothing from anywhere else, no frames, no forms.
std::string PagePolicy(const std::string& nonce);

}  // namespace varlo::serve
