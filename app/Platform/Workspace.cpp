/*
 * Sends links and paths through one function that checks the URL and then picks the replacement,
 * if one is set, or the desktop.
 */
#include "Workspace.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace quillmar::app::Workspace {

namespace {
std::function<bool(const std::string&)>& desktop() {
    static std::function<bool(const std::string&)> replacement;
    return replacement;
}

bool open(const QUrl& url, const std::string& asGiven) {
    if (!url.isValid()) return false;
    // Invalid URLs have already returned false, so a replacement never sees them.
    if (desktop()) return desktop()(asGiven);
    return QDesktopServices::openUrl(url);
}
}  // namespace

bool openUrl(const std::string& url) { return open(QUrl(QString::fromStdString(url), QUrl::StrictMode), url); }

bool openPath(const std::string& path) {
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
    return open(url, url.toString(QUrl::FullyEncoded).toStdString());
}

void setDesktopForTesting(std::function<bool(const std::string&)> replacement) { desktop() = std::move(replacement); }

}  // namespace quillmar::app::Workspace
