// The tray's menu-bar extra as the shell sees it.
#pragma once

#include "LowDisk.h"
#include "MenuBarExtra.h"
#include "MenuBarGlyph.h"
#include "MenuBarTray.h"

namespace quillmar::app::MenuBarFeature {

// Bundles the popover's address and the callbacks for the disk watch, the tray and the glyph into
// one descriptor, built on first use and shared by later callers.
inline const MenuBarExtra& descriptor() {
    static const MenuBarExtra extra{
        .popover = QUrl(QStringLiteral("qrc:/Quillmar/MenuBarWindow.qml")),
        .watchDisk = [](UserDefaults& defaults, QObject* owner) -> QObject* {
            return new LowDiskWatch(LowDiskWatch::Services::standard(), defaults, owner);
        },
        .attach = [](QSystemTrayIcon& tray, QObject& watch) {
            // The watch travels as a plain QObject, so its type is checked here and any other
            // object is ignored.
            if (auto* lowDisk = qobject_cast<LowDiskWatch*>(&watch)) MenuBarTray::attach(tray, *lowDisk);
        },
        .glyph = [](bool full, int pixels, const QColor& ink) { return MenuBarGlyph::image(full, pixels, ink); },
    };
    return extra;
}

}  // namespace quillmar::app::MenuBarFeature
