#include "shell/door/door_security.hpp"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>

namespace zelvoft {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Host names ignore letter case. Boost 1.81's iequals reads one byte past the end of two texts
// that differ only in case; this compare stays within both.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace

Result<std::string> new_door_token() {
    std::array<unsigned char, 16> bits{};
    if (RAND_bytes(bits.data(), static_cast<int>(bits.size())) != 1) {
        return fail("the system's random source gave no bytes for the door's token");
    }
    std::string token;
    for (const unsigned char byte : bits) token += fmt::format("{:02x}", byte);
    return token;
}

DoorGuard::DoorGuard(std::string token, std::uint16_t port) : token_(std::move(token)), port_(port) {}

bool DoorGuard::token_matches(std::string_view candidate) const {
    // The length is no secret (every token has 32 digits); only the digits are compared in
    // constant time.
    return candidate.size() == token_.size() && CRYPTO_memcmp(candidate.data(), token_.data(), token_.size()) == 0;
}

bool DoorGuard::host_allowed(std::string_view host) const {
    // An IP address has no letter case.
    return host == fmt::format("127.0.0.1:{}", port_) || equal_ignoring_case(host, fmt::format("localhost:{}", port_));
}

bool DoorGuard::origin_allowed(std::optional<std::string_view> origin) const {
    if (!origin) return true;
    return *origin == this->origin() || equal_ignoring_case(*origin, fmt::format("http://localhost:{}", port_));
}

std::string DoorGuard::origin() const { return fmt::format("http://127.0.0.1:{}", port_); }

}  // namespace zelvoft
