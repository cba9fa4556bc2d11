/*
 * Answers the access question in two unconnected ways: one function tries to open known files
 * below a home folder, the other is a constant that touches no file.
 */
#include "Platform/FullDiskAccess.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>

#include "Paths.h"

namespace quillmar::app::FullDiskAccess {

bool probe(const std::string& home) {
    static constexpr std::array<const char*, 3> protectedFiles{
        "Library/Safari/Bookmarks.plist", "Library/Containers/com.apple.stocks",
        "Library/Application Support/com.apple.TCC/TCC.db"};
    for (const char* relative : protectedFiles) {
        const std::string path = Paths::join(home, relative);
        if (!Paths::exists(path)) continue;
        // O_NONBLOCK keeps the open from waiting should the path be a FIFO; nothing is read, the
        // descriptor itself is the proof.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) return false;
        ::close(fd);
        return true;
    }
    return false;
}

bool granted() { return true; }

}  // namespace quillmar::app::FullDiskAccess
