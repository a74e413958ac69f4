/*
 * Builds the table in one pass over the sorted files, then one over their keys. The first pass
 * reads each file, hashes scripts and compresses content not met before; the second finds the
 * perfect hash and moves each key to its slot. File list, stream indices, keys and slots share one
 * index, so their order must not change in between. The first failure ends the build with its
 * message.
 */
#include "shell/assets/generator/asset_table_builder.hpp"

#include <brotli/encode.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "shell/assets/generator/perfect_hash.hpp"
#include "shell/assets/generator/sha256.hpp"

namespace zelvoft::assetgen {
namespace {

namespace fs = std::filesystem;

struct SourceFile {
    std::string key;
    fs::path path;
};

std::string describe(const fs::path& path, const std::error_code& error) {
    return path.string() + ": " + error.message();
}

Result<std::vector<SourceFile>> list_files(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        return fail("cannot read the front end folder " +
                    (error ? describe(folder, error) : folder.string() + ": not a folder"));
    }
    std::vector<SourceFile> files;
    // A failed step turns the iterator into the end iterator and leaves the loop, so the error has
    // to be checked afterwards or a partial list would pass as complete.
    for (fs::recursive_directory_iterator walk(folder, error), end; !error && walk != end; walk.increment(error)) {
        std::error_code unreadable_entry;  // a dangling link, say: not a file, so not an asset
        if (!walk->is_regular_file(unreadable_entry)) continue;
        // generic_string() gives "/" on every platform, so "js/app.js" below the folder becomes
        // "/js/app.js".
        files.push_back({"/" + walk->path().lexically_relative(folder).generic_string(), walk->path()});
    }
    if (error) return fail("cannot read the front end folder " + describe(folder, error));
    // Directory order is unspecified; streams, script hashes and the hash search all follow this
    // order.
    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.key < b.key; });
    return files;
}

Result<std::vector<std::uint8_t>> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // The file was opened at its end, so the position is its size; -1 stands for a failed open or
    // tellg.
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size < 0) return fail("cannot read " + path.string());
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    // A file that shrank after the size was taken gives a short read, which sets the fail state.
    if (!in) return fail("cannot read " + path.string());
    return bytes;
}

// Highest quality: the build pays once, the executable stays small.
Result<std::vector<std::uint8_t>> compress(const std::vector<std::uint8_t>& bytes, const fs::path& path) {
    std::vector<std::uint8_t> stream(BrotliEncoderMaxCompressedSize(bytes.size()));
    std::size_t stream_size = stream.size();
    // The size bound is 0 when it would overflow, so an empty buffer means the input is too large.
    if (stream.empty() ||
        !BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                               bytes.data(), &stream_size, stream.data())) {
        return fail("cannot compress " + path.string());
    }
    // stream_size went in as the capacity and came back as the length written.
    stream.resize(stream_size);
    return stream;
}

bool is_script(const std::string& key) { return key.ends_with(".js") || key.ends_with(".mjs"); }

}  // namespace

Result<BuiltAssetTable> build_asset_table(const fs::path& folder) {
    auto files = list_files(folder);
    if (!files) return fail(files.error());

    BuiltAssetTable table;
    std::vector<std::size_t> stream_of_file;
    std::map<std::vector<std::uint8_t>, std::size_t> stream_of_content;  // identical files share one stream
    for (const auto& file : files.value()) {
        auto bytes = read_file(file.path);
        if (!bytes) return fail(bytes.error());
        // Hashes the raw bytes, which are also what the provider hands out after decoding. It must
        // run before the bytes are moved into the map below.
        if (is_script(file.key)) table.script_hashes.push_back(policy_hash_text(sha256(bytes.value())));

        // Looks up the full content, so only truly equal files share. If the first and third of
        // three files are equal, stream_of_file becomes 0, 1, 0 and two streams are stored.
        auto known = stream_of_content.find(bytes.value());
        if (known == stream_of_content.end()) {
            auto stream = compress(bytes.value(), file.path);
            if (!stream) return fail(stream.error());
            table.streams.push_back(std::move(stream.value()));
            known = stream_of_content.emplace(std::move(bytes.value()), table.streams.size() - 1).first;
        }
        stream_of_file.push_back(known->second);
    }

    std::vector<std::string> keys;
    for (const auto& file : files.value()) keys.push_back(file.key);
    auto hash = find_perfect_hash(keys);
    if (!hash) return fail(hash.error());

    table.hash_key = hash.value().hash_key;
    table.displacements = std::move(hash.value().displacements);
    table.entries.resize(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // The slots are distinct and as many as the keys, so each entry is filled exactly once.
        // With slots 2, 0, 1 the first key goes to entries[2].
        table.entries[hash.value().slots[i]] = {std::move(keys[i]), stream_of_file[i]};
    }
    return table;
}

}  // namespace zelvoft::assetgen
