#include "serve/http_server.hpp"

#include <arpa/inet.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <thread>

#include "common/exit_status.hpp"
#include "common/text_format.hpp"
#include "serve/access_token.hpp"
#include "serve/page.hpp"
#include "serve/signal_watch.hpp"

namespace varlo::serve {
namespace {

// Connections served at once; more wait their turn for one of these threads. A connection
// that says nothing for kIdleSeconds is closed (with 400 when it began a request), so that
// connections held open keep the others waiting that long at most.
constexpr std::size_t kConnectionThreads = 64;
constexpr time_t kIdleSeconds = 5;
constexpr time_t kWriteSeconds = 20;
constexpr std::size_t kKeepAliveRequests = 1000;
// No question has a body.
constexpr std::size_t kMaxBodyBytes = 16 << 10;
// Where a script may give the token instead of the URL's token=.
constexpr char kTokenHeader[] = "X-Varlo-Token";
// With its charset: httplib compresses the bare "application/json" for a client that takes
// compression, at brotli's slowest setting, which costs a large answer seconds; on this
// machine's own network nothing is gained by it.
constexpr char kJson[] = "application/json; charset=utf-8";

using lib::Refusal;

int Status(Refusal refusal) {
  switch (refusal) {
    case Refusal::kBadRequest:
      return 400;
    case Refusal::kForbidden:
      return 403;
    case Refusal::kNotFound:
      return 404;
    case Refusal::kTooLarge:
      return 413;
    case Refusal::kUnprocessable:
      return 422;
    case Refusal::kBusy:
      return 503;
    case Refusal::kFailed:
      break;
  }
  return 500;
}

void Refuse(httplib::Response& res, const lib::ServeError& error) {
  res.status = Status(error.refusal);
  res.set_content(lib::ErrorJson(error), kJson);
}

void Refuse(httplib::Response& res, Refusal refusal, const std::string& message) {
  Refuse(res, {refusal, message});
}

// A body for the answers that httplib itself gives (a path it has no route for, a request
// it cannot read), so that every refusal is JSON.
std::string StatusWords(int status) {
  switch (status) {
    case 400:
      return "the request cannot be read";
    case 404:
      return "no such page or question";
    case 405:
      return "only GET is answered";
    case 413:
      return "the request is too large";
    case 414:
      return "the request's address is too long";
    default:
      return "refused with HTTP status " + std::to_string(status);
  }
}

void Fail(httplib::Response& res, std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    Refuse(res, Refusal::kFailed, "out of memory");
  } catch (const std::exception& e) {
    Refuse(res, Refusal::kFailed, std::string("failed: ") + e.what());
  } catch (...) {
    Refuse(res, Refusal::kFailed, "failed");
  }
}

// The question's parameters, each given once, without the token.
bool Parameters(const httplib::Request& req, httplib::Response& res,
                lib::ServeParameters& parameters) {
  for (const auto& [name, value] : req.params) {
    if (name == "token") continue;
    if (!parameters.emplace(name, value).second) {
      Refuse(res, Refusal::kBadRequest,
             "the parameter " + text::EscapedName(name) + " is given twice");
      return false;
    }
  }
  return true;
}

// Asks the service, and answers whatever happens, an exception too, as JSON.
template <typename Ask>
void Serve(const httplib::Request& req, httplib::Response& res, Ask ask) {
  try {
    lib::ServeParameters parameters;
    if (!Parameters(req, res, parameters)) return;
    const lib::ServeAnswer answer = ask(parameters);
    if (answer.error) {
      Refuse(res, *answer.error);
    } else {
      res.status = 200;
      res.set_content(answer.json, kJson);
    }
  } catch (...) {
    Fail(res, std::current_exception());
  }
}

// A download's name in the Content-Disposition header: letters, digits, '.', '-' and '_'
// as they are, anything else '_'.
std::string DownloadName(const std::string& name) {
  std::string safe;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    safe += plain ? c : '_';
  }
  return safe.empty() ? "export" : safe;
}

