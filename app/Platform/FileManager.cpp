/*
 * Asks the desktop's file manager over D-Bus to select a file, and opens the enclosing folder when
 * that call fails. A replacement function, once set, takes over before either way is tried.
 */
#include "FileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace quillmar::app::FileManager {

namespace {
// A function-local static is built on first use, so it does not depend on start-up order between
// source files.
std::function<Way(const std::string&)>& testDesktop() {
    static std::function<Way(const std::string&)> desktop;
    return desktop;
}

bool showItems(const QUrl& file) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{file.toString(QUrl::FullyEncoded)} << QString();
    // Short: a missing service answers at once, a stuck one must not hold the window.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
    // An error reply, which a timeout also produces, counts as not shown and leads reveal to the
    // folder.
    return reply.type() == QDBusMessage::ReplyMessage;
}
}  // namespace

Way reveal(const std::string& path) {
    if (testDesktop()) return testDesktop()(path);
    const QString local = QString::fromStdString(path);
    if (showItems(QUrl::fromLocalFile(local))) return Way::showItems;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(local).path()));
    return Way::openFolder;
}

void setDesktopForTesting(std::function<Way(const std::string&)> desktop) { testDesktop() = std::move(desktop); }

}  // namespace quillmar::app::FileManager
