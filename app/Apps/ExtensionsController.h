// The Extensions tab: the add-ons of the user's and the computer's Library, and this platform's
// (browser, GNOME Shell and Flatpak extensions), by kind. It lists them itself the first time it
// is shown, and again after each review; only the user's own add-ons can be handed to the review
// sheet.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <string>
#include <utility>
#include <vector>

#include "Apps/Extensions.h"

namespace quillmar::app {

class AppsModel;

namespace ExtensionSections {
// The add-ons by kind, the kinds in plain text order, each keeping the model's order.
std::vector<std::pair<std::string, std::vector<SystemExtensionItem>>> byKind(const std::vector<SystemExtensionItem>& items);
}  // namespace ExtensionSections

// Not final: QML derives a wrapper from every type it creates.
class ExtensionsController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
public:
    explicit ExtensionsController(QObject* parent = nullptr);

    // Its rows draw icons, so the icon provider is there before the first one.
    void classBegin() override;
    void componentComplete() override {}

    static constexpr const char* allUsersHelp = "Installed for all users. Removing it needs an administrator's password, in your file manager.";
    // This platform's add-ons for every user come with the system's packages.
    static constexpr const char* administratorHelp =
        "Installed for all users. An administrator must remove it, with the package manager that installed it.";
    static constexpr const char* emptyMessage =
        "No browser extensions, GNOME Shell extensions, Flatpak extensions, preference panes, file previewer plug-ins, "
        "internet plug-ins, services, Spotlight importers or input methods were found.";
    // The help of a disabled "Remove…": the Library's own sentence, else this platform's.
    static QString lockedHelp(const SystemExtensionItem& item);

    // "waiting", "empty" or "list".
    QString state() const;
    QVariantList sections() const;
    QString emptyText() const { return QString::fromUtf8(emptyMessage); }

    // The tab came on screen: lists the add-ons when none are held.
    Q_INVOKABLE void shown();
    Q_INVOKABLE void remove(const QString& path);
    Q_INVOKABLE void reveal(const QString& path);

signals:
    void changed();

private:
    AppsModel* model_;
    bool reviewing_ = false;
};

}  // namespace quillmar::app
