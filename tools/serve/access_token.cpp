/*
 * Makes a token from the system's random bytes and compares a given one with it without stopping
 * at the first difference.
 */
#include "serve/access_token.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace varlo::serve {

std::string NewAccessToken() {
  std::array<std::uint8_t, 16> bits{};
  std::size_t got = 0;
  // getrandom may be interrupted or return fewer bytes than asked, so the loop goes on from what
  // it has.
  while (got < bits.size()) {
    const ssize_t n = ::getrandom(bits.data() + got, bits.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      throw std::runtime_error(std::string("cannot take random bytes for the access token: ") +
                               std::strerror(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  for (const std::uint8_t byte : bits) {
    token += kDigits[byte >> 4];
    token += kDigits[byte & 0xF];
  }
  return token;
}

bool SameToken(std::string_view given, std::string_view token) {
  if (token.empty()) return false;
  unsigned difference = given.size() == token.size() ? 0u : 1u;
  for (std::size_t i = 0; i < given.size(); ++i) {
    const auto a = static_cast<unsigned>(static_cast<unsigned char>(given[i]));
    // The index wraps so that a longer given text stays inside the token; an empty token, refused
    // above, would make this a division by zero.
    const auto b = static_cast<unsigned>(static_cast<unsigned char>(token[i % token.size()]));
    difference |= a ^ b;
  }
  return difference == 0;
}

}  // namespace varlo::serve
