/*
 * Answers which package a path belongs to from a hash map of recorded paths, and answers questions
 * about installed packages from a parsed status list. Each table is built on first use, kept in a
 * function-local static and handed out as a shared pointer to const, so a caller can go on reading
 * its table while another thread puts a newer one in place. A lookup fetches the table, turns the
 * path into a record key, tries that key and its merged-directory alias, and only then resolves
 * links and tries again. origin() goes one step further and hashes the file to compare it with the
 * recorded digest.
 */
#include "Platform/InstalledPackages.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <openssl/evp.h>

#include "PathText.h"
#include "Platform/FileDescriptor.h"
#include "Platform/KernelStats.h"
#include "Platform/SystemRoot.h"

namespace quillmar::Platform::InstalledPackages {
namespace {

using Digest = std::array<unsigned char, 16>;

// `package` is a position in Index::packages, so all paths of one package share a single copy of
// its name. It means nothing without the Index it was built into.
struct Entry {
    uint32_t package = 0;
    Digest md5{};
};

struct Index {
    std::vector<std::string> packages;
    // Keyed by the path without its leading "/", as the records write it.
    std::unordered_map<std::string, Entry> files;
};

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Exactly 32 hex digits in either case, or nothing. Each pair makes one byte, high digit first:
// "a3" gives 10 * 16 + 3 = 163.
std::optional<Digest> parseDigest(std::string_view hex) {
    if (hex.size() != 32) return std::nullopt;
    Digest digest{};
    for (size_t i = 0; i < 16; ++i) {
        const int high = hexValue(hex[2 * i]);
        const int low = hexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        digest[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return digest;
}

// "PACKAGE.md5sums" or "PACKAGE:ARCH.md5sums" gives PACKAGE; any other name nothing.
std::string_view packageOf(std::string_view fileName) {
    // "libc6:amd64.md5sums" gives "libc6". Without a colon find() returns npos and substr() keeps
    // the whole stem. The result is a view into the argument, so the file name must outlive it.
    constexpr std::string_view suffix = ".md5sums";
    if (fileName.size() <= suffix.size() || !fileName.ends_with(suffix)) return {};
    fileName.remove_suffix(suffix.size());
    return fileName.substr(0, fileName.find(':'));
}

// One record: "HEX  PATH" per line, the path relative to "/". A line that does not parse is
// skipped, not the whole record.
void readRecord(int folder, const std::string& name, uint32_t package, Index& index, std::string& text) {
    // `text` is the caller's buffer, passed in so that its capacity serves one record after
    // another. A record that cannot be read within 64 MiB adds no paths, though its package
    // already has a number.
    if (!Kernel::readFile(folder, name.c_str(), text, 64u << 20)) return;
    std::string_view rest(text);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // The last line may lack a newline. npos + 1 would wrap to 0 and hand back the same text,
        // so the loop would never end; hence the separate case.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // 35 is the shortest possible record: 32 digits, two blanks and one character of path. The
        // size test comes first because the indexing after it relies on it.
        if (line.size() < 35 || line[32] != ' ' || line[33] != ' ') continue;
        const auto digest = parseDigest(line.substr(0, 32));
        std::string_view path = line.substr(34);
        while (path.starts_with('/')) path.remove_prefix(1);
        if (!digest || path.empty()) continue;
        // When two records list the same path, the one read last wins.
        index.files.insert_or_assign(std::string(path), Entry{package, *digest});
    }
}

// Never returns null: a folder that cannot be opened gives an empty index, which owner() and
// origin() treat as having no answer.
std::shared_ptr<const Index> build(const std::string& folderPath) {
    auto index = std::make_shared<Index>();
    FileDescriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return index;
    std::vector<std::string> names;
    // fdopendir() takes over the descriptor it is given and closedir() closes it. Listing through
    // a duplicate leaves `folder` open for the reads relative to it further down.
    const int copy = ::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0);
    if (DIR* listing = copy >= 0 ? ::fdopendir(copy) : nullptr) {
        while (const dirent* item = ::readdir(listing))
            if (!packageOf(item->d_name).empty()) names.emplace_back(item->d_name);
        ::closedir(listing);  // closes the copy too
    } else if (copy >= 0) {
        ::close(copy);
    }
    std::string text;
    for (const auto& name : names) {
        const std::string_view package = packageOf(name);
        if (package.empty()) continue;
        // The name goes in first, so the number passed on is the size minus one: the first package
        // gets 0.
        index->packages.emplace_back(package);
        readRecord(folder.get(), name, static_cast<uint32_t>(index->packages.size() - 1), *index, text);
    }
    return index;
}

// A value made from one file or folder, made again only when the path (the test root may move
// it) or its modification time changes.
template <class Value>
class KeptWhileUnchanged final {
public:
    // Returns null when the path is missing or is not of the wanted type. The lock is held while
    // `make` runs, so threads arriving together wait for one build instead of each doing their
    // own. `make` must therefore not call get() on the same object.
    template <class Make>
    std::shared_ptr<const Value> get(const std::string& path, mode_t type, Make make) {
        struct stat status {};
        // The time is taken before the build. If the file changes while being read, the older time
        // is what gets stored, and the next call sees a difference and builds again.
        if (::stat(path.c_str(), &status) != 0 || (status.st_mode & S_IFMT) != type) return nullptr;
        std::lock_guard guard(lock_);
        // Any difference counts, not just a later time, so putting an older copy back also causes
        // a rebuild.
        if (!value_ || builtFor_ != path || builtAt_.tv_sec != status.st_mtim.tv_sec ||
            builtAt_.tv_nsec != status.st_mtim.tv_nsec) {
            value_ = make(path);
            builtFor_ = path;
            builtAt_ = status.st_mtim;
        }
        return value_;
    }

private:
    std::mutex lock_;
    std::string builtFor_;
    timespec builtAt_{};
    std::shared_ptr<const Value> value_;
};

// The index of the record folder as it is now: rebuilt when the folder (or the test root) changed.
std::shared_ptr<const Index> currentIndex() {
    static KeptWhileUnchanged<Index> kept;
    return kept.get(SystemRoot::path(SystemRoot::Location::dpkgInfo), S_IFDIR, build);
}

std::optional<Digest> md5Of(const std::string& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    // The check is made on the open descriptor, so the type tested is that of the very file whose
    // bytes are hashed. Opening follows links, so a link is hashed as its target.
    if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) return std::nullopt;
    std::vector<char> buffer(256 * 1024);
    while (true) {
        const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
        // A read interrupted by a signal has delivered nothing, so it is simply repeated; other
        // errors give up, since a digest of part of the file would be wrong.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(got)) != 1) return std::nullopt;
    }
    Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != digest.size()) return std::nullopt;
    return digest;
}

