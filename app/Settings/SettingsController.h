// The settings window: the dormant threshold, the extra project folders and the low-disk
// threshold, each written to the defaults store the moment the user changes it (and not
// before), and the command line that runs the same engine from a terminal.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <string>

namespace quillmar::app {

class UserDefaults;

// The command-line tool as installed, beside the app or else on the search path, quoted as one
// shell word, and " scan"; "./run scan" (from a checkout) when neither exists.
std::string scanCommandLine(const std::string& appFolder);

// Not final: QML derives a wrapper from every type it creates.
class SettingsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int dormantDays READ dormantDays WRITE setDormantDays NOTIFY changed)
    Q_PROPERTY(int lowDiskGB READ lowDiskGB WRITE setLowDiskGB NOTIFY changed)
    Q_PROPERTY(QString extraRoots READ extraRoots WRITE setExtraRoots NOTIFY changed)
    Q_PROPERTY(QString dormantLabel READ dormantLabel NOTIFY changed)
    Q_PROPERTY(QString lowDiskLabel READ lowDiskLabel NOTIFY changed)
    Q_PROPERTY(QString commandLine READ commandLine CONSTANT)

public:
    explicit SettingsController(QObject* parent = nullptr);

    int dormantDays() const;
    void setDormantDays(int days);
    int lowDiskGB() const;
    void setLowDiskGB(int gigabytes);
    QString extraRoots() const;
    void setExtraRoots(const QString& text);
    QString dormantLabel() const;
    QString lowDiskLabel() const;
    QString commandLine() const;

signals:
    void changed();

private:
    UserDefaults& defaults_;
};

}  // namespace quillmar::app
