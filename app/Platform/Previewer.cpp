#include "Previewer.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace quillmar::app::Previewer {

void open(const std::string& path) {
    // xdg-open hands the file to whatever the desktop set up to show its type.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) return;
    QProcess::startDetached(opener, {QString::fromStdString(path)});
}

}  // namespace quillmar::app::Previewer
