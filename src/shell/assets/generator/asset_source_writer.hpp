#pragma once
// Writes the asset table as the C++ source that defines embedded_assets().
#include <filesystem>

#include "shell/assets/generator/asset_table_builder.hpp"
#include "base/result.hpp"

namespace zelvoft::assetgen {

// The streams go into a file beside the source (its name with ".bin" appended) that the
// assembler includes whole: a source that spelled out megabytes as numbers would take minutes
// to compile. The source names the blob by its absolute path and carries the blob's digest, so
// that a changed blob also changes the source and gets it compiled again.
Result<void> write_asset_source(const BuiltAssetTable& table, const std::filesystem::path& source_path);

}  // namespace zelvoft::assetgen
