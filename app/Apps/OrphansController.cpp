/*
 * Groups the model's orphans for display, keeps which files are ticked and which groups are open,
 * and hands the ticked ones to the review sheet. Ticks are stored as paths and open groups as
 * names, apart from the model, so both outlast a new list; groups and selections are worked out
 * from the model each time they are read. Each click changes one of these sets and emits
 * changed(), which makes QML read everything again. When a review closes, the orphans are loaded
 * anew and the ticks are cut down to the paths found.
 */
#include "OrphansController.h"

#include <algorithm>
#include <map>

#include "AppModel.h"
#include "AppsModel.h"
#include "Format.h"
#include "Paths.h"
#include "Platform/FileManager.h"

namespace quillmar::app {

namespace OrphanGroups {

std::vector<Group> groups(const std::vector<Leftovers::Orphan>& orphans) {
    // The map hands the groups over in name order, and the stable sort below keeps that order for
    // equal totals: A with 5, B with 9 and C with 5 come out as B, A, C.
    std::map<std::string, Group> byName;
    for (const Leftovers::Orphan& orphan : orphans) {
        // The first orphan of a name creates its group with a total of 0. Different identifiers
        // that yield the same name share one group.
        Group& group = byName[Leftovers::inferredName(orphan.bundleID)];
        group.orphans.push_back(orphan);
        group.total += orphan.size;
    }
    std::vector<Group> list;
    for (auto& [name, group] : byName) {
        group.name = name;
        list.push_back(std::move(group));
    }
    std::stable_sort(list.begin(), list.end(), [](const Group& a, const Group& b) { return a.total > b.total; });
    return list;
}

BoxState boxState(const Group& group, const std::set<std::string>& picked) {
    const auto count = std::count_if(group.orphans.begin(), group.orphans.end(),
                                     [&](const Leftovers::Orphan& orphan) { return picked.contains(orphan.path); });
    // A group without orphans also ends here, as off; otherwise it would pass the comparison below
    // as on.
    if (count == 0) return BoxState::off;
    return static_cast<size_t>(count) == group.orphans.size() ? BoxState::on : BoxState::mixed;
}

void clickBox(const Group& group, std::set<std::string>& picked) {
    // Decided once before the loop, because the loop changes the picks that boxState() counts.
    const bool any = boxState(group, picked) != BoxState::off;
    for (const Leftovers::Orphan& orphan : group.orphans) {
        if (any) picked.erase(orphan.path);
        else picked.insert(orphan.path);
    }
}

}  // namespace OrphanGroups

OrphansController::OrphansController(QObject* parent)
    : QObject(parent), model_(AppModel::shared()->feature<AppsModel>()) {
    Q_ASSERT(model_);
    connect(model_, &AppsModel::orphansChanged, this, &OrphansController::changed);
    connect(model_, &AppsModel::orphansLoadingChanged, this, &OrphansController::changed);
    AppModel* central = AppModel::shared();
    connect(central, &AppModel::reviewItemsChanged, this, [this, central] {
        const bool open = central->reviewItems().has_value();
        if (reviewing_ && !open) reviewClosed();
        reviewing_ = open;
    });
    reviewing_ = central->reviewItems().has_value();
}

QString OrphansController::state() const {
    if (model_->orphansLoading() && model_->orphans().empty()) return QStringLiteral("waiting");
    if (model_->orphans().empty()) return QStringLiteral("empty");
    return QStringLiteral("list");
}

QVariantList OrphansController::groupRows() const {
    // Indexed by the value of BoxState, so the words must stay in the order of that enum.
    static const char* states[] = {"off", "mixed", "on"};
    QVariantList rows;
    for (const OrphanGroups::Group& group : OrphanGroups::groups(model_->orphans())) {
        QVariantList files;
        for (const Leftovers::Orphan& orphan : group.orphans) {
            const QString title = QString::fromStdString(orphan.kind + " \u00b7 " + Paths::lastComponent(orphan.path));
            const QString size = QString::fromStdString(Format::bytes(orphan.size));
            files.append(QVariantMap{{"path", QString::fromStdString(orphan.path)},
                                     {"title", title},
                                     {"prettyPath", QString::fromStdString(Paths::pretty(orphan.path))},
                                     {"agoText", QString::fromStdString(Format::ago(orphan.lastModified))},
                                     {"sizeText", size},
                                     {"picked", picked_.contains(orphan.path)},
                                     {"accessibleName", title + QStringLiteral(", ") + size}});
        }
        const QString name = QString::fromStdString(group.name);
        const QString size = QString::fromStdString(Format::bytes(group.total));
        // front() always has an orphan, since groups() makes a group just when it has one to put
        // in. Where several identifiers share the name, the first one stands for the group.
        rows.append(QVariantMap{{"name", name},
                                {"bundleID", QString::fromStdString(group.orphans.front().bundleID)},
                                {"sizeText", size},
                                {"boxState", states[static_cast<int>(OrphanGroups::boxState(group, picked_))]},
                                {"open", open_.contains(group.name)},
                                {"files", files},
                                {"accessibleName", name + QStringLiteral(", ") + size}});
    }
    return rows;
}

// Goes through the model's list rather than through picked_, so a ticked path that is no longer
// listed is neither counted nor handed to the review.
std::vector<Leftovers::Orphan> OrphansController::selectedOrphans() const {
    std::vector<Leftovers::Orphan> selected;
    for (const Leftovers::Orphan& orphan : model_->orphans())
        if (picked_.contains(orphan.path)) selected.push_back(orphan);
    return selected;
}

QString OrphansController::selectedText() const {
    const auto selected = selectedOrphans();
    uint64_t total = 0;
    for (const auto& orphan : selected) total += orphan.size;
    // Leftovers go to the Trash, where they still take their space.
    return QString::fromStdString(std::to_string(selected.size()) + " selected \u00b7 " + Format::bytes(total) +
                                  " to the Trash");
}

bool OrphansController::hasSelection() const { return !selectedOrphans().empty(); }

void OrphansController::toggle(const QString& path) {
    const std::string key = path.toStdString();
    // erase() returns how many entries it removed: 1 means the path was ticked and now is not, 0
    // means it has to be added.
    if (!picked_.erase(key)) picked_.insert(key);
    emit changed();
}

void OrphansController::clickGroup(const QString& name) {
    // The groups are built afresh, and their names are unique, so at most one matches. A name that
    // is not there leaves the ticks as they are.
    for (const OrphanGroups::Group& group : OrphanGroups::groups(model_->orphans()))
        if (group.name == name.toStdString()) OrphanGroups::clickBox(group, picked_);
    emit changed();
}

void OrphansController::toggleOpen(const QString& name) {
    const std::string key = name.toStdString();
    if (!open_.erase(key)) open_.insert(key);
    emit changed();
}

void OrphansController::selectAll() {
    // This reaches the files of closed groups too; paths already ticked are left alone by the set.
    for (const Leftovers::Orphan& orphan : model_->orphans()) picked_.insert(orphan.path);
    emit changed();
}

void OrphansController::clear() {
    picked_.clear();
    emit changed();
}

void OrphansController::reviewAndClean() {
    const auto selected = selectedOrphans();
    // With nothing ticked the review items stay untouched, so no empty review is started.
    if (selected.empty()) return;
    AppModel* central = AppModel::shared();
    central->setCleanResults({});
    central->setReviewItems(Leftovers::items(selected));
}

void OrphansController::reviewClosed() {
    // The ticks are compared inside the callback, when the new list is in. They are read at that
    // moment, so ticks changed during the search count as well.
    model_->loadOrphans([this] {
        std::set<std::string> still;
        for (const Leftovers::Orphan& orphan : model_->orphans())
            if (picked_.contains(orphan.path)) still.insert(orphan.path);
        picked_ = std::move(still);
        emit changed();
    });
}

void OrphansController::reveal(const QString& path) { FileManager::reveal(path.toStdString()); }

}  // namespace quillmar::app
