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
