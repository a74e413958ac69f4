#include "shell/assets/generator/perfect_hash.hpp"

#include <algorithm>
#include <numeric>
#include <optional>
#include <set>
#include <string_view>

namespace zelvoft::assetgen {
namespace {

// About five keys share a pair: few pairs to store, and buckets still small enough to place.
constexpr std::size_t kKeysPerBucket = 5;
constexpr int kHashKeyAttempts = 1000;

// The candidate hash keys: a fixed SplitMix64 sequence, so that the output is reproducible.
std::uint64_t next_hash_key(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Places the buckets, largest first, each with the first pair under which all its keys land
// on free slots; nothing when some bucket fits nowhere under this hash key.
std::optional<PerfectHash> place_keys(std::span<const std::string> keys, std::uint64_t hash_key) {
    const std::size_t slot_count = keys.size();
    const std::size_t bucket_count = (slot_count + kKeysPerBucket - 1) / kKeysPerBucket;

    std::vector<AssetKeyHash> hashes;
    std::vector<std::vector<std::size_t>> buckets(bucket_count);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        hashes.push_back(hash_asset_key(keys[i], hash_key));
        buckets[hashes.back().bucket % bucket_count].push_back(i);
    }
    std::vector<std::size_t> order(bucket_count);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

    PerfectHash result{hash_key, std::vector<Displacement>(bucket_count, Displacement{0, 0}),
                       std::vector<std::size_t>(slot_count)};
    std::vector<bool> taken(slot_count, false);
    std::vector<std::size_t> trial;
    auto fits = [&](const std::vector<std::size_t>& bucket, Displacement pair) {
        trial.clear();
        for (const std::size_t key : bucket) {
            const std::size_t slot = displaced_slot(hashes[key], pair, slot_count);
            if (taken[slot] || std::find(trial.begin(), trial.end(), slot) != trial.end()) return false;
            trial.push_back(slot);
        }
        return true;
    };
    auto place = [&](const std::vector<std::size_t>& bucket) -> std::optional<Displacement> {
        for (std::uint32_t multiplier = 0; multiplier < slot_count; ++multiplier) {
            for (std::uint32_t addend = 0; addend < slot_count; ++addend) {
                if (fits(bucket, {multiplier, addend})) return Displacement{multiplier, addend};
            }
        }
        return std::nullopt;
    };

    for (const std::size_t b : order) {
        if (buckets[b].empty()) break;  // the rest are empty too
        const auto pair = place(buckets[b]);
        if (!pair) return std::nullopt;
        result.displacements[b] = *pair;
        for (std::size_t i = 0; i < buckets[b].size(); ++i) {
            taken[trial[i]] = true;
            result.slots[buckets[b][i]] = trial[i];
        }
    }
    return result;
}

}  // namespace

Result<PerfectHash> find_perfect_hash(std::span<const std::string> keys) {
    std::uint64_t state = 0;
    if (keys.empty()) return PerfectHash{next_hash_key(state), {}, {}};
    if (std::set<std::string_view>(keys.begin(), keys.end()).size() != keys.size()) {
        return fail("the asset keys repeat a key");
    }
    for (int attempt = 0; attempt < kHashKeyAttempts; ++attempt) {
        if (auto placed = place_keys(keys, next_hash_key(state))) return std::move(*placed);
    }
    return fail("no perfect hash found for " + std::to_string(keys.size()) + " keys");
}

}  // namespace zelvoft::assetgen
