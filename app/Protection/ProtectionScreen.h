// The Protection screen's frame: the tab titles with their counts, the chosen tab (which the
// debug hook may also choose), the model's error text as an alert, and the first audit. Each tab
// has a controller of its own (ProtectionOverviewController, StartupItemsController,
// ScanResultsController, PrivacyController, QuarantineController); those that ask before they act
// keep their question in a PendingConfirmation, which the frame's dialog shows.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace quillmar::app {

class ProtectionModel;

// The app's protection model, for the controllers QML creates.
ProtectionModel& appProtection();

// A tab's open question: what the dialog shows ({visible, title, message, action, destructive})
// and what a yes does. At most one is open; `changed` is called whenever one opens or closes.
class PendingConfirmation final {
public:
    explicit PendingConfirmation(std::function<void()> changed) : changed_(std::move(changed)) {}

    void ask(QString title, QString message, QString action, bool destructive, std::function<void()> yes);
    void clear();
    // Closes the question, then does what a yes does (nothing when none was open).
    void confirm();
    QVariantMap shown() const { return shown_; }

private:
    std::function<void()> changed_;
    QVariantMap shown_{{"visible", false}};
    std::function<void()> yes_;
};

// Not final: QML derives a wrapper from every type it creates.
class ProtectionScreenController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString tab READ tab NOTIFY tabChanged)
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY tabsChanged)
    Q_PROPERTY(QString alertText READ alertText NOTIFY alertChanged)
    Q_PROPERTY(bool alertVisible READ alertVisible NOTIFY alertChanged)
public:
    explicit ProtectionScreenController(QObject* parent = nullptr);
    // For tests: a frame over a model of the test's own.
    explicit ProtectionScreenController(ProtectionModel& model, QObject* parent = nullptr);

    // The tab titles, in order; also the names the debug hook selects them by.
    static const QStringList& tabTitles();

    QString tab() const { return tab_; }
    // {value, title, countText} per tab; countText empty for no badge.
    QVariantList tabs() const { return tabs_; }
    QString alertText() const;
    bool alertVisible() const;

    Q_INVOKABLE void selectTab(const QString& title);  // only the exact title of a tab acts
    Q_INVOKABLE void closeAlert();

signals:
    void tabChanged();
    void tabsChanged();
    void alertChanged();

private:
    void refreshTabs();

    ProtectionModel& model_;
    QString tab_ = QStringLiteral("Overview");
    QVariantList tabs_;
};

}  // namespace quillmar::app
