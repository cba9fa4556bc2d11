// The tray's menu-bar extra as the shell sees it.
#pragma once

#include "MenuBarExtra.h"
#include "MenuBarGlyph.h"
#include "MenuBarTray.h"

namespace quillmar::app::MenuBarFeature {

inline const MenuBarExtra& descriptor() {
    static const MenuBarExtra extra{
        .popover = QUrl(QStringLiteral("qrc:/Quillmar/MenuBarWindow.qml")),
        .attach = [](QSystemTrayIcon& tray, UserDefaults& defaults, QObject* owner) {
            MenuBarTray::attach(tray, defaults, owner);
        },
        .glyph = [](bool full, int pixels, const QColor& ink) { return MenuBarGlyph::image(full, pixels, ink); },
    };
    return extra;
}

}  // namespace quillmar::app::MenuBarFeature
