#pragma once
// Opening a file that the scopes allow, so that the file used is the file checked. The path is
// checked before the open, but a link at its end that points nowhere yet (the check cannot
// resolve it) or a folder swapped for a link in between would lead the open elsewhere. So the
// open never follows a link at the last component, and the file actually opened is checked
// again by the path the system reports for it, before a single byte is read or written.
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "base/result.hpp"

namespace zelvoft::plugins {

enum class FileUse { Read, Replace, Append };

// An open file that closes itself.
class ScopedFile {
public:
    explicit ScopedFile(int fd) : fd_(fd) {}
    ScopedFile(ScopedFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    ScopedFile& operator=(ScopedFile&&) = delete;
    ~ScopedFile();

    int descriptor() const { return fd_; }

    Result<std::string> read_all() const;
    Result<void> write_all(const std::string& bytes) const;

private:
    int fd_;
};

// Whether a normalised path may be used.
using PathAllowed = std::function<bool(const std::filesystem::path&)>;

// Opens a regular file at a normalised path; for Replace and Append it is created when
// missing, and Replace empties it only once the opened file has passed the check.
Result<ScopedFile> open_scoped_file(const std::filesystem::path& normalised, FileUse use, const PathAllowed& allowed);

}  // namespace zelvoft::plugins
