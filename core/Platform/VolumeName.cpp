/*
 * Turns a path into a name to show for its volume. The kernel is asked which mount and device hold
 * the path, the mount table is read, and findMount picks the matching entry. labelOf then looks
 * for a by-label link that leads to the entry's device, and the mount point stands in when no link
 * does. Both the table and the links carry escaped bytes, in octal and in hex, so each has a
 * decoder of its own. Nothing is kept between calls.
 */
#include "Platform/VolumeName.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <charconv>
#include <vector>

#include "Platform/ResolvedPath.h"
#include "Platform/SmallFile.h"
#include "Platform/SystemRoot.h"
#include "Text.h"

namespace quillmar::Platform::VolumeName {
namespace {

// The mount table writes space, tab, newline and backslash in paths as three octal digits.
std::string decodedMountText(std::string_view text) {
    // Four characters become one byte: "\040" is octal for 32, a space, so "/mnt/My\040Disk" gives
    // "/mnt/My Disk".
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // More than three characters left means the backslash has three after it, so the parse
        // below stays inside the text.
        if (text[i] == '\\' && text.size() - i > 3) {
            const std::string_view digits = text.substr(i + 1, 3);
            unsigned value = 0;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + 3, value, 8);
            // from_chars stops at the first character that is not octal, hence the check on end.
            // Three octal digits reach 511, hence the check on value. A sequence that fails either
            // is copied as it stands.
            if (error == std::errc() && end == digits.data() + 3 && value < 256) {
                decoded.push_back(static_cast<char>(value));
                // Steps over the digits; the loop's own increment steps over the backslash.
                i += 3;
                continue;
            }
        }
        decoded.push_back(text[i]);
    }
    return decoded;
}

// On failure the caller's value is left as it was.
template <class Number>
bool parse(std::string_view text, Number& value) {
    const auto parsed = Text::wholeNumber<Number>(text);
    if (parsed) value = *parsed;
    return parsed.has_value();
}

// A prefix counts only up to a whole path component: "/home" holds "/home/ann" but not
// "/homework". The root is handled apart because its name already ends in the slash that the
// general test looks for after the prefix.
bool lies(const std::string& path, const std::string& mountPoint) {
    if (mountPoint == "/") return !path.empty() && path.front() == '/';
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

// The label of the file system mounted from `mount`: the by-label entry that leads to the same
// device node, by device number or, for file systems that report a device number of their own
// (btrfs), by the node's path.
std::optional<std::string> labelOf(const Mount& mount) {
    const std::string folder = SystemRoot::path(SystemRoot::Location::labelLinks);
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return std::nullopt;
    // Only a source that is a path can be compared by node; names such as "tmpfs" leave this
    // absent.
    const std::optional<std::string> sourceNode =
        !mount.source.empty() && mount.source.front() == '/' ? resolvedPath(SystemRoot::path(mount.source)) : std::nullopt;
    std::optional<std::string> label;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string link = folder + "/" + std::string(name);
        // stat follows the link, so node describes the device it leads to. A dangling link is
        // passed over.
        struct stat node {};
        if (::stat(link.c_str(), &node) != 0) continue;
        const bool sameDevice = S_ISBLK(node.st_mode) && major(node.st_rdev) == mount.major &&
                                minor(node.st_rdev) == mount.minor;
        // sourceNode is tested first because two absent paths would compare equal and match a
        // wrong label.
        const bool sameNode = sourceNode && resolvedPath(link) == sourceNode;
        if (sameDevice || sameNode) {
            std::string decoded = decodedLabel(name);
            if (!decoded.empty()) {
                label = std::move(decoded);
                // Leaves the loop instead of returning, so that the listing is closed below.
                break;
            }
        }
    }
    ::closedir(listing);
    return label;
}

}  // namespace

// For example "My\x20Disk" becomes "My Disk". Two hex digits cannot exceed 255, so no range check
// is needed, and an incomplete or malformed sequence is kept literally.
std::string decodedLabel(std::string_view name) {
    std::string decoded;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && name.size() - i >= 4 && name[i + 1] == 'x') {
            unsigned value = 0;
            const std::string_view digits = name.substr(i + 2, 2);
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + 2, value, 16);
            if (error == std::errc() && end == digits.data() + 2) {
                decoded.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        decoded.push_back(name[i]);
    }
    return decoded;
}

// A known mount id decides alone, and path and device are then ignored. Without one, the device
// must match and the deepest mount point above the path wins.
std::optional<Mount> findMount(std::string_view mountTable, const std::string& path,
                               std::optional<unsigned long long> mountId, unsigned major, unsigned minor) {
    std::optional<Mount> best;
    for (const std::string_view line : Text::pieces(mountTable, '\n')) {
        // "ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS"
        const std::vector<std::string_view> fields = Text::pieces(line, ' ');
        if (fields.size() < 7) continue;
        // The number of optional fields varies, so the "-" is searched for. In "36 25 8:1 / /home
        // rw shared:1 - ext4 /dev/sda1 rw" it is field 7, which puts the source at field 9.
        size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-") ++separator;
        // Rejects a line without a separator as well as one that ends before its source.
        if (separator + 2 >= fields.size()) continue;
        unsigned long long id = 0;
        const size_t colon = fields[2].find(':');
        Mount mount;
        if (!parse(fields[0], id) || colon == std::string_view::npos || !parse(fields[2].substr(0, colon), mount.major) ||
            !parse(fields[2].substr(colon + 1), mount.minor))
            continue;
        // Decoding comes after the split, as a decoded space would otherwise look like a column
        // break.
        mount.mountPoint = decodedMountText(fields[4]);
        mount.source = decodedMountText(fields[separator + 2]);
        if (mountId) {
            if (id == *mountId) return mount;
            continue;
        }
        if (mount.major != major || mount.minor != minor || !lies(path, mount.mountPoint)) continue;
        // Later entries stack on top of earlier ones at the same place.
        if (!best || mount.mountPoint.size() >= best->mountPoint.size()) best = std::move(mount);
    }
    return best;
}

std::optional<std::string> of(const std::string& path) {
    struct statx status {};
    int result;
    do {
        // Links are followed, so a link is named after its target's volume. AT_STATX_DONT_SYNC
        // lets a network file system answer from cached attributes.
        result = ::statx(AT_FDCWD, path.c_str(), AT_STATX_DONT_SYNC, STATX_MNT_ID, &status);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return std::nullopt;
    const std::optional<std::string> table = readSmallFile(SystemRoot::path(SystemRoot::Location::mountTable), 8 << 20);
    if (!table) return std::nullopt;
    // The mask tells whether the kernel filled in the mount id; an older one leaves the bit clear.
    const std::optional<unsigned long long> mountId =
        (status.stx_mask & STATX_MNT_ID) != 0 ? std::optional<unsigned long long>(status.stx_mnt_id) : std::nullopt;
    // Mount points are compared as text with the path, so links in it are resolved first. The path
    // as given serves when that fails.
    const std::optional<std::string> resolved = resolvedPath(path);
    const std::optional<Mount> mount =
        findMount(*table, resolved.value_or(path), mountId, status.stx_dev_major, status.stx_dev_minor);
    if (!mount) return std::nullopt;
    if (auto label = labelOf(*mount)) return label;
    return "Volume at " + mount->mountPoint;
}

}  // namespace quillmar::Platform::VolumeName
