// The Protection screen's Overview tab: the hero with the scan's state and live progress, the
// engine cards and their actions, the start-up and quarantine cards, and the signing inspector.
// It lives as long as the screen, so a signature checked here stays shown across the tabs.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <string>

#include "Protection/Signing.h"

namespace quillmar::app {

class ProtectionModel;

// Asks the user for a file or program; absent when the user cancels. Tests replace it.
using SigningChooser = std::function<std::optional<std::string>()>;

// Not final: QML derives a wrapper from every type it creates.
class ProtectionOverviewController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap overview READ overview NOTIFY overviewChanged)
    Q_PROPERTY(QVariantMap live READ live NOTIFY liveChanged)
    Q_PROPERTY(QVariantMap signing READ signing NOTIFY signingChanged)
public:
    explicit ProtectionOverviewController(QObject* parent = nullptr);
    // For tests: a controller over a model of the test's own.
    explicit ProtectionOverviewController(ProtectionModel& model, QObject* parent = nullptr);

    static SigningChooser& signingChooser();

    QVariantMap overview() const { return overview_; }
    QVariantMap live() const { return live_; }
    QVariantMap signing() const { return signing_; }

    Q_INVOKABLE void quickScan();
    Q_INVOKABLE void fullScan();
    Q_INVOKABLE void stopScan();
    Q_INVOKABLE void copyInstallCommand();
    Q_INVOKABLE void updateClam();
    Q_INVOKABLE void removeClam();
    Q_INVOKABLE void setUseClam(bool value);
    // Signing inspector.
    Q_INVOKABLE void chooseSigning();
    Q_INVOKABLE void inspect(const QString& path);
    Q_INVOKABLE void dropUrls(const QList<QUrl>& urls);

signals:
    void overviewChanged();
    void liveChanged();
    void signingChanged();

private:
    void refreshOverview();
    void refreshLive();
    void refreshSigning();

    ProtectionModel& model_;
    QVariantMap overview_, live_, signing_;
    QTimer liveTimer_;
    std::optional<std::string> signingPath_;
    std::optional<SigningInfo> signingInfo_;
    bool signingChecking_ = false;
};

}  // namespace quillmar::app
