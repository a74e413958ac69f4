// Page requests for the embedded front end: any target a page or another program can ask for,
// looked up in a table built from the test fixture the way the build embeds the front end.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "shell/assets/asset_protocol.hpp"
#include "shell/assets/generator/asset_table_builder.hpp"

namespace {

using namespace zelvoft;

class FixtureAssets {
public:
    FixtureAssets() {
        auto built = assetgen::build_asset_table(ZELVOFT_ASSET_FIXTURE_DIR);
        if (!built) throw std::runtime_error(built.error());
        table_ = std::move(built.value());
        for (const auto& entry : table_.entries) entries_.push_back({entry.key, table_.streams[entry.stream]});
        provider_ = std::make_unique<AssetProvider>(AssetTable{table_.hash_key, table_.displacements, entries_},
                                                    std::span<const PolicyHash>());
    }
    const AssetProvider& provider() const { return *provider_; }

private:
    assetgen::BuiltAssetTable table_;
    std::vector<AssetEntry> entries_;
    std::unique_ptr<AssetProvider> provider_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const FixtureAssets assets;
    const std::string_view target(reinterpret_cast<const char*>(data), size);
    const auto answer = serve_asset(assets.provider(), target, "http://127.0.0.1:4321");
    if (answer.status < 100 || answer.status > 599) __builtin_trap();
    return 0;
}
