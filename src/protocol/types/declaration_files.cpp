/*
 * Walks the registered declarations from the head of the list and turns each into one file,
 * stopping at the first failure, so files written before it stay in the folder.
 */
#include "protocol/types/declaration_files.hpp"

#include <fmt/format.h>

#include <fstream>
#include <system_error>

#include "protocol/types/declaration_registry.hpp"

namespace zelvoft::declared {

Result<std::size_t> write_declaration_files(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return Failure{fmt::format("Cannot create {}: {}", folder.string(), error.message())};
    std::size_t written = 0;
    for (const DeclarationNode* node = registered_declarations(); node != nullptr; node = node->next) {
        const auto path = folder / (std::string(node->entry->name) + ".ts");
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << node->entry->export_text() << '\n';
        file.close();
        // One check covers opening, writing and closing, because a failure in any of them leaves
        // the stream in a failed state.
        if (!file) return Failure{fmt::format("Cannot write {}", path.string())};
        ++written;
    }
    return written;
}

}  // namespace zelvoft::declared
