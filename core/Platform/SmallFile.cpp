#include "Platform/SmallFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace quillmar::Platform {

std::optional<std::string> readSmallFile(const std::string& path, size_t maxBytes) {
    if (path.empty()) return std::nullopt;
    // O_NONBLOCK: opening a FIFO must not wait for a writer. O_NOCTTY: a terminal device never
    // becomes our controlling terminal. Both are harmless for the regular files we accept.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> result;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) <= maxBytes) {
        std::string contents;
        contents.resize(static_cast<size_t>(info.st_size));
        size_t filled = 0;
        bool ok = true;
        // Read until end of file; a file that grew past the cap since fstat is refused as well.
        while (true) {
            if (filled == contents.size()) {
                if (contents.size() > maxBytes) {
                    ok = false;
                    break;
                }
                contents.resize(std::min(maxBytes + 1, std::max<size_t>(contents.size() * 2, 4096)));
            }
            const ssize_t got = read(fd, contents.data() + filled, contents.size() - filled);
            if (got < 0) {
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            if (got == 0) break;
            filled += static_cast<size_t>(got);
        }
        if (ok && filled <= maxBytes) {
            contents.resize(filled);
            result = std::move(contents);
        }
    }
    close(fd);
    return result;
}

}  // namespace quillmar::Platform
