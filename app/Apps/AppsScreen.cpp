/*
 * Turns the shared applications model into the few values its screen binds to. It keeps no state
 * of its own: each getter computes from the model when asked, and several model signals are passed
 * on as one, on which the view reads all of them again.
 */
#include "AppsScreen.h"

#include <QLocale>

#include "AppModel.h"
#include "AppsModel.h"

namespace quillmar::app {

AppsScreenController::AppsScreenController(QObject* parent)
    : QObject(parent), model_(AppModel::shared()->feature<AppsModel>()) {
    Q_ASSERT(model_);
    for (auto signal : {&AppsModel::loadedChanged, &AppsModel::loadingChanged, &AppsModel::orphansChanged,
                        &AppsModel::brewUpdatesChanged, &AppsModel::sparkleUpdatesChanged,
                        &AppsModel::storeUpdatesChanged})
        connect(model_, signal, this, &AppsScreenController::changed);
    // Connected apart from the loop because it is a member of another class, and the list there
    // needs pointers of one type.
    connect(model_, &FeatureModel::homeChanged, this, &AppsScreenController::changed);
}

QStringList AppsScreenController::tabTitles() {
    return {QStringLiteral("Uninstaller"), QStringLiteral("Leftovers"), QStringLiteral("Updates"),
            QStringLiteral("Extensions")};
}

// Empty until the first read, so the model's initial summary does not appear here.
QString AppsScreenController::subtitle() const { return model_->loaded() ? model_->homeSummary() : QString(); }

QVariantList AppsScreenController::tabs() const {
    const size_t leftovers = model_->orphans().size();
    const size_t updates = model_->updates().size();
    // Grouped by the default locale, for example 1234 as "1,234" in English.
    auto badge = [](size_t count) { return count > 0 ? QLocale().toString(static_cast<qulonglong>(count)) : QString(); };
    QVariantList list;
    for (const QString& title : tabTitles()) {
        QString count;
        // Titles serve as keys here, so a title changed in tabTitles() must be changed here too.
        if (title == QLatin1String("Leftovers")) count = badge(leftovers);
        else if (title == QLatin1String("Updates")) count = badge(updates);
        list.append(QVariantMap{{"value", title}, {"title", title}, {"countText", count}});
    }
    return list;
}

bool AppsScreenController::loading() const { return model_->loading(); }

void AppsScreenController::shown() {
    if (!model_->loaded()) model_->refresh();
}

void AppsScreenController::refresh() { model_->refresh(); }

QString AppsScreenController::debugTab(const QString& requested, const QString& current) const {
    return tabTitles().contains(requested) ? requested : current;
}

}  // namespace quillmar::app
