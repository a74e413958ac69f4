// zelvoft-export-declarations FOLDER: writes the declarations the back end shares with the
// front end into FOLDER, one file per type.
#include <cstdio>

#include "protocol/types/declaration_files.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const auto written = zelvoft::declared::write_declaration_files(argv[1]);
    if (!written) {
        std::fprintf(stderr, "%s\n", written.error().c_str());
        return 1;
    }
    std::printf("%zu declarations written to %s\n", written.value(), argv[1]);
    return 0;
}
