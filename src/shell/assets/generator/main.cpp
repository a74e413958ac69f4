// zelvoft-assetgen <front end build folder> <output .cpp>: embeds the front end's build output
// into the executable as its asset table.
#include <cstdio>
#include <exception>

#include "shell/assets/generator/asset_source_writer.hpp"
#include "shell/assets/generator/asset_table_builder.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zelvoft-assetgen <front end build folder> <output .cpp>\n");
        return 2;
    }
    try {
        auto table = zelvoft::assetgen::build_asset_table(argv[1]);
        if (!table) {
            std::fprintf(stderr, "zelvoft-assetgen: %s\n", table.error().c_str());
            return 1;
        }
        if (auto written = zelvoft::assetgen::write_asset_source(table.value(), argv[2]); !written) {
            std::fprintf(stderr, "zelvoft-assetgen: %s\n", written.error().c_str());
            return 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zelvoft-assetgen: %s\n", error.what());
        return 1;
    }
    return 0;
}