// The path as the package records name it: without the test root in front (a path outside the
// root belongs to no package of the fixture), and without its leading "/".
std::optional<std::string> recordKey(const std::string& path) {
    // With the root "/tmp/r", "/tmp/r/usr/bin/ls" gives "usr/bin/ls", while "/tmp/r2/x" is refused
    // because the character after the root is not a slash. The size test guards that indexing.
    const std::string& root = SystemRoot::root();
    std::string_view inside(path);
    if (!root.empty()) {
        if (!inside.starts_with(root) || inside.size() <= root.size() || inside[root.size()] != '/') return std::nullopt;
        inside.remove_prefix(root.size());
    }
    if (!inside.starts_with('/')) return std::nullopt;
    while (inside.starts_with('/')) inside.remove_prefix(1);
    return std::string(inside);
}

// On merged systems /bin is /usr/bin (and so on) while a package may name either.
std::optional<std::string> mergedAlias(const std::string& key) {
    // Works both ways: "bin/ls" gives "usr/bin/ls" and "usr/lib/x" gives "lib/x", while
    // "usr/share/x" has no alias. The slash ending each name keeps "binary" from matching "bin/".
    for (const std::string_view top : {"bin/", "sbin/", "lib/", "lib32/", "lib64/", "libx32/"}) {
        if (key.starts_with(top)) return "usr/" + key;
        if (key.starts_with("usr/") && std::string_view(key).substr(4).starts_with(top)) return key.substr(4);
    }
    return std::nullopt;
}

// The exact spelling goes before the alias. The pointer leads into the index's map, so the caller
// must hold the index for as long as it uses the entry.
const Entry* find(const Index& index, const std::string& key) {
    if (const auto found = index.files.find(key); found != index.files.end()) return &found->second;
    if (const auto alias = mergedAlias(key))
        if (const auto found = index.files.find(*alias); found != index.files.end()) return &found->second;
    return nullptr;
}

