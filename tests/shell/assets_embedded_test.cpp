// The generator's output for the fixture folder is compiled into this test binary (see the
// test CMake file); these tests check that what the program embeds serves the files.
#include <gtest/gtest.h>

#include "assets_fixture.hpp"
#include "shell/assets/asset_protocol.hpp"

namespace zelvoft {
namespace {

TEST(EmbeddedAssets, GeneratedTableServesEveryFixtureFile) {
    const test::FolderAssets built;
    const AssetTable& embedded = embedded_assets().table();
    // Equal counts come first: together with finding each built key below, they rule out extra
    // entries in the embedded table.
    ASSERT_EQ(embedded.entries.size(), built.table().entries.size());
    for (const auto& entry : built.table().entries) {
        const AssetEntry* found = embedded.find(entry.key);
        ASSERT_NE(found, nullptr) << entry.key;
        // Keys begin with a slash and fixture paths do not, so "/index.html" is compared with the
        // file "index.html".
        EXPECT_EQ(embedded_assets().get(entry.key), test::fixture_file(entry.key.substr(1))) << entry.key;
    }
}

// Holds only while the generator is deterministic: the same folder must give the same hash key,
// displacement pairs and slot order in both builds.
TEST(EmbeddedAssets, GeneratedTableMatchesTheInProcessBuild) {
    const test::FolderAssets built;
    const AssetTable& embedded = embedded_assets().table();
    EXPECT_EQ(embedded.hash_key, built.table().hash_key);
    // Must stop the test on a mismatch, since the loop indexes both lists with one counter.
    ASSERT_EQ(embedded.displacements.size(), built.table().displacements.size());
    for (std::size_t i = 0; i < embedded.displacements.size(); ++i) {
        EXPECT_EQ(embedded.displacements[i].multiplier, built.table().displacements[i].multiplier);
        EXPECT_EQ(embedded.displacements[i].addend, built.table().displacements[i].addend);
    }
    for (std::size_t slot = 0; slot < embedded.entries.size(); ++slot) {
        const auto& expected = built.table().entries[slot];
        EXPECT_EQ(embedded.entries[slot].key, expected.key);
        // The built table refers to its stream by index, while the embedded entry views the stored
        // bytes directly, so contents are compared rather than positions.
        const auto& stream = built.table().streams[expected.stream];
        EXPECT_TRUE(std::equal(embedded.entries[slot].stored.begin(), embedded.entries[slot].stored.end(),
                               stream.begin(), stream.end()))
            << expected.key;
    }
    // Shared streams stay shared in the executable.
    EXPECT_EQ(embedded.find("/device/23.webp")->stored.data(), embedded.find("/device/24.webp")->stored.data());

    // Copied into plain strings so that both text and order can be compared with the built list.
    std::vector<std::string> hashes;
    for (const auto& hash : embedded_assets().script_hashes()) hashes.emplace_back(hash.text);
    EXPECT_EQ(hashes, built.table().script_hashes);
}

TEST(EmbeddedAssets, KeyWithASpaceIsServedThroughTheProtocol) {
    // The key holds a real space, so the lookup succeeds only if %20 is decoded first.
    const AssetResponse response = serve_asset(embedded_assets(), "/logo%20mark.svg", "https://zelvoft.localhost");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, "image/svg+xml");
    EXPECT_EQ(response.body, test::fixture_file("logo mark.svg"));
}

}  // namespace
}  // namespace zelvoft
