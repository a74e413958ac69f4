#pragma once
// Who may use the door. Any program of the machine can reach a loopback port, and a web page in
// any browser can make the browser send requests to it, so the door admits a request only when
// it names the door's own host, comes from no page or from a page of the door's own origin,
// and carries the token of this start, which only the page that the door printed knows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace zelvoft {

// A fresh token from the system's random source: 128 bits as 32 lower-case hex digits.
Result<std::string> new_door_token();

class DoorGuard {
public:
    DoorGuard(std::string token, std::uint16_t port);

    // Compared in constant time, so the answer's timing tells nothing about the token.
    bool token_matches(std::string_view candidate) const;
    // The Host header: "127.0.0.1:PORT" or "localhost:PORT". Checking it keeps out pages of
    // other sites that rebind their own host name to the loopback address.
    bool host_allowed(std::string_view host) const;
    // The Origin header, when the request has one: "http://127.0.0.1:PORT" or
    // "http://localhost:PORT".
    bool origin_allowed(std::optional<std::string_view> origin) const;

    // The origin of the pages the door serves: "http://127.0.0.1:PORT".
    std::string origin() const;
    const std::string& token() const { return token_; }
    std::uint16_t port() const { return port_; }

private:
    std::string token_;
    std::uint16_t port_;
};

}  // namespace zelvoft
