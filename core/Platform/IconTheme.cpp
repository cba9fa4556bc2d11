/*
 * Turns an icon name into an existing file by trying candidate paths in a fixed order and
 * returning the first that is a regular file. Full paths are checked directly. Other names lose
 * their extension and are tried in each icon folder by theme, size and extension, then in the
 * pixmaps folder. Nothing is cached, so each call looks at the disk again.
 */
#include "Platform/IconTheme.h"

#include <sys/stat.h>

#include <array>
#include <string_view>
#include <vector>

#include "PathText.h"
#include "Platform/SystemRoot.h"
#include "Text.h"

namespace quillmar::Platform::IconTheme {
namespace {

constexpr std::array<std::string_view, 3> themes{"hicolor", "Adwaita", "breeze"};
// Largest first: the rows draw icons of up to 56 points on screens of twice the density.
constexpr std::array<std::string_view, 11> sizes{"scalable", "512x512", "256x256", "128x128", "96x96", "64x64",
                                                 "48x48",    "32x32",   "24x24",   "22x22",   "16x16"};
constexpr std::array<std::string_view, 3> extensions{".png", ".svg", ".xpm"};

// stat follows links, so an icon that is a symbolic link to a regular file counts.
bool isFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The slash test keeps "/home/u2/x" from counting as below "/home/u". The folder itself is not
// below itself.
bool below(std::string_view path, std::string_view folder) {
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

std::vector<std::string> iconFolders(const std::string& home, const XdgFolders::Environment& environment) {
    const std::string data = XdgFolders::folder(XdgFolders::Base::data, home, environment);
    std::vector<std::string> folders{data + "/icons", home + "/.icons", data + "/flatpak/exports/share/icons"};
    std::vector<std::string> shared;
    if (const auto dirs = environment("XDG_DATA_DIRS"); dirs && !dirs->empty())
        for (const auto piece : Text::pieces(*dirs, ':'))
            if (piece.front() == '/') shared.emplace_back(Paths::withoutTrailingSlashes(piece));
    // The default folders apply when the variable is unset, empty or holds no absolute path.
    if (shared.empty()) shared = {std::string(SystemRoot::Location::localShare), std::string(SystemRoot::Location::share)};
    // Folders inside the home are used as given, since home is already a real location; the others
    // go through SystemRoot::path.
    for (const auto& folder : shared)
        folders.push_back((below(folder, home) ? folder : SystemRoot::path(folder)) + "/icons");
    folders.push_back(SystemRoot::path(SystemRoot::Location::flatpakIcons));
    return folders;
}

}  // namespace

std::optional<std::string> find(const std::string& icon, const std::string& home,
                                const XdgFolders::Environment& environment) {
    if (icon.empty() || icon.find("..") != std::string::npos) return std::nullopt;
    if (icon.front() == '/') {
        const std::string placed = below(icon, home) ? icon : SystemRoot::path(icon);
        return isFile(placed) ? std::optional(placed) : std::nullopt;
    }
    if (icon.find('/') != std::string::npos) return std::nullopt;
    // A name written with its extension is still found by its stem.
    std::string stem = icon;
    // The extension is only dropped, not preferred: "app.svg" becomes "app" and may be answered
    // with app.png.
    for (const auto extension : extensions)
        if (stem.ends_with(extension)) stem.resize(stem.size() - extension.size());
    // The folder order outranks size: a 16x16 icon in the first folder wins over a scalable one in
    // a later folder.
    for (const auto& folder : iconFolders(home, environment)) {
        for (const auto theme : themes) {
            const std::string themeFolder = folder + "/" + std::string(theme);
            struct stat status {};
            // Skipping an absent theme here saves 33 lookups, 11 sizes by 3 extensions.
            if (::stat(themeFolder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
            for (const auto size : sizes)
                for (const auto extension : extensions) {
                    const std::string file = themeFolder + "/" + std::string(size) + "/apps/" +
                                             stem + std::string(extension);
                    if (isFile(file)) return file;
                }
        }
    }
    // Pixmaps has no theme or size folders, so only the extension varies.
    for (const auto extension : extensions) {
        const std::string file = SystemRoot::path(SystemRoot::Location::pixmaps) + "/" + stem + std::string(extension);
        if (isFile(file)) return file;
    }
    return std::nullopt;
}

}  // namespace quillmar::Platform::IconTheme
