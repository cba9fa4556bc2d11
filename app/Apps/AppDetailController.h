// The detail pane of one installed app: its facts, its files in the user's Library, and the
// start of an uninstall (bundle and files) or a reset (files only). Both first ask the app to
// quit: every process whose executable lies inside the bundle gets a polite request, then the
// pane waits up to five seconds for them to end. Only then are the items handed to the review
// sheet, which does the removal after the user confirms.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

#include "Apps/AppInventory.h"
#include "Apps/Leftovers.h"

namespace quillmar::app {

class AppsModel;

// Not final: QML derives a wrapper from every type it creates.
class AppDetailController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY appChanged)
    Q_PROPERTY(QString name READ name NOTIFY appChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY appChanged)
    Q_PROPERTY(QString appSizeText READ appSizeText NOTIFY sizeChanged)
    Q_PROPERTY(QString lastUsedText READ lastUsedText NOTIFY appChanged)
    Q_PROPERTY(QString bundleID READ bundleID NOTIFY appChanged)
    Q_PROPERTY(QString teamID READ teamID NOTIFY appChanged)
    // An app of a desktop entry: its package, and how "Uninstall…" removes it.
    Q_PROPERTY(QString packageText READ packageText NOTIFY appChanged)
    Q_PROPERTY(QString removalText READ removalText NOTIFY appChanged)
    Q_PROPERTY(QString filesHeading READ filesHeading NOTIFY appChanged)
    Q_PROPERTY(QString nothingFoundText READ nothingFoundText NOTIFY appChanged)
    Q_PROPERTY(bool leftoversReady READ leftoversReady NOTIFY leftoversChanged)
    Q_PROPERTY(QString leftoversText READ leftoversText NOTIFY leftoversChanged)
    Q_PROPERTY(QVariantList leftovers READ leftoverRows NOTIFY leftoversChanged)
    Q_PROPERTY(bool working READ working NOTIFY workingChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool canUninstall READ canUninstall NOTIFY stateChanged)
    Q_PROPERTY(bool canReset READ canReset NOTIFY stateChanged)
public:
    explicit AppDetailController(QObject* parent = nullptr);

    // Its rows draw icons, so the icon provider is there before the first one.
    void classBegin() override;
    void componentComplete() override {}

    static constexpr double quitTimeout = 5.0;
    static constexpr int quitPollMs = 200;
    // Tests wait less for an app that does not quit.
    void setQuitTimeoutForTesting(double seconds) { quitTimeout_ = seconds; }

    QString path() const { return QString::fromStdString(app_.path); }
    // Shows the app with this path and starts its Library search; set once by the tab.
    void setPath(const QString& path);
    QString name() const { return QString::fromStdString(app_.name); }
    QString subtitle() const;
    QString appSizeText() const;
    QString lastUsedText() const;
    QString bundleID() const { return QString::fromStdString(app_.bundleID.value_or("")); }
    QString teamID() const { return QString::fromStdString(app_.teamID.value_or("")); }
    QString packageText() const { return QString::fromStdString(app_.package.value_or("")); }
    QString removalText() const;
    // Where the app's files were looked for: the Library for a bundle, the home folder's settings,
    // data, state and cache folders for an app of a desktop entry.
    QString filesHeading() const {
        return app_.desktopID ? QStringLiteral("Files in your home folder") : QStringLiteral("Files in your Library");
    }
    QString nothingFoundText() const {
        return app_.desktopID ? QStringLiteral("Nothing found in your settings, data or cache folders.")
                              : QStringLiteral("Nothing found outside the app bundle.");
    }
    bool leftoversReady() const { return leftovers_.has_value(); }
    QString leftoversText() const;
    QVariantList leftoverRows() const;
    bool working() const { return working_; }
    QString message() const { return message_; }
    bool canUninstall() const { return leftovers_ && !working_; }
    bool canReset() const { return leftovers_ && !leftovers_->empty() && !working_; }

    const std::optional<std::vector<Leftover>>& leftovers() const { return leftovers_; }

    // Uninstall (with the app) or reset (without): quit it, build the items, hand them over.
    Q_INVOKABLE void start(bool includeApp);
    Q_INVOKABLE void reveal(const QString& path);
    // "uninstall" or "reset" as soon as the Library search has ended; anything else is ignored.
    Q_INVOKABLE void startWhenReady(const QString& kind);

signals:
    void appChanged();
    void sizeChanged();
    void leftoversChanged();
    void workingChanged();
    void messageChanged();
    void stateChanged();

private:
    void setWorking(bool value);
    void setMessage(const QString& text);
    void pollQuit();
    void handOver();
    void startDesktopUninstall();

    AppsModel* model_;
    InstalledApp app_;
    std::optional<std::vector<Leftover>> leftovers_;
    bool working_ = false;
    QString message_;
    bool includeApp_ = false;
    QString pendingKind_;
    double quitTimeout_ = quitTimeout;
    QTimer quitPoll_;
    QElapsedTimer quitClock_;
};

}  // namespace quillmar::app
