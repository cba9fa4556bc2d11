// The name a user knows the volume holding a path by. Linux has no volume names as such: a file
// system may carry a label (shown by the desktop's disk tools, listed in /dev/disk/by-label), and
// every volume has the folder it is mounted on. The label wins; "Volume at /home" stands in for a
// volume without one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmar::Platform::VolumeName {

// Where a path's volume is mounted and what it is mounted from, as the mount table says.
struct Mount {
    std::string mountPoint;  // the folder the volume is mounted on, escapes decoded
    std::string source;      // the device or other source it was mounted from, escapes decoded
    unsigned major = 0, minor = 0;
};

// The name of the volume holding `path`: its label, else "Volume at MOUNT-POINT". Absent when the
// path cannot be asked or no mount table entry matches it.
std::optional<std::string> of(const std::string& path);

// The mount table entry (a /proc/self/mountinfo text) with the given mount id, or, when the kernel
// gives no mount ids, the entry of that device whose mount point is the longest prefix of `path`.
std::optional<Mount> findMount(std::string_view mountTable, const std::string& path, std::optional<unsigned long long> mountId,
                               unsigned major, unsigned minor);

// A label as the by-label folder spells it: udev writes unsafe bytes as "\xHH".
std::string decodedLabel(std::string_view name);

}  // namespace quillmar::Platform::VolumeName
