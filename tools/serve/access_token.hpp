// The secret a server's every question must carry: 128 random bits, so that another user of
// the machine, who can reach a port on 127.0.0.1 as well, reads nothing without the URL.
#pragma once

#include <string>
#include <string_view>

namespace varlo::serve {

// 32 hexadecimal digits from the system's random bytes.
std::string NewAccessToken();
// Whether `given` is `token`, in a time that does not tell how much of it matched.
bool SameToken(std::string_view given, std::string_view token);

}  // namespace varlo::serve
