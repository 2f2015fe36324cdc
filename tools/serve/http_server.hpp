// `varlo serve`'s HTTP: the campaign service's questions (lib/campaign_service.hpp) as GET
// requests of a JSON API, and the page that asks them, on 127.0.0.1 unless told otherwise,
// every request carrying the printed URL's token. docs/serve.md describes the API, the
// limits and the safety.
#pragma once

#include <string>

#include "lib/campaign_service.hpp"
#include "lib/reports.hpp"

namespace varlo::serve {

// Where a server listens unless told otherwise.
inline constexpr char kLoopbackAddress[] = "127.0.0.1";

struct ServeOptions {
  lib::ServiceOptions service;
  std::string address = kLoopbackAddress;  // numeric IPv4 or IPv6, or "localhost"
  int port = 0;                            // 0: any free port
};

// Whether an address is one only this machine reaches.
bool IsLoopback(const std::string& address);

// Scans the paths, prints the URL to open on the standard output, and serves until Ctrl-C
// (or SIGTERM, SIGHUP). Answers the exit status: 0 after a signal, 1 when it cannot listen.
int RunServer(const ServeOptions& options, lib::Reports& reports);

}  // namespace varlo::serve
