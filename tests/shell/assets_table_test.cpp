/*
 * Checks the asset table from building to lookup: which keys a folder yields, where the perfect
 * hash puts them, and whether their streams decode back to the files. Most tests build a table
 * from the fixture folder and question it through the provider; others call the hash search or
 * SipHash directly. A lookup hashes the key, picks a displacement pair by bucket and lands on one
 * slot. Damaged, empty and missing inputs must give nothing or an error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>

#include "assets_fixture.hpp"
#include "shell/assets/asset_key_hash.hpp"
#include "shell/assets/generator/perfect_hash.hpp"

namespace zelvoft {
namespace {

// Entries are stored in slot order, which depends on the hash, so they are sorted before
// comparison with a fixed list.
std::vector<std::string> sorted_keys(const assetgen::BuiltAssetTable& table) {
    std::vector<std::string> keys;
    for (const auto& entry : table.entries) keys.push_back(entry.key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

TEST(AssetTable, KeysAreSlashAndThePathBelowTheFolder) {
    const test::FolderAssets assets;
    EXPECT_EQ(sorted_keys(assets.table()),
              (std::vector<std::string>{"/app-icon.png", "/assets/DesktopHome-q1w2_e3-.js",
                                        "/assets/flUhRq6t-Vdg.woff2", "/assets/index-abc12345.css",
                                        "/assets/index-abc12345.js", "/device/23.webp", "/device/24.webp",
                                        "/device/manifest.json", "/help/index.html", "/icons/bluetooth.svg",
                                        "/index.html", "/legacy.html", "/logo mark.svg", "/sensor-icons/SOURCES.md",
                                        "/waiting.html"}));
}

TEST(AssetTable, EveryKeyLandsOnItsOwnSlotAndOtherTextsAreRejected) {
    const test::FolderAssets assets;
    const AssetTable& table = assets.provider().table();
    ASSERT_FALSE(table.displacements.empty());
    for (std::size_t slot = 0; slot < table.entries.size(); ++slot) {
        // Compares addresses, not contents, which proves that the lookup lands on exactly this
        // slot.
        EXPECT_EQ(table.find(table.entries[slot].key), &table.entries[slot]) << table.entries[slot].key;
    }
    // A displaced hash gives any text some slot, so these are refused only if the stored key is
    // compared as well. The table does not clean paths either: "%20" and ".." are taken literally.
    for (const std::string_view stranger :
         {"", "/", "index.html", "/Index.html", "/index.htm", "/index.html/", "/assets", "/logo%20mark.svg",
          "/device/3.webp", "/assets/../index.html"}) {
        EXPECT_EQ(table.find(stranger), nullptr) << stranger;
    }
}

TEST(AssetTable, TableWithoutPairsHoldsNothing) {
    const AssetEntry entry{"/index.html", {}};
    EXPECT_EQ(AssetTable{}.find("/index.html"), nullptr);
    // There is an entry here but no displacement pair. A bucket is reduced modulo the number of
    // pairs, so zero pairs must be handled before that step.
    EXPECT_EQ((AssetTable{7, {}, std::span(&entry, 1)}.find("/index.html")), nullptr);
}

TEST(AssetTable, EmptyFolderGivesATableWithoutPairs) {
    const auto folder = std::filesystem::path(::testing::TempDir()) / "assets_empty_folder";
    // Clears what an interrupted earlier run may have left, since a single stray file would make
    // the table non-empty.
    std::filesystem::remove_all(folder);
    // A subfolder without files must not produce an entry.
    std::filesystem::create_directories(folder / "only-folders");
    const test::FolderAssets assets(folder);
    EXPECT_TRUE(assets.table().entries.empty());
    EXPECT_TRUE(assets.table().displacements.empty());
    EXPECT_FALSE(assets.provider().get("/index.html"));
    std::filesystem::remove_all(folder);
}

TEST(AssetTable, IdenticalFilesShareOneStreamAndServeIdenticalBytes) {
    const test::FolderAssets assets;
    EXPECT_EQ(assets.entry("/device/23.webp").stream, assets.entry("/device/24.webp").stream);
    // One less than the entries: the fixture's 15 files need 14 streams, as the two .webp files
    // are its only duplicates.
    EXPECT_EQ(assets.table().streams.size(), assets.table().entries.size() - 1);

    const auto first = assets.provider().get("/device/23.webp");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, test::fixture_file("device/23.webp"));
    EXPECT_EQ(assets.provider().get("/device/24.webp"), first);
}

TEST(AssetTable, EveryStreamDecodesToItsFile) {
    const test::FolderAssets assets;
    for (const auto& entry : assets.table().entries) {
        EXPECT_EQ(assets.provider().get(entry.key), test::fixture_file(entry.key.substr(1))) << entry.key;
    }
}

// Decoding must fail as a whole and not return a partial file. The trailing byte case shows that a
// complete stream is refused too if input is left over.
TEST(AssetTable, DamagedStreamsDecodeToNothing) {
    struct Damage {
        std::string_view name;
        // A plain function pointer suffices because the lambdas capture nothing. The stream is
        // passed by value, so the damage is done to a copy.
        std::vector<std::uint8_t> (*apply)(std::vector<std::uint8_t> stream);
    };
    const Damage damages[] = {
        {"cut short", [](auto stream) { return decltype(stream)(stream.begin(), stream.begin() + stream.size() / 2); }},
        {"trailing byte", [](auto stream) { return stream.push_back(0), stream; }},
        {"empty", [](auto) { return std::vector<std::uint8_t>{}; }},
        {"not a stream", [](auto) { return std::vector<std::uint8_t>(32, 0xff); }},
    };
    for (const auto& damage : damages) {
        // Built anew in each round, so one kind of damage cannot hide the effect of the next.
        test::FolderAssets assets;
        assets.replace_stream_of("/assets/index-abc12345.js",
                                 damage.apply(assets.table().streams[assets.entry("/assets/index-abc12345.js").stream]));
        EXPECT_FALSE(assets.provider().get("/assets/index-abc12345.js")) << damage.name;
        // The damage stays with its own key; other entries still decode.
        EXPECT_TRUE(assets.provider().get("/index.html")) << damage.name;
    }
}

TEST(AssetTable, ScriptFilesGetContentSecurityHashes) {
    const test::FolderAssets assets;
    // In key order; standard Base64 of the SHA-256 digest of each script's bytes.
    EXPECT_EQ(assets.table().script_hashes,
              (std::vector<std::string>{"'sha256-oIKGvyVtvbf6RzwZcV4/PI5PkXNxwDd59HabVhQPSkk='",
                                        "'sha256-H/q8iuvv+DnqcPJKX2gTSorTzQBJwCzYw5R74tjBoC0='"}));
    for (const auto& hash : assets.provider().script_hashes()) {
        EXPECT_EQ(hash.kind, PolicyHash::Kind::Script);
        // Two quotes, the seven characters of "sha256-" and 44 Base64 characters for a 32-byte
        // digest make 53.
        EXPECT_EQ(hash.text.size(), 53u);
    }
}

TEST(AssetTable, UnreadableFolderIsRefusedClearly) {
    const auto missing = std::filesystem::path(::testing::TempDir()) / "assets_no_such_folder";
    // Calls the builder directly, as FolderAssets would turn the error into an exception.
    const auto built = assetgen::build_asset_table(missing);
    ASSERT_FALSE(built);
    EXPECT_NE(built.error().find("cannot read the front end folder"), std::string::npos) << built.error();
    EXPECT_NE(built.error().find(missing.string()), std::string::npos) << built.error();
}

TEST(PerfectHash, PlacesManyKeysOnDistinctSlotsReproducibly) {
    std::vector<std::string> keys;
    // The keys run from "/device/0.webp" to "/device/999.webp" without repeats, which the search
    // requires.
    for (int i = 0; i < 1000; ++i) keys.push_back("/device/" + std::to_string(i) + ".webp");
    const auto first = assetgen::find_perfect_hash(keys);
    ASSERT_TRUE(first) << first.error();
    const auto& hash = first.value();

    // 1000 keys over 200 pairs, so five keys share a pair on average.
    EXPECT_EQ(hash.displacements.size(), 200u);
    // A set drops repeats, so an equal size means no two keys share a slot.
    EXPECT_EQ(std::set<std::size_t>(hash.slots.begin(), hash.slots.end()).size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const AssetKeyHash key_hash = hash_asset_key(keys[i], hash.hash_key);
        // Retraces the placement from the published parts alone: the bucket modulo 200 picks the
        // pair, and the pair moves the hash to a slot below 1000. It must match what the search
        // recorded.
        const Displacement pair = hash.displacements[key_hash.bucket % hash.displacements.size()];
        ASSERT_EQ(displaced_slot(key_hash, pair, keys.size()), hash.slots[i]) << keys[i];
    }

    const auto second = assetgen::find_perfect_hash(keys);
    ASSERT_TRUE(second);
    // The search must not depend on chance, or the table embedded by the build would differ from
    // one built at run time.
    EXPECT_EQ(second.value().hash_key, hash.hash_key);
    EXPECT_EQ(second.value().slots, hash.slots);
}

TEST(PerfectHash, RepeatedKeysAreRefused) {
    // Equal keys hash alike under every hash key, so no choice could separate the two "/a".
    const std::vector<std::string> keys = {"/a", "/b", "/a"};
    EXPECT_FALSE(assetgen::find_perfect_hash(keys));
}

// The reference vectors of SipHash-2-4 (key 00..0f) check the shared SipHash code that the
// table's SipHash-1-3 runs on.
TEST(AssetKeyHash, SipHashMatchesTheReferenceVectors) {
    std::string message;
    // The bytes 00 to 0e; appending them one by one keeps the leading zero, which a string literal
    // would end at.
    for (char c = 0; c < 15; ++c) message += c;
    // The key bytes 00 to 0f read as two little-endian words, so the lowest byte of `k0` is 00.
    constexpr std::uint64_t k0 = 0x0706050403020100ULL;
    constexpr std::uint64_t k1 = 0x0f0e0d0c0b0a0908ULL;
    EXPECT_EQ((siphash<2, 4>("", k0, k1)), 0x726fdb47dd0e0e31ULL);
    EXPECT_EQ((siphash<2, 4>(message, k0, k1)), 0xa129ca6149be45e5ULL);
    // Lengths 0, 15 and 8 cover no input, one full word with the longest possible tail of seven
    // bytes, and one full word with no tail.
    EXPECT_EQ((siphash<2, 4>(std::string_view(message.data(), 8), k0, k1)), 0x93f5f5799a932462ULL);
}

}  // namespace
}  // namespace zelvoft
