// A fixture home for the applications section: its own Applications folder with two apps (one
// with Library leftovers and an icon of its own), the caches of an app that is gone, a user
// add-on, and a fake Homebrew on the search path with two outdated casks, one of which fails to
// upgrade.
#pragma once

#include <sys/stat.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace quillmar::app::testing::AppsFixture {

inline void write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string infoPlist(const std::string& id, const std::string& name, const std::string& version) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>" + id + "</string>"
           "<key>CFBundleName</key><string>" + name + "</string>"
           "<key>CFBundleShortVersionString</key><string>" + version + "</string>"
           "<key>CFBundleIconFile</key><string>AppIcon</string>"
           "</dict></plist>\n";
}

inline void bundle(const std::string& path, const std::string& id, const std::string& name, const std::string& version,
                   size_t bytes, QColor tint) {
    write(path + "/Contents/Info.plist", infoPlist(id, name, version));
    write(path + "/Contents/MacOS/" + name, std::string(bytes, 'x'));
    QImage icon(128, 128, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(tint);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(8, 8, 112, 112), 26, 26);
    painter.end();
    std::filesystem::create_directories(path + "/Contents/Resources");
    icon.save(QString::fromStdString(path + "/Contents/Resources/AppIcon.png"));
}

// The fake brew: lists "fixture-good" and "fixture-bad" as outdated; upgrading the bad one
// fails with an error, the good one succeeds and is then no longer listed.
inline void brew(const std::string& home) {
    const std::string tool = home + "/.local/bin/brew";
    const std::string state = home + "/.brew-upgraded";
    const std::string asked = home + "/.brew-asked";
    write(tool,
          "#!/bin/sh\n"
          "case \"$*\" in\n"
          "  'outdated --cask --greedy --json=v2')\n"
          "    : > '" + asked + "'\n"
          "    if [ -e '" + state + "' ]; then echo '{\"casks\":[]}'; exit 0; fi\n"
          "    echo '{\"formulae\":[],\"casks\":["
          "{\"name\":\"fixture-good\",\"installed_versions\":[\"1.0\"],\"current_version\":\"1.1\"},"
          "{\"name\":\"fixture-bad\",\"installed_versions\":[\"3.2\"],\"current_version\":\"3.3\"}]}' ;;\n"
          "  'upgrade --cask -- fixture-bad')\n"
          "    echo '==> Downloading fixture-bad'\n"
          "    echo 'Error: Download failed on Cask fixture-bad with message: 404 Not Found' >&2; exit 1 ;;\n"
          "  'upgrade --cask -- fixture-good')\n"
          "    echo done > '" + state + "'; echo '==> fixture-good was upgraded'; exit 0 ;;\n"
          "  *) exit 1 ;;\n"
          "esac\n");
    ::chmod(tool.c_str(), 0755);
}

// This platform's apps, from desktop entries: an AppImage, a program in the home folder with its
// settings and cache, and a Flatpak installed for the user alone with its data, a fake `flatpak`
// that lists it, and the settings of an app that is gone, untouched for 60 days. With a system
// root, also a system package with its entry, its dpkg records and a fake `apt-get` whose
// simulation removes that package alone.
inline void desktop(const std::string& home, const std::string& systemRoot = {}) {
    auto entry = [](const std::string& name, const std::string& exec, const std::string& extra = "") {
        return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extra;
    };
    const std::string entries = home + "/.local/share/applications";
    write(home + "/Applications/Sketch.AppImage", std::string(2'500'000, 'a'));
    ::chmod((home + "/Applications/Sketch.AppImage").c_str(), 0755);
    write(entries + "/sketch.desktop", entry("Sketch", home + "/Applications/Sketch.AppImage"));
    write(home + "/.local/opt/mytool/bin/mytool", std::string(900'000, 'm'));
    write(entries + "/mytool.desktop", entry("My Tool", home + "/.local/opt/mytool/bin/mytool"));
    write(home + "/.config/mytool/settings.ini", "x=1\n");
    write(home + "/.cache/mytool/blob", std::string(400'000, 'c'));
    write(home + "/.local/share/flatpak/exports/share/applications/org.example.Notes.desktop",
          entry("Notes", "/usr/bin/flatpak run org.example.Notes", "X-Flatpak=org.example.Notes\n"));
    write(home + "/.local/share/flatpak/app/org.example.Notes/current/files/notes", std::string(600'000, 'n'));
    write(home + "/.var/app/org.example.Notes/config/settings", std::string(50'000, 's'));
    write(home + "/.local/bin/flatpak",
          "#!/bin/sh\n[ \"$*\" = \"list --app --columns=application,version,installation\" ] || exit 3\n"
          "printf 'org.example.Notes\\t0.9\\tuser\\n'\n");
    ::chmod((home + "/.local/bin/flatpak").c_str(), 0755);
    write(home + "/.config/oldapp/state.json", std::string(120'000, 'o'));
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 60);
    for (const char* path : {"/.config/oldapp/state.json", "/.config/oldapp"})
        std::filesystem::last_write_time(home + path, old);
    if (systemRoot.empty()) return;
    write(systemRoot + "/usr/share/applications/org.example.Editor.desktop", entry("Text Editor", "gedit %U"));
    write(systemRoot + "/var/lib/dpkg/info/gedit.md5sums",
          "d41d8cd98f00b204e9800998ecf8427e  usr/share/applications/org.example.Editor.desktop\n");
    write(systemRoot + "/var/lib/dpkg/status",
          "Package: gedit\nStatus: install ok installed\nVersion: 44.2-1\nInstalled-Size: 2048\n");
    write(home + "/.local/bin/gedit", "#!/bin/sh\nexit 0\n");
    ::chmod((home + "/.local/bin/gedit").c_str(), 0755);
    write(home + "/.local/bin/apt-get", "#!/bin/sh\n[ \"$*\" = \"remove --simulate gedit\" ] && echo 'Remv gedit [44.2-1]'\nexit 0\n");
    ::chmod((home + "/.local/bin/apt-get").c_str(), 0755);
}

// Lays out the whole fixture below the home folder.
inline void make(const std::string& home) {
    bundle(home + "/Applications/Fixture.app", "com.quillmar.fixture", "Fixture", "2.1", 3'000'000,
           QColor(46, 160, 140));
    bundle(home + "/Applications/Other.app", "org.example.Other", "Other", "1.0", 1'200'000, QColor(230, 140, 60));
    write(home + "/Library/Caches/com.quillmar.fixture/cache.db", std::string(800'000, 'c'));
    write(home + "/Library/Preferences/com.quillmar.fixture.plist", std::string(4'000, 'p'));
    write(home + "/Library/Caches/com.removed.Gone/blobs/data.bin", std::string(2'000'000, 'g'));
    write(home + "/Library/Application Support/com.removed.Gone/state.json", std::string(300'000, 's'));
    write(home + "/Library/PreferencePanes/Fixture.prefPane/Contents/Info.plist", infoPlist("com.quillmar.pane", "Pane", "1"));
    brew(home);
}

}  // namespace quillmar::app::testing::AppsFixture
