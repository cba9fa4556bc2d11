// Which installed package a file came from, and whether it is still the file the package shipped.
// This system's counterpart of a vendor's signature on a program: the package manager keeps the
// checksum of every file it installed (/var/lib/dpkg/info/PACKAGE.md5sums), and a file whose
// content still has that checksum is the one the distribution built. The records are read
// directly, no tool started, into an index of path → package that is built once and kept while
// the record folder is unchanged (installing or removing a package changes it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmar::Platform::InstalledPackages {

struct Origin {
    std::string package;     // "coreutils"
    bool unchanged = false;  // the file's MD5 still matches what the package installed
    bool operator==(const Origin&) const = default;
};

// The package that installed the file at `path` (links followed; /bin and /usr/bin and their like
// taken as one place, as merged systems keep them), and whether the file is unchanged since. A
// path below the test root is looked up as the path inside it. Absent for a file no package
// installed, and where the records cannot be read. Reads the whole file to checksum it; safe from
// any thread.
std::optional<Origin> origin(const std::string& path);

// The package whose records list the file at `path` (as origin(), without reading the file).
std::optional<std::string> owner(const std::string& path);

// One installed package as the package manager's status list (/var/lib/dpkg/status) keeps it.
struct Package {
    std::string name;
    std::string version;
    uint64_t installedBytes = 0;  // Installed-Size, which the list keeps in KiB
    bool operator==(const Package&) const = default;
};

// The installed package of that name (status "install ok installed"), or absent. The list is
// read once and kept while the file is unchanged.
std::optional<Package> package(const std::string& name);

// The names of every installed package; empty where the list cannot be read.
std::vector<std::string> packageNames();

}  // namespace quillmar::Platform::InstalledPackages
