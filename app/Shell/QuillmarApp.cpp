#include "QuillmarApp.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QUrl>

#include <algorithm>

#include "Features.h"
#include "Platform/TerminationSignals.h"
#include "TerminationBridge.h"

namespace quillmar::app {

QuillmarApp::QuillmarApp(AppModel& model, QObject* parent) : QObject(parent), model_(model) {
    AppModel::setShared(&model_);
}

QuillmarApp::~QuillmarApp() { delete tray_; }

namespace {
// The window opens at its designed size where the screen's free area has room for it, else as
// large as that area, centred in it. A larger desktop text size (or scale) makes the screen
// smaller in the window's units, so the designed size alone can open past the screen's edges.
// The window's minimum size still holds.
void fitIntoScreen(QQuickWindow& window) {
    const QScreen* screen = window.screen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    const QSize size = window.size().boundedTo(available.size()).expandedTo(window.minimumSize());
    if (size != window.size()) window.resize(size);
    const int x = available.left() + std::max(0, (available.width() - size.width()) / 2);
    const int y = available.top() + std::max(0, (available.height() - size.height()) / 2);
    window.setPosition(x, y);
}
}  // namespace

bool QuillmarApp::load() {
    engine_.load(QUrl(QStringLiteral("qrc:/Quillmar/Main.qml")));
    if (!mainWindow()) return false;
    fitIntoScreen(*mainWindow());
    // The low-disk watch checks at launch and every 10 minutes for the app's life, tray or not:
    // many desktops have a notification service but no tray.
    lowDisk_ = Features::menuBar().watchDisk(model_.defaults(), this);
    // Offscreen and on desktops without a tray the app runs without its menu-bar extra; closing
    // the last window then quits, as nothing else would bring the window back.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        QGuiApplication::setQuitOnLastWindowClosed(true);
        return true;
    }
    QGuiApplication::setQuitOnLastWindowClosed(false);
    tray_ = new QSystemTrayIcon();
    Features::menuBar().attach(*tray_, *lowDisk_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context) toggleMenuBarPopover();
    });
    tray_->show();
    return true;
}

QQuickWindow* QuillmarApp::mainWindow() const {
    const auto roots = engine_.rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
}

void QuillmarApp::toggleMenuBarPopover() {
    if (!popover_) {
        QQmlComponent component(&engine_, Features::menuBar().popover);
        popover_ = qobject_cast<QQuickWindow*>(component.create());
        if (!popover_) return;
        popover_->setFlags(Qt::Popup | Qt::FramelessWindowHint);
    }
    if (popover_->isVisible()) {
        popover_->hide();
        return;
    }
    // The icon's place is only known once the tray has embedded it; otherwise top right.
    QRect anchor = tray_ ? tray_->geometry() : QRect();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    int x = anchor.isValid() ? anchor.center().x() - popover_->width() / 2 : available.right() - popover_->width() - 12;
    int y = anchor.isValid() ? anchor.bottom() + 6 : available.top() + 6;
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() - popover_->width()));
    popover_->setPosition(x, y);
    popover_->show();
    popover_->requestActivate();
}

int QuillmarApp::run(QApplication& application) {
    QApplication::setApplicationName(QStringLiteral("Quillmar"));
    QApplication::setOrganizationName(QStringLiteral("Quillmar"));
    QApplication::setDesktopFileName(QStringLiteral("quillmar"));
    if (QQuickStyle::name().isEmpty()) QQuickStyle::setStyle(QStringLiteral("Basic"));
    UserDefaults defaults(UserDefaults::standardPath());
    AppModel model(CoreServices::standard(), defaults);
    model.registerFeatures();
    QuillmarApp app(model);
    // From here on a termination signal ends the app only after a running clean has stopped.
    // It then ends as the signal asked, at once: background reads (a scan, say) are not waited for.
    TerminationBridge termination(model, [](int signal) { Platform::TerminationSignals::endAsAsked(signal); });
    if (!app.load()) return 1;
    return application.exec();
}

}  // namespace quillmar::app
