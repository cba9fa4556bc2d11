// The controller of the main window's shell: the sidebar's groups and rows with their badges
// and progress rings, the disk footer's figures, the screen of the chosen section, the access
// banner, and the quit guard. It formats every text the shell shows; the QML only draws.
#pragma once

#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "Section.h"

namespace quillmar::app {

class AppModel;

// Which QML file shows a section, and what it is built with.
struct ScreenEntry {
    QUrl url;
    QVariantMap properties;
};
ScreenEntry screenFor(const SectionDescriptor& section);

// Not final: QML derives a wrapper from every type it creates.
class ShellController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList sidebarGroups READ sidebarGroups CONSTANT)
    Q_PROPERTY(QStringList sectionTitles READ sectionTitles CONSTANT)
    Q_PROPERTY(QVariantMap accessories READ accessories NOTIFY accessoriesChanged)
    Q_PROPERTY(QUrl screenUrl READ screenUrl NOTIFY sectionChanged)
    Q_PROPERTY(QVariantMap screenProperties READ screenProperties NOTIFY sectionChanged)
    Q_PROPERTY(bool working READ working NOTIFY workingChanged)
    Q_PROPERTY(bool bannerVisible READ bannerVisible NOTIFY bannerVisibleChanged)
    Q_PROPERTY(QString diskFreeText READ diskFreeText NOTIFY diskChanged)
    Q_PROPERTY(QString diskTotalText READ diskTotalText NOTIFY diskChanged)
    Q_PROPERTY(double diskUsedFraction READ diskUsedFraction NOTIFY diskChanged)
    Q_PROPERTY(bool diskLow READ diskLow NOTIFY diskChanged)

public:
    explicit ShellController(QObject* parent = nullptr);

    QVariantList sidebarGroups() const;
    QStringList sectionTitles() const;
    // Per section title: "busy", "fraction" (-1 when none can be given), "help" and "badge".
    QVariantMap accessories() const { return accessories_; }
    QUrl screenUrl() const;
    QVariantMap screenProperties() const;
    bool working() const;
    bool bannerVisible() const;
    QString diskFreeText() const;
    QString diskTotalText() const;
    double diskUsedFraction() const;
    bool diskLow() const;

    // Called each time the main window is shown: installs the debug hook and starts live sync.
    Q_INVOKABLE void windowShown();
    // The access banner's "Check again".
    Q_INVOKABLE void checkAgain();
    // Quits at once unless a clean runs; true when the caller must ask first.
    Q_INVOKABLE bool requestQuit();
    Q_INVOKABLE void quitAnyway();

signals:
    void accessoriesChanged();
    void sectionChanged();
    void workingChanged();
    void bannerVisibleChanged();
    void diskChanged();

private:
    void refreshAccessories();

    AppModel* model_;
    QVariantMap accessories_;
    QTimer ringTimer_;
};

}  // namespace quillmar::app