// The entry of a path, as given and then where its links lead.
const Entry* entryOf(const Index& index, const std::string& path) {
    const Entry* entry = nullptr;
    if (const auto key = recordKey(path)) entry = find(index, *key);
    if (!entry) {
        // Resolving links costs file system calls, so it happens only after the direct lookup has
        // missed. realpath() allocates the result with malloc, hence std::free; it returns null
        // for a path that does not exist, and the entry then stays null.
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
        if (real)
            if (const auto key = recordKey(real.get())) entry = find(index, *key);
    }
    return entry;
}

using PackageList = std::unordered_map<std::string, Package>;

// "Field: value" paragraphs separated by blank lines; continuation lines (starting with a blank)
// belong to long fields none of which is read here.
PackageList parseStatus(std::string_view text) {
    PackageList list;
    Package current;
    bool installed = false;
    // Closes a paragraph: stores it if it names an installed package, then resets for the next.
    // Judging only here lets the fields come in any order, and repeated blank lines do no harm
    // because an empty name is not stored.
    auto finish = [&] {
        if (installed && !current.name.empty()) list.insert_or_assign(current.name, current);
        current = {};
        installed = false;
    };
    while (true) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (line.empty()) finish();
        else if (line.front() != ' ' && line.front() != '\t') {
            const size_t colon = line.find(':');
            if (colon != std::string_view::npos) {
                const std::string_view field = line.substr(0, colon);
                std::string_view value = line.substr(colon + 1);
                while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
                while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.remove_suffix(1);
                if (field == "Package") current.name = std::string(value);
                else if (field == "Version") current.version = std::string(value);
                else if (field == "Status") installed = value.ends_with(" installed") && value.starts_with("install ");
                else if (field == "Installed-Size") {
                    // The limit keeps kib * 10 + 9 within UINT64_MAX / 1024, so neither the next
                    // digit nor the final multiplication can overflow. "123" gives 125952 bytes;
                    // an empty, non-numeric or too large value gives 0.
                    uint64_t kib = 0;
                    bool digits = !value.empty();
                    for (const char c : value) {
                        if (c < '0' || c > '9' || kib > (UINT64_MAX / 1024 - 9) / 10) { digits = false; break; }
                        kib = kib * 10 + static_cast<uint64_t>(c - '0');
                    }
                    current.installedBytes = digits ? kib * 1024 : 0;
                }
            }
        }
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    // The last paragraph may end with the text instead of a blank line, so it is closed here as
    // well.
    finish();
    return list;
}

std::shared_ptr<const PackageList> currentPackages() {
    static KeptWhileUnchanged<PackageList> kept;
    return kept.get(SystemRoot::path(SystemRoot::Location::dpkgStatus), S_IFREG, [](const std::string& file) {
        std::string text;
        FileDescriptor folder(::open(Paths::parent(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const bool read =
            folder.valid() && Kernel::readFile(folder.get(), Paths::lastComponent(file).c_str(), text, 256u << 20);
        // A file that cannot be read gives an empty list, so lookups in it just find nothing.
        return std::make_shared<const PackageList>(read ? parseStatus(text) : PackageList{});
    });
}

}  // namespace

std::optional<std::string> owner(const std::string& path) {
    const auto index = currentIndex();
    if (!index || index->files.empty()) return std::nullopt;
    const Entry* entry = entryOf(*index, path);
    if (!entry) return std::nullopt;
    // The local shared pointer keeps both the entry and the name alive until the name has been
    // copied out.
    return index->packages[entry->package];
}

std::optional<Package> package(const std::string& name) {
    const auto list = currentPackages();
    if (!list) return std::nullopt;
    const auto found = list->find(name);
    if (found == list->end()) return std::nullopt;
    return found->second;
}

// The names come in the hash map's order, which is unspecified; a caller that needs an order has
// to sort them.
std::vector<std::string> packageNames() {
    std::vector<std::string> names;
    if (const auto list = currentPackages())
        for (const auto& [name, package] : *list) names.push_back(name);
    return names;
}

std::optional<Origin> origin(const std::string& path) {
    const auto index = currentIndex();
    if (!index || index->files.empty()) return std::nullopt;
    // The path as given, then where its links lead (alternatives link a command to its program).
    const Entry* entry = entryOf(*index, path);
    if (!entry) return std::nullopt;
    // A file that cannot be hashed still reports its package, with `unchanged` false.
    const auto digest = md5Of(path);
    return Origin{index->packages[entry->package], digest && *digest == entry->md5};
}

}  // namespace quillmar::Platform::InstalledPackages
