#pragma once
// A small HTTPS GET client for the updater: the server's certificate is checked against the
// system's trusted authorities (and an optional extra CA file) and its host name; redirects
// are followed to HTTPS addresses only; the body is bounded.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace zelvoft::plugins {

struct HttpsOptions {
    std::optional<std::filesystem::path> extra_ca_file;
    // Longest wait for any one step (connect, handshake, the next bytes of the body), so that
    // a slow but moving download goes on while a stalled one ends.
    std::chrono::steady_clock::duration idle_timeout = std::chrono::seconds(30);
    std::size_t body_limit = 1024 * 1024;
    int max_redirects = 5;
};

// Told about the final answer's body as it arrives.
struct DownloadObserver {
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    std::function<void(std::size_t chunk_length)> received;
};

struct HttpsUrl {
    std::string host;
    std::string port;
    std::string target;
};

Result<HttpsUrl> parse_https_url(std::string_view url);

// The body of a 200 answer; any other status, a bad certificate or a broken transfer fails.
boost::asio::awaitable<Result<std::string>> https_get(std::string url, HttpsOptions options,
                                                      DownloadObserver observer = {});

}  // namespace zelvoft::plugins
