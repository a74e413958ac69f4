#pragma once
// Release versions as the update manifest and the application give them: semantic versions
// "MAJOR.MINOR.PATCH", optionally with a pre-release part after "-" and build data after "+".
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace zelvoft::plugins {

struct ReleaseVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    // Dot-separated identifiers; empty for a release.
    std::vector<std::string> pre_release;

    // Semantic-version precedence; build data plays no part.
    std::strong_ordering operator<=>(const ReleaseVersion& other) const;
    bool operator==(const ReleaseVersion& other) const { return (*this <=> other) == 0; }
};

// Accepts a leading "v", as release tags often carry one.
Result<ReleaseVersion> parse_release_version(std::string_view text);

}  // namespace zelvoft::plugins
