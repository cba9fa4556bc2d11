/*
 * Builds the one map that the view draws from and keeps the set of ticked ids that goes into it.
 * Ticks, visits and news from the model all end in the same refresh, which builds the map anew and
 * emits a signal only when it differs. Measuring runs through the model and comes back in a
 * callback that first drops ticks whose items are gone. The ticked items leave through the shared
 * AppModel for review.
 */
#include "PrivacyController.h"

#include <QPointer>

#include <algorithm>
#include <map>

#include "AppModel.h"
#include "DedupedSize.h"
#include "Format.h"
#include "Protection/Privacy.h"
#include "ProtectionModel.h"
#include "ProtectionScreen.h"
#include "TextFormat.h"

namespace quillmar::app {

PrivacyController::PrivacyController(QObject* parent) : PrivacyController(appProtection(), parent) {
    // Leaving the list open through a clean measures it again when the clean ends.
    AppModel* app = AppModel::shared();
    connect(app, &AppModel::cleaningChanged, this, [this, app] {
        // The signal also marks the start of a clean, hence the first test. A list that was never
        // measured stays unmeasured.
        if (!app->cleaning() && active_ && model_.privacyLoaded()) checkPrivacy();
    });
}

PrivacyController::PrivacyController(ProtectionModel& model, QObject* parent) : QObject(parent), model_(model) {
    connect(&model_, &ProtectionModel::privacyChanged, this, &PrivacyController::refreshPrivacy);
    // Fills the map once, so a reader finds its keys before the model has sent any signal.
    refreshPrivacy();
}

void PrivacyController::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    // Each visit starts again with nothing ticked.
    privacySelected_.clear();
    // Listeners to this signal find the ticks gone, but the map still shows them until the refresh
    // that follows.
    emit activeChanged();
    refreshPrivacy();
}

void PrivacyController::refreshPrivacy() {
    QVariantMap map;
    // Loading is tested first, so measuring again shows as loading even while the earlier items
    // are still there.
    map["state"] = model_.privacyLoading()  ? QStringLiteral("loading")
                   : !model_.privacyLoaded() ? QStringLiteral("intro")
                   : model_.privacyItems().empty() ? QStringLiteral("empty")
                                                   : QStringLiteral("list");
    map["loaded"] = model_.privacyLoaded();
    // Sections by group, in plain byte order of their names; rows by title, stable.
    std::map<std::string, std::vector<const CleanItem*>> groups;
    // The pointers refer into the model's own list and must not outlive this function.
    for (const CleanItem& item : model_.privacyItems()) groups[item.group].push_back(&item);
    // Browsers are looked up only when a list is shown. A section counts as running when its group
    // name is in this set, so both must use the same names.
    const std::set<std::string> running =
        map["state"] == QLatin1String("list") ? Privacy::runningBrowsers() : std::set<std::string>{};
    QVariantList sections;
    for (auto& [group, items] : groups) {
        std::stable_sort(items.begin(), items.end(), [](const CleanItem* a, const CleanItem* b) { return a->title < b->title; });
        std::vector<CleanItem> members;
        QVariantList rows;
        for (const CleanItem* item : items) {
            members.push_back(*item);
            rows.append(QVariantMap{{"id", display(item->id)},
                                    {"title", display(item->title)},
                                    {"explanation", display(item->explanation)},
                                    {"tier", static_cast<int>(item->tier)},
                                    {"size", q(Format::bytes(item->size))},
                                    {"ticked", privacySelected_.count(item->id) > 0}});
        }
        sections.append(QVariantMap{{"title", display(group)},
                                    {"running", running.count(group) > 0},
                                    {"size", q(Format::bytes(dedupedSize(members)))},
                                    {"rows", rows}});
    }
    map["sections"] = sections;
    // Counted from the model's items and not from the ticks, so a tick whose item has gone adds
    // nothing.
    std::vector<CleanItem> chosen;
    for (const CleanItem& item : model_.privacyItems())
        if (privacySelected_.count(item.id)) chosen.push_back(item);
    map["selectionText"] =
        QStringLiteral("%1 selected \u00b7 ").arg(chosen.size()) + handledSpace(chosen);
    map["canReview"] = !chosen.empty();
    if (map == privacy_) return;
    privacy_ = map;
    emit privacyChanged();
}

void PrivacyController::checkPrivacy() {
    model_.loadPrivacy([this, guard = QPointer<PrivacyController>(this)] {
        // The controller may be destroyed before the measuring ends; this guard must come before
        // any use of its members.
        if (!guard) return;
        std::set<std::string> present;
        for (const CleanItem& item : model_.privacyItems()) present.insert(item.id);
        // Without this, an item that vanished and came back later would appear ticked already.
        std::erase_if(privacySelected_, [&](const std::string& id) { return !present.count(id); });
        refreshPrivacy();
    });
}

void PrivacyController::togglePrivacy(const QString& id) {
    const std::string key = id.toStdString();
    // erase returns 0 when the id was not ticked, and only then is it inserted.
    if (!privacySelected_.erase(key)) privacySelected_.insert(key);
    refreshPrivacy();
}

void PrivacyController::selectCaches() {
    // Replaces the selection: ticks set by hand on items of other tiers are lost.
    privacySelected_.clear();
    for (const CleanItem& item : model_.privacyItems())
        if (item.tier == Tier::safe) privacySelected_.insert(item.id);
    refreshPrivacy();
}

void PrivacyController::reviewPrivacy() {
    AppModel* app = AppModel::shared();
    if (!app) return;
    std::vector<CleanItem> chosen;
    for (const CleanItem& item : model_.privacyItems())
        if (privacySelected_.count(item.id)) chosen.push_back(item);
    if (chosen.empty()) return;
    app->setCleanResults({});
    app->setReviewItems(std::move(chosen));
}

}  // namespace quillmar::app
