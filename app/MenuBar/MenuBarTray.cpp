#include "MenuBarTray.h"

#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "LowDisk.h"
#include "MenuBarGlyph.h"

namespace quillmar::app::MenuBarTray {

void attach(QSystemTrayIcon& tray, LowDiskWatch& lowDisk) {
    LowDiskWatch* watch = &lowDisk;
    auto apply = [&tray, watch] {
        QIcon icon;
        // Light ink: tray panels are dark on most desktops here.
        for (const int pixels : {MenuBarGlyph::points, 2 * MenuBarGlyph::points})
            icon.addPixmap(QPixmap::fromImage(MenuBarGlyph::image(watch->low(), pixels, QColor(Qt::white))));
        tray.setIcon(icon);
        // The tray's hover text is also what screen readers announce for it here.
        tray.setToolTip(watch->low() ? watch->accessibleName() + QStringLiteral(". ") + watch->toolTip() : watch->toolTip());
    };
    QObject::connect(watch, &LowDiskWatch::lowChanged, watch, apply);
    apply();
}

}  // namespace quillmar::app::MenuBarTray
