#pragma once
// Finds the hash key and displacement pairs that send every key of the asset table to a slot of
// its own ("hash and displace").
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "shell/assets/asset_key_hash.hpp"
#include "base/result.hpp"

namespace zelvoft::assetgen {

struct PerfectHash {
    std::uint64_t hash_key = 0;
    std::vector<Displacement> displacements;  // none for no keys
    std::vector<std::size_t> slots;           // the slot of each key, in the order of the keys
};

// Deterministic: the same keys always give the same hash key and pairs. Fails on repeated keys.
Result<PerfectHash> find_perfect_hash(std::span<const std::string> keys);

}  // namespace zelvoft::assetgen
