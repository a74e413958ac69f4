#include "shell/assets/asset_provider.hpp"

namespace zelvoft {

const AssetEntry* AssetTable::find(std::string_view key) const {
    if (displacements.empty() || entries.empty()) return nullptr;
    const AssetKeyHash hash = hash_asset_key(key, hash_key);
    const Displacement pair = displacements[hash.bucket % displacements.size()];
    const AssetEntry& entry = entries[displaced_slot(hash, pair, entries.size())];
    // Every text lands on some slot; only the comparison tells a key from a stranger.
    return entry.key == key ? &entry : nullptr;
}

}  // namespace zelvoft
