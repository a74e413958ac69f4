#pragma once
// Turns the front end's build output folder into the data of the embedded asset table: keys,
// Brotli streams, the perfect hash and the scripts' content-security hashes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/assets/asset_key_hash.hpp"
#include "base/result.hpp"

namespace zelvoft::assetgen {

struct BuiltEntry {
    std::string key;     // "/" + the file's path below the folder
    std::size_t stream;  // index into BuiltAssetTable::streams
};

struct BuiltAssetTable {
    std::uint64_t hash_key = 0;
    std::vector<Displacement> displacements;
    std::vector<BuiltEntry> entries;                 // in slot order
    std::vector<std::vector<std::uint8_t>> streams;  // one per distinct file content
    std::vector<std::string> script_hashes;          // "'sha256-<base64>'", one per script, in key order
};

// Every regular file below the folder, in sorted order so the result is reproducible.
Result<BuiltAssetTable> build_asset_table(const std::filesystem::path& folder);

}  // namespace zelvoft::assetgen
