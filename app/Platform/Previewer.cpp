#include "Previewer.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace quillmar::app::Previewer {

void open(const std::string& path) {
    // xdg-open hands the file to whatever the desktop set up to show its type.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) return;
    QProcess viewer;
    viewer.setProgram(opener);
    viewer.setArguments({QString::fromStdString(path)});
    // The viewer's chatter is not the app's to show.
    viewer.setStandardOutputFile(QProcess::nullDevice());
    viewer.setStandardErrorFile(QProcess::nullDevice());
    viewer.startDetached();
}

}  // namespace quillmar::app::Previewer