std::string UrlHost(const std::string& address) {
  return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

class Server {
 public:
  Server(const ServeOptions& options, lib::Reports& reports)
      : service_(options.service), token_(NewAccessToken()), reports_(reports) {
    const std::string nonce = NewAccessToken();
    page_ = PageText(nonce);
    page_policy_ = PagePolicy(nonce);
    Route();
  }

  int Run(const ServeOptions& options, SignalWatch& watch) {
    const std::string address =
        options.address == "localhost" ? std::string(kLoopbackAddress) : options.address;
    int port = options.port;
    if (port == 0) {
      port = http_.bind_to_any_port(address);
    } else if (!http_.bind_to_port(address, port)) {
      port = -1;
    }
    if (port < 0) {
      reports_.Error("cannot listen on " + address +
                     (options.port == 0 ? "" : " port " + std::to_string(options.port)) +
                     ": the port is taken, or the address is not one of this machine's");
      return kExitFailed;
    }
    if (!IsLoopback(address)) {
      reports_.Error("warning: listening on " + address +
                     ", which other machines may reach: whoever has the URL can read every "
                     "served file (the default, 127.0.0.1, is this machine alone)");
    }
    Announce(address, port);
    watch.Start([this] { StopOnceListening(); });
    const bool listened = http_.listen_after_bind();
    listening_over_.store(true);
    watch.Finish();
    if (watch.received() != 0) {
      reports_.Error("stopped");
      return kExitOk;
    }
    reports_.Error(listened ? "the server stopped" : "the server could not go on listening");
    return kExitFailed;
  }

 private:
  void Announce(const std::string& address, int port) {
    std::printf("http://%s:%d/?token=%s\n", UrlHost(address).c_str(), port, token_.c_str());
    std::fflush(stdout);
    for (const std::string& error : service_.scan_errors()) reports_.Error(error);
    const std::size_t files = service_.file_count();
    reports_.Error("serving " + std::to_string(files) + (files == 1 ? " file" : " files") + " (" +
                   std::to_string(service_.refused_count()) +
                   " refused); open the URL above in a browser; Ctrl-C stops the server");
  }

  // The server learns of a stop only once it listens; a signal that came before (during
  // the scan, say) waits for that.
  void StopOnceListening() {
    stopping_.store(true);
    while (!listening_over_.load()) {
      if (http_.is_running()) {
        http_.stop();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  void Route() {
    http_.new_task_queue = [] { return new httplib::ThreadPool(kConnectionThreads); };
    http_.set_read_timeout(kIdleSeconds);
    http_.set_keep_alive_timeout(kIdleSeconds);
    http_.set_keep_alive_max_count(kKeepAliveRequests);
    http_.set_write_timeout(kWriteSeconds);
    http_.set_payload_max_length(kMaxBodyBytes);
    http_.set_default_headers({{"Cache-Control", "no-store"},
                               {"X-Content-Type-Options", "nosniff"},
                               {"Referrer-Policy", "no-referrer"},
                               {"X-Frame-Options", "DENY"}});
    http_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      return Admit(req, res) ? httplib::Server::HandlerResponse::Unhandled
                             : httplib::Server::HandlerResponse::Handled;
    });
    http_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
      if (res.body.empty()) {
        res.set_content(
            lib::ErrorJson({res.status == 404 ? Refusal::kNotFound : Refusal::kBadRequest,
                            StatusWords(res.status)}),
            kJson);
      }
    });
    http_.set_exception_handler([](const httplib::Request&, httplib::Response& res,
                                   std::exception_ptr failure) { Fail(res, failure); });

    http_.Get("/", [this](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Security-Policy", page_policy_);
      res.set_content(page_, "text/html; charset=utf-8");
    });
    http_.Get("/api/inventory", [this](const httplib::Request& req, httplib::Response& res) {
      Serve(req, res, [this](const lib::ServeParameters& p) {
        if (!p.empty()) {
          return lib::ServeAnswer::Refused(Refusal::kBadRequest,
                                           "the inventory takes no parameters");
        }
        return service_.Inventory();
      });
    });
    http_.Get("/api/info", [this](const httplib::Request& req, httplib::Response& res) {
      Serve(req, res, [this](const lib::ServeParameters& p) { return service_.Info(p); });
    });
    http_.Get("/api/envelope", [this](const httplib::Request& req, httplib::Response& res) {
      Serve(req, res, [this](const lib::ServeParameters& p) { return service_.Envelope(p); });
    });
    http_.Get("/api/samples", [this](const httplib::Request& req, httplib::Response& res) {
      Serve(req, res, [this](const lib::ServeParameters& p) { return service_.Samples(p); });
    });
    http_.Get("/api/spectrogram", [this](const httplib::Request& req, httplib::Response& res) {
      Serve(req, res, [this](const lib::ServeParameters& p) { return service_.Spectrogram(p); });
    });
    http_.Get("/api/export", [this](const httplib::Request& req, httplib::Response& res) {
      try {
        Export(req, res);
      } catch (...) {
        Fail(res, std::current_exception());
      }
    });
  }

  // Only GET, and only with the token.
  bool Admit(const httplib::Request& req, httplib::Response& res) const {
    if (req.method != "GET") {
      res.set_header("Allow", "GET");
      res.status = 405;
      res.set_content(lib::ErrorJson({Refusal::kBadRequest, StatusWords(405)}), kJson);
      return false;
    }
    const std::string given =
        req.has_param("token") ? req.get_param_value("token") : req.get_header_value(kTokenHeader);
    if (!SameToken(given, token_) || req.get_param_value_count("token") > 1) {
      Refuse(res, Refusal::kForbidden,
             given.empty() ? "the token is missing: open the URL the server printed"
                           : "the token is wrong: open the URL the server printed");
      return false;
    }
    return true;
  }

  // The checks come before the first byte, so that a refusal is still an answer of its own;
  // the bytes then stream as the converter makes them, and a failure on the way cuts the
  // connection, so that a download that stopped short is never taken for a whole one.
  void Export(const httplib::Request& req, httplib::Response& res) {
    lib::ServeParameters parameters;
    if (!Parameters(req, res, parameters)) return;
    auto job = std::make_shared<lib::ServeExport>();
    if (const std::optional<lib::ServeError> error = service_.PrepareExport(parameters, *job)) {
      Refuse(res, *error);
      return;
    }
    res.status = 200;
    res.set_header("Content-Disposition",
                   "attachment; filename=\"" + DownloadName(job->file_name) + "\"");
    res.set_chunked_content_provider(
        job->content_type, [this, job](std::size_t, httplib::DataSink& sink) {
          try {
            const std::string why =
                service_.RunExport(*job, [this, &sink](const void* data, std::size_t size) {
                  return !stopping_.load() && sink.write(static_cast<const char*>(data), size);
                });
            if (!why.empty()) return false;
            sink.done();
            return true;
          } catch (...) {
            return false;
          }
        });
  }

  lib::CampaignService service_;
  const std::string token_;
  lib::Reports& reports_;
  std::string page_;
  std::string page_policy_;
  httplib::Server http_;
  std::atomic<bool> listening_over_{false};
  std::atomic<bool> stopping_{false};
};

}  // namespace

bool IsLoopback(const std::string& address) {
  if (address == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  return inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

int RunServer(const ServeOptions& options, lib::Reports& reports) {
  // Before any thread starts, so that every one holds the signals back.
  SignalWatch watch;
  Server server(options, reports);
  return server.Run(options, watch);
}

}  // namespace varlo::serve
