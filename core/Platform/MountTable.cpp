/*
 * Loads the kernel's mount table as text and extracts the mount point from each line.
 * mountPoints() reads up to a size limit, trims the text to complete lines and passes it to
 * parseMountInfo(), which picks the fifth field and decodes its escapes. No state is kept between
 * calls, so each call sees the table afresh.
 */
#include "Platform/MountTable.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quillmar::Platform {
namespace {

// 64 MiB. The limit is tested after appending, so the text can exceed it by up to one chunk.
constexpr size_t maxTableBytes = 64u << 20;

// The kernel writes space, tab, newline and backslash in paths as \ooo.
std::string decodeOctalEscapes(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
        // All three digits must lie inside the field; otherwise the backslash is copied as it
        // stands. "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space.
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) && isOctal(field[i + 3])) {
            const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            // Three octal digits reach 511 ("\777"), which does not fit a byte; such a sequence
            // stays literal.
            if (value <= 0xFF) {
                out.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

}  // namespace

std::vector<std::string> parseMountInfo(std::string_view text) {
    std::vector<std::string> points;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Fields: mount id, parent id, major:minor, root, mount point, ...
        std::string_view field;
        // Each round cuts one field off the front, so "36 35 98:0 / /mnt rw" leaves "/mnt" after
        // the fifth.
        for (int index = 0; index <= 4; ++index) {
            const size_t start = line.find_first_not_of(' ');
            if (start == std::string_view::npos) {
                field = {};
                break;
            }
            line.remove_prefix(start);
            const size_t stop = line.find(' ');
            field = line.substr(0, stop);
            line = stop == std::string_view::npos ? std::string_view{} : line.substr(stop);
            // A line that ends before the fifth field must not pass off an earlier one as the
            // mount point; the empty field makes it skipped.
            if (index < 4 && line.empty()) {
                field = {};
                break;
            }
        }
        if (!field.empty()) points.push_back(decodeOctalEscapes(field));
    }
    return points;
}

std::vector<std::string> mountPoints() {
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return {};
    std::string text;
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // A read error ends the loop just like the end of the file, and the complete lines read so
        // far are still used.
        if (n <= 0) break;
        text.append(chunk, static_cast<size_t>(n));
        if (text.size() > maxTableBytes) break;
    }
    ::close(fd);
    // A cut-off last line would name a wrong path: keep complete lines only.
    const size_t lastNewline = text.rfind('\n');
    text.resize(lastNewline == std::string::npos ? 0 : lastNewline + 1);
    return parseMountInfo(text);
}

}  // namespace quillmar::Platform
