#pragma once
// The asset fixture folder, and an asset provider built from a folder at run time the way the
// build embeds the front end, so tests can also damage its streams.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets/asset_provider.hpp"
#include "shell/assets/generator/asset_table_builder.hpp"

namespace zelvoft::test {

inline std::filesystem::path asset_fixture_folder() {
    return std::filesystem::path(ZELVOFT_TEST_DATA_DIR) / "assets_fixture";
}

inline std::vector<std::uint8_t> fixture_file(std::string_view relative_path) {
    std::ifstream in(asset_fixture_folder() / relative_path, std::ios::binary);
    if (!in) throw std::runtime_error("missing fixture file " + std::string(relative_path));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FolderAssets {
public:
    explicit FolderAssets(const std::filesystem::path& folder = asset_fixture_folder()) {
        auto built = assetgen::build_asset_table(folder);
        if (!built) throw std::runtime_error(built.error());
        table_ = std::move(built.value());
        refresh();
    }
    FolderAssets(const FolderAssets&) = delete;
    FolderAssets& operator=(const FolderAssets&) = delete;

    const AssetProvider& provider() const { return *provider_; }
    const assetgen::BuiltAssetTable& table() const { return table_; }

    const assetgen::BuiltEntry& entry(std::string_view key) const {
        for (const auto& entry : table_.entries) {
            if (entry.key == key) return entry;
        }
        throw std::runtime_error("no entry " + std::string(key));
    }

    // Replaces the stream behind a key (and behind every key that shares it).
    void replace_stream_of(std::string_view key, std::vector<std::uint8_t> stream) {
        table_.streams[entry(key).stream] = std::move(stream);
        refresh();
    }

    // Cuts the key's stream in half, which no decoder can finish.
    void truncate_stream_of(std::string_view key) {
        auto stream = table_.streams[entry(key).stream];
        stream.resize(stream.size() / 2);
        replace_stream_of(key, std::move(stream));
    }

private:
    void refresh() {
        entries_.clear();
        for (const auto& entry : table_.entries) entries_.push_back({entry.key, table_.streams[entry.stream]});
        script_hashes_.clear();
        for (const auto& text : table_.script_hashes) script_hashes_.push_back({PolicyHash::Kind::Script, text});
        provider_.emplace(AssetTable{table_.hash_key, table_.displacements, entries_}, script_hashes_);
    }

    assetgen::BuiltAssetTable table_;
    std::vector<AssetEntry> entries_;
    std::vector<PolicyHash> script_hashes_;
    std::optional<AssetProvider> provider_;
};

}  // namespace zelvoft::test
