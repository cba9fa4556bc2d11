// The controller of the menu-bar popover as far as the shell provides it: the Safe total of the
// last scan, the disk's free space, opening the main window and the popover's scan.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quillmar::app {

class AppModel;

// Not final: QML derives a wrapper from every type it creates.
class MenuBarController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString reclaimableText READ reclaimableText NOTIFY changed)
    Q_PROPERTY(QString diskText READ diskText NOTIFY changed)
public:
    explicit MenuBarController(QObject* parent = nullptr);

    QString reclaimableText() const;
    QString diskText() const;
    // Shows and raises the main window (window id "main").
    Q_INVOKABLE void openMainWindow();
    // Opens the main window and scans only when there is no result yet.
    Q_INVOKABLE void scan();

signals:
    void changed();

private:
    AppModel* model_;
};

}  // namespace quillmar::app
