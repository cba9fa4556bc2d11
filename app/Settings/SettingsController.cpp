/*
 * Reads and writes three settings straight through the shared model's defaults store and keeps no
 * copy of its own. A setter emits nothing itself: the constructor listens to the store, picks out
 * these three keys and passes the news on as `changed`, so a write from elsewhere reaches the
 * window too. The shared AppModel must be set before a controller is built.
 */
#include "SettingsController.h"

#include <QCoreApplication>

#include "AppModel.h"
#include "ChildProcess.h"
#include "UserDefaults.h"

namespace quillmar::app {

std::string scanCommandLine(const std::string& appFolder) {
    // The copy beside the app is tried first, so it wins over another one on the search path.
    auto tool = ChildProcess::which(appFolder + "/quillmar");
    if (!tool) tool = ChildProcess::which("quillmar");
    // Nothing installed (the app runs from a build folder): how the README runs it from a checkout.
    if (!tool) return "./run scan";
    return ChildProcess::quote(*tool) + " scan";
}

SettingsController::SettingsController(QObject* parent)
    : QObject(parent), defaults_((Q_ASSERT(AppModel::shared()), AppModel::shared()->defaults())) {
    // One signal serves the three values and both labels, so a change to one setting makes QML
    // read them all again.
    connect(&defaults_, &UserDefaults::changed, this, [this](const QString& key) {
        if (UserDefaults::names(key, SettingKeys::dormantDays) || UserDefaults::names(key, SettingKeys::extraRoots) ||
            UserDefaults::names(key, SettingKeys::lowDiskWarningGB))
            emit changed();
    });
}

int SettingsController::dormantDays() const {
    return static_cast<int>(defaults_.value(SettingKeys::dormantDays));
}

void SettingsController::setDormantDays(int days) {
    // An equal value stops here, which spares the store a write and ends the round trip of a
    // control bound both ways.
    if (days == dormantDays()) return;
    defaults_.set(SettingKeys::dormantDays, days);
}

int SettingsController::lowDiskGB() const {
    return static_cast<int>(defaults_.value(SettingKeys::lowDiskWarningGB));
}

void SettingsController::setLowDiskGB(int gigabytes) {
    if (gigabytes == lowDiskGB()) return;
    defaults_.set(SettingKeys::lowDiskWarningGB, gigabytes);
}

QString SettingsController::extraRoots() const { return QString::fromStdString(defaults_.value(SettingKeys::extraRoots)); }

void SettingsController::setExtraRoots(const QString& text) {
    if (text == extraRoots()) return;
    defaults_.set(SettingKeys::extraRoots, text.toStdString());
}

QString SettingsController::dormantLabel() const {
    return QStringLiteral("A project is dormant after ") + QString::number(dormantDays()) + QStringLiteral(" days");
}

QString SettingsController::lowDiskLabel() const {
    return QStringLiteral("Warn when free space drops below ") + QString::number(lowDiskGB()) + QStringLiteral(" GB");
}

QString SettingsController::commandLine() const {
    return QString::fromStdString(scanCommandLine(QCoreApplication::applicationDirPath().toStdString()));
}

}  // namespace quillmar::app
