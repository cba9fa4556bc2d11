/*
 * Wraps realpath and readlink so that a failure of either comes back as an absent value.
 */
#include "Platform/ResolvedPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace quillmar::Platform {

std::optional<std::string> resolvedPath(const std::string& path) {
    // Given a null buffer, realpath allocates the result with malloc, so it is released with free.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

std::optional<std::string> linkTarget(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return std::nullopt;
    // The size lstat gives may be stale, or 0 on some file systems: grow until the whole fits.
    std::string target(static_cast<size_t>(status.st_size) + 64, '\0');
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) return std::nullopt;
        // readlink cuts silently and adds no NUL, so a full buffer may hold a cut target: with 64
        // bytes, a 64-character target doubles the buffer to 128 and is read again.
        if (static_cast<size_t>(length) < target.size()) {
            target.resize(static_cast<size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

}  // namespace quillmar::Platform
