/*
 * Turns version text into three numbers and a list of pre-release identifiers, and orders the
 * results by semantic-version precedence. Parsing cuts from the end, build data first and then the
 * pre-release, until only the three numbers remain. The comparison relies on what parsing refused,
 * above all numeric identifiers with leading zeros.
 */
#include "shell/plugins/updater_version.hpp"

#include <algorithm>
#include <charconv>

namespace zelvoft::plugins {
namespace {

bool all_digits(std::string_view text) {
    // The emptiness test is needed because all_of is true for an empty range.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool valid_identifier(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

Result<std::uint64_t> parse_number(std::string_view text) {
    // "0" passes but "01" does not.
    if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return fail("not a version number");
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number above 18446744073709551615 is reported by from_chars as out of range instead of
    // wrapping to a small one.
    if (error != std::errc() || end != text.data() + text.size()) return fail("version number too large");
    return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        // Empty parts are kept, so "1..2" gives "1", "" and "2" and the callers' checks can refuse
        // it. The parts are views into text and must not outlive it.
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// Numeric identifiers compare as numbers and rank below alphanumeric ones.
std::strong_ordering compare_identifiers(const std::string& left, const std::string& right) {
    const bool left_numeric = all_digits(left);
    const bool right_numeric = all_digits(right);
    if (left_numeric && right_numeric) {
        // Without leading zeros the longer number is the larger, so identifiers of any length
        // compare without overflow: "9" ranks below "10" by length, and "10" below "12" by text.
        if (left.size() != right.size()) return left.size() <=> right.size();
        return left.compare(right) <=> 0;
    }
    if (left_numeric != right_numeric) return left_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return left.compare(right) <=> 0;
}

}  // namespace

std::strong_ordering ReleaseVersion::operator<=>(const ReleaseVersion& other) const {
    if (auto order = major <=> other.major; order != 0) return order;
    if (auto order = minor <=> other.minor; order != 0) return order;
    if (auto order = patch <=> other.patch; order != 0) return order;
    // A pre-release ranks below the release it leads to.
    if (pre_release.empty() && other.pre_release.empty()) return std::strong_ordering::equal;
    if (pre_release.empty()) return std::strong_ordering::greater;
    if (other.pre_release.empty()) return std::strong_ordering::less;
    const auto common = std::min(pre_release.size(), other.pre_release.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (auto order = compare_identifiers(pre_release[i], other.pre_release[i]); order != 0) return order;
    }
    // When all shared identifiers are equal, the longer list ranks higher: "1.0.0-rc" is below
    // "1.0.0-rc.1".
    return pre_release.size() <=> other.pre_release.size();
}

Result<ReleaseVersion> parse_release_version(std::string_view text) {
    const auto invalid = [&] { return fail("invalid version \"" + std::string(text) + "\""); };
    auto rest = text;
    if (rest.starts_with('v')) rest.remove_prefix(1);
    // Build data must go first because it may contain a dash: in "1.2.0+a-b" that dash would
    // otherwise start a pre-release. It is validated and then dropped.
    if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
        for (const auto part : split(rest.substr(plus + 1), '.')) {
            if (!valid_identifier(part)) return invalid();
        }
        rest = rest.substr(0, plus);
    }
    ReleaseVersion version;
    // Only the first dash separates, so "1.0.0-x-y" has the single identifier "x-y".
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        for (const auto part : split(rest.substr(dash + 1), '.')) {
            // Refusing "rc.01" here is what lets compare_identifiers rank numbers by their length.
            if (!valid_identifier(part) || (all_digits(part) && part.size() > 1 && part[0] == '0')) return invalid();
            version.pre_release.emplace_back(part);
        }
        rest = rest.substr(0, dash);
    }
    const auto numbers = split(rest, '.');
    if (numbers.size() != 3) return invalid();
    const auto major = parse_number(numbers[0]);
    const auto minor = parse_number(numbers[1]);
    const auto patch = parse_number(numbers[2]);
    if (!major || !minor || !patch) return invalid();
    version.major = major.value();
    version.minor = minor.value();
    version.patch = patch.value();
    return version;
}

}  // namespace zelvoft::plugins
