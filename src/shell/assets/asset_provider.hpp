#pragma once
// The embedded front end: every file of the front end's build, keyed by "/" + its path and
// stored as a Brotli stream, found by a perfect hash. The build generates the data.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/assets/asset_key_hash.hpp"

namespace zelvoft {

struct PolicyHash {
    enum class Kind { Script, Style };
    Kind kind;
    std::string_view text;  // "'sha256-<base64>'"
};

struct AssetEntry {
    std::string_view key;
    std::span<const std::uint8_t> stored;  // one Brotli stream
};

// A perfect-hash map from key text to stored bytes: one hash, one displacement pair, one
// comparison. Entries stand in slot order; a table without displacement pairs holds nothing.
struct AssetTable {
    std::uint64_t hash_key = 0;
    std::span<const Displacement> displacements;
    std::span<const AssetEntry> entries;

    const AssetEntry* find(std::string_view key) const;
};

class AssetProvider {
public:
    AssetProvider(AssetTable table, std::span<const PolicyHash> script_hashes);

    // The decoded bytes of an asset, or nothing when the key is absent or its stream is damaged.
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
    std::span<const PolicyHash> script_hashes() const { return script_hashes_; }
    const AssetTable& table() const { return table_; }

private:
    AssetTable table_;
    std::span<const PolicyHash> script_hashes_;
};

// The provider that the build placed in the executable.
const AssetProvider& embedded_assets();

}  // namespace zelvoft
