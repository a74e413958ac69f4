/*
 * Checks how release versions are parsed and ordered. Each pair is parsed and compared in both
 * directions, and a list of malformed texts must be refused by the parser.
 */
#include <gtest/gtest.h>

#include "shell/plugins/updater_version.hpp"

namespace zelvoft::plugins {
namespace {

TEST(ReleaseVersions, CompareBySemanticVersionPrecedence) {
    struct Case {
        const char* older;
        const char* newer;
    };
    // A pre-release comes before its release, so 26.8.21-1147 is older than 26.8.21. Numeric parts
    // compare as numbers: 999 is below 1000, although as text it would sort after it.
    const Case cases[] = {
        {"26.8.21-1147", "26.8.21"},
        {"26.8.21-1147", "26.8.21-1148"},
        {"26.8.21-999", "26.8.21-1000"},
        {"26.8.21", "26.8.22-1"},
        {"1.9.0", "1.10.0"},
        {"1.0.0-alpha", "1.0.0-alpha.1"},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
        {"1.0.0-beta.2", "1.0.0-beta.11"},
        {"1.0.0-rc.1", "1.0.0"},
        {"1.0.0-2", "1.0.0-a"},
        {"v1.2.0", "1.2.1"},
    };
    for (const auto& c : cases) {
        const auto older = parse_release_version(c.older);
        const auto newer = parse_release_version(c.newer);
        ASSERT_TRUE(older.ok() && newer.ok()) << c.older << " " << c.newer;
        EXPECT_LT(older.value(), newer.value()) << c.older << " < " << c.newer;
        EXPECT_GT(newer.value(), older.value()) << c.newer << " > " << c.older;
    }
    // Build metadata after the plus sign has no part in the order, so both texts are equal
    // versions.
    EXPECT_EQ(parse_release_version("1.2.3+build.7").value(), parse_release_version("1.2.3").value());
}

TEST(ReleaseVersions, RejectWhatIsNotAVersion) {
    for (const auto* text : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.x", "1.2.3-a..b", "1.2.3+"}) {
        EXPECT_FALSE(parse_release_version(text).ok()) << text;
    }
}

}  // namespace
}  // namespace zelvoft::plugins
