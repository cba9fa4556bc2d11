// Which installed package a file came from, and whether it is still the file the package shipped.
// This system's counterpart of a vendor's signature on a program: the package manager keeps the
// checksum of every file it installed (/var/lib/dpkg/info/PACKAGE.md5sums), and a file whose
// content still has that checksum is the one the distribution built. The records are read
// directly, no tool started, into an index of path → package that is built once and kept while
// the record folder is unchanged (installing or removing a package changes it).
#pragma once

#include <optional>
#include <string>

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

}  // namespace quillmar::Platform::InstalledPackages
