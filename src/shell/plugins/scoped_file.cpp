#include "shell/plugins/scoped_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace zelvoft::plugins {
namespace fs = std::filesystem;
namespace {

Failure failure(const fs::path& path, int code) {
    return fail(fmt::format("failed to access {}: {}", path.string(), std::strerror(code)));
}

int open_flags(FileUse use) {
    // Non-blocking, so that a named pipe cannot hold the call before the check refuses it.
    const int common = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    switch (use) {
        case FileUse::Read: return common | O_RDONLY;
        case FileUse::Replace: return common | O_WRONLY | O_CREAT;
        case FileUse::Append: return common | O_WRONLY | O_CREAT | O_APPEND;
    }
    return common | O_RDONLY;
}

// The path of what the descriptor refers to, as the system resolved it at the open.
Result<fs::path> opened_path(int fd) {
    std::error_code error;
    auto path = fs::read_symlink(fmt::format("/proc/self/fd/{}", fd), error);
    if (error) return fail(error.message());
    return path;
}

}  // namespace

ScopedFile::~ScopedFile() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::string> ScopedFile::read_all() const {
    std::string bytes;
    std::array<char, 64 * 1024> chunk;
    for (;;) {
        const ssize_t count = ::read(fd_, chunk.data(), chunk.size());
        if (count == 0) return bytes;
        if (count < 0) {
            if (errno == EINTR) continue;
            return fail(std::strerror(errno));
        }
        bytes.append(chunk.data(), static_cast<std::size_t>(count));
    }
}

Result<void> ScopedFile::write_all(const std::string& bytes) const {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd_, bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            return fail(std::strerror(errno));
        }
        written += static_cast<std::size_t>(count);
    }
    return {};
}

Result<ScopedFile> open_scoped_file(const fs::path& normalised, FileUse use, const PathAllowed& allowed) {
    // O_NOFOLLOW refuses a link as the last component (ELOOP): the normalised path has every
    // link of its existing part resolved already, so a link here is one the check could not see
    // through.
    ScopedFile file(::open(normalised.c_str(), open_flags(use), 0666));
    const int fd = file.descriptor();
    if (fd < 0) return failure(normalised, errno);
    struct stat status {};
    if (::fstat(fd, &status) != 0) return failure(normalised, errno);
    if (S_ISDIR(status.st_mode)) return fail(fmt::format("failed to access {}: it is a folder", normalised.string()));
    if (!S_ISREG(status.st_mode)) {
        return fail(fmt::format("failed to access {}: it is not a regular file", normalised.string()));
    }
    const auto actual = opened_path(fd);
    if (!actual || !allowed(actual.value())) return fail(fmt::format("forbidden path: {}", normalised.string()));
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return failure(normalised, errno);
    if (use == FileUse::Replace && ::ftruncate(fd, 0) != 0) return failure(normalised, errno);
    return file;
}

}  // namespace zelvoft::plugins
