// Every absolute location of the desktop system that the features read or run: the application
// folders, the system's Library folders, and the tools started by absolute path. Each is named
// once here and reached through path(), which puts the test root in front when one is set, so a
// test can lay out a whole fake system (and fake tools such as DIR/bin/launchctl) in a folder.
// Only tests and quillmar-probe --root set that root; the shipped tool never takes it from the
// environment or a flag, so it always reads the real locations.
#pragma once

#include <string>
#include <string_view>

namespace quillmar::SystemRoot {

// Locations of the desktop system. Most do not exist on this platform: a feature that reads one
// finds nothing there, which is a correct, empty result.
namespace Location {
inline constexpr std::string_view applications = "/Applications";
inline constexpr std::string_view utilities = "/Applications/Utilities";
inline constexpr std::string_view systemApplications = "/System/Applications";
inline constexpr std::string_view systemUtilities = "/System/Applications/Utilities";
inline constexpr std::string_view library = "/Library";
inline constexpr std::string_view systemLibrary = "/System/Library";
inline constexpr std::string_view launchAgents = "/Library/LaunchAgents";
inline constexpr std::string_view launchDaemons = "/Library/LaunchDaemons";
inline constexpr std::string_view startupItems = "/Library/StartupItems";
inline constexpr std::string_view privateVar = "/private/var";
inline constexpr std::string_view privateEtc = "/private/etc";
inline constexpr std::string_view privateTmp = "/private/tmp";
// This platform's shared temporary folders.
inline constexpr std::string_view tmp = "/tmp";
inline constexpr std::string_view varTmp = "/var/tmp";
inline constexpr std::string_view sharedMemory = "/dev/shm";
// Where systemd and the desktop keep what starts for every user: unit files the administrator
// installed (the distribution's own lie below /usr/lib, as the system's own launch folders do
// there) and autostart entries.
inline constexpr std::string_view systemdUserUnits = "/etc/systemd/user";
inline constexpr std::string_view systemdSystemUnits = "/etc/systemd/system";
inline constexpr std::string_view autostart = "/etc/xdg/autostart";
// The desktop entries of installed applications, by which the desktop names the apps it starts.
inline constexpr std::string_view applicationEntries = "/usr/share/applications";
inline constexpr std::string_view localApplicationEntries = "/usr/local/share/applications";
inline constexpr std::string_view flatpakApplicationEntries = "/var/lib/flatpak/exports/share/applications";
inline constexpr std::string_view snapApplicationEntries = "/var/lib/snapd/desktop/applications";
// The shared data folders the desktop reads when $XDG_DATA_DIRS names none, in its order; and the
// older folder of application icons outside any theme.
inline constexpr std::string_view localShare = "/usr/local/share";
inline constexpr std::string_view share = "/usr/share";
inline constexpr std::string_view pixmaps = "/usr/share/pixmaps";
// The system's Flatpak installation (app/ID holds each installed app) with its exported icons,
// and the snaps Snap keeps (NAME_REVISION.snap, one file each).
inline constexpr std::string_view flatpakSystem = "/var/lib/flatpak";
inline constexpr std::string_view flatpakIcons = "/var/lib/flatpak/exports/share/icons";
inline constexpr std::string_view snaps = "/var/lib/snapd/snaps";
// The package manager's list of installed packages with their versions and sizes.
inline constexpr std::string_view dpkgStatus = "/var/lib/dpkg/status";
// The package manager's record of installed files: PACKAGE.md5sums (or PACKAGE:ARCH.md5sums) lists
// the checksum of every file the package installed, as it was shipped.
inline constexpr std::string_view dpkgInfo = "/var/lib/dpkg/info";
// The system's own malware rules, with the version lists of their bundle.
inline constexpr std::string_view xprotectRules =
    "/Library/Apple/System/Library/CoreServices/XProtect.bundle/Contents/Resources/XProtect.yara";
inline constexpr std::string_view xprotectMetadata =
    "/Library/Apple/System/Library/CoreServices/XProtect.bundle/Contents/Resources/XProtect.meta.plist";
inline constexpr std::string_view xprotectInfo =
    "/Library/Apple/System/Library/CoreServices/XProtect.bundle/Contents/Info.plist";
// Add-ons installed for every user: GNOME Shell extensions and the system's Flatpak installation.
inline constexpr std::string_view gnomeShellExtensions = "/usr/share/gnome-shell/extensions";
inline constexpr std::string_view flatpakInstallation = "/var/lib/flatpak";
// The kernel's table of this process's mounts, and the links udev keeps from file-system labels to
// their devices: together they name the volume holding a folder.
inline constexpr std::string_view mountTable = "/proc/self/mountinfo";
inline constexpr std::string_view labelLinks = "/dev/disk/by-label";
// The kernel's device tree, its links from block device numbers into it, and where each
// interrupt has fired and is routed now: together they tell which processors a disk interrupts.
inline constexpr std::string_view devices = "/sys/devices";
inline constexpr std::string_view blockDeviceLinks = "/sys/dev/block";
inline constexpr std::string_view interruptCounts = "/sys/kernel/irq";
inline constexpr std::string_view interruptRouting = "/proc/irq";
}  // namespace Location

// Tools the features start by absolute path. A missing one runs as status 127 like any other.
namespace Tool {
inline constexpr std::string_view launchctl = "/bin/launchctl";
inline constexpr std::string_view osascript = "/usr/bin/osascript";
inline constexpr std::string_view tmutil = "/usr/bin/tmutil";
inline constexpr std::string_view crontab = "/usr/bin/crontab";
inline constexpr std::string_view defaults = "/usr/bin/defaults";
inline constexpr std::string_view sandboxExec = "/usr/bin/sandbox-exec";
// bubblewrap, the sandbox the malware engines run in on this platform.
inline constexpr std::string_view bwrap = "/usr/bin/bwrap";
inline constexpr std::string_view systemextensionsctl = "/usr/bin/systemextensionsctl";
inline constexpr std::string_view dscacheutil = "/usr/bin/dscacheutil";
inline constexpr std::string_view killall = "/usr/bin/killall";
inline constexpr std::string_view mdutil = "/usr/bin/mdutil";
inline constexpr std::string_view atsutil = "/usr/bin/atsutil";
inline constexpr std::string_view qlmanage = "/usr/bin/qlmanage";
inline constexpr std::string_view xattr = "/usr/bin/xattr";
inline constexpr std::string_view open = "/usr/bin/open";
inline constexpr std::string_view chown = "/bin/chown";
inline constexpr std::string_view chmod = "/bin/chmod";
inline constexpr std::string_view mv = "/bin/mv";
inline constexpr std::string_view sh = "/bin/sh";
inline constexpr std::string_view systemctl = "/usr/bin/systemctl";
// Named in the weekly scan's unit for systemd to run, never run by us: the unit always names the
// real one, whatever the test root.
inline constexpr std::string_view env = "/usr/bin/env";
inline constexpr std::string_view lsregister =
    "/System/Library/Frameworks/CoreServices.framework/Frameworks/LaunchServices.framework/Support/lsregister";
}  // namespace Tool

// The location as this process must open it: the absolute location itself, or the same location
// below the test root. A location that is not absolute is returned unchanged.
std::string path(std::string_view absoluteLocation);

// The test root in front of every location, empty when none is set.
const std::string& root();

// Tests and quillmar-probe --root only: puts a folder in front of every location (empty switches
// it off). Set it before any feature runs; it is not guarded against concurrent readers.
void setRootForTesting(std::string folder);

}  // namespace quillmar::SystemRoot
