/*
 * Builds the table of installed apps from the model's inventory and sizes, and works out the
 * smallest update that brings the view in line with it. Changes of the model go through a queued
 * refresh, while changes of the search, filter or sort refresh at once; both end in refreshRows(),
 * which makes the rows and gives them to UninstallerRowsModel::update(). The rows are pointers
 * into a shared list of apps, so that list and its rows travel together and are replaced together.
 * The selection is kept as a path, independent of the row it is shown in.
 */
#include "UninstallerController.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "AppIconProvider.h"
#include "AppModel.h"
#include "AppsModel.h"
#include "Format.h"
#include "Platform/FileManager.h"

namespace quillmar::app {

namespace Uninstaller {

std::vector<Row> rows(const std::vector<InstalledApp>& apps, const std::unordered_map<std::string, uint64_t>& sizes,
                      const Options& options, Date now) {
    const QString search = QString::fromStdString(options.search);
    auto contains = [&search](const std::string& text) {
        return QString::fromStdString(text).contains(search, Qt::CaseInsensitive);
    };
    std::vector<Row> rows;
    for (const InstalledApp& app : apps) {
        // An empty search keeps all apps. An app without a bundle id can be found by its name
        // alone.
        if (!search.isEmpty() && !contains(app.name) && !(app.bundleID && contains(*app.bundleID))) continue;
        if (options.unusedOnly && !app.isUnused(unusedDays, now)) continue;
        const auto size = sizes.find(app.path);
        // An app with no entry among the sizes gets 0 and so sorts as the smallest until its size
        // arrives.
        rows.push_back({&app, size == sizes.end() ? 0 : size->second});
    }
    // Apps never used sort as the oldest.
    auto last = [](const Row& row) { return row.app->lastUsed.value_or(Date::min()); };
    auto before = [&](const Row& a, const Row& b) {
        switch (options.sort) {
        case SortKey::name: return a.app->name < b.app->name;
        case SortKey::size: return a.size < b.size;
        case SortKey::last: return last(a) < last(b);
        case SortKey::source:
            return AppSourceInfo::rawValue(a.app->source) < AppSourceInfo::rawValue(b.app->source);
        }
        return false;
    };
    // Descending order swaps the arguments instead of negating the result: a negated "less" would
    // put two equal rows each before the other, which the sort does not allow. Equal rows
    // therefore keep their order in both directions.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const Row& a, const Row& b) { return options.ascending ? before(a, b) : before(b, a); });
    return rows;
}

std::string header(const std::vector<InstalledApp>& apps, const std::unordered_map<std::string, uint64_t>& sizes) {
    uint64_t total = 0;
    for (const InstalledApp& app : apps)
        if (const auto size = sizes.find(app.path); size != sizes.end()) total += size->second;
    return std::to_string(apps.size()) + " apps \u00b7 " + Format::bytes(total);
}

}  // namespace Uninstaller

// ---------------------------------------------------------------------------------------------
// UninstallerRowsModel

int UninstallerRowsModel::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a valid parent, which would be one of its rows, has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QHash<int, QByteArray> UninstallerRowsModel::roleNames() const {
    return {{pathRole, "path"},         {nameRole, "name"},     {sizeTextRole, "sizeText"},
            {measuredRole, "measured"}, {lastTextRole, "lastText"}, {sourceRole, "source"},
            {unusedRole, "unused"},     {accessibleNameRole, "accessibleName"}};
}

namespace {
QString sizeText(const Uninstaller::Row& row) {
    return row.size > 0 ? QString::fromStdString(Format::bytes(row.size)) : QStringLiteral("…");
}

// Whether a row shows the same as before. The texts that follow the clock are compared only
// when the time has moved on.
bool sameRow(const Uninstaller::Row& a, Date aNow, const Uninstaller::Row& b, Date bNow) {
    // A new inventory holds the same apps at other addresses, so the contents are compared when
    // the pointers differ. Equal pointers skip that comparison.
    if (a.size != b.size || (a.app != b.app && !(*a.app == *b.app))) return false;
    if (aNow == bNow) return true;
    // With the same app and size, a later time can still carry it over the unused limit or change
    // the wording of its last use.
    return a.app->isUnused(Uninstaller::unusedDays, aNow) == b.app->isUnused(Uninstaller::unusedDays, bNow) &&
           Format::ago(a.app->lastUsed, aNow) == Format::ago(b.app->lastUsed, bNow);
}
}  // namespace

QVariant UninstallerRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Uninstaller::Row& row = rows_[static_cast<size_t>(index.row())];
    switch (role) {
        case pathRole: return QString::fromStdString(row.app->path);
        case nameRole: return QString::fromStdString(row.app->name);
        case sizeTextRole: return sizeText(row);
        case measuredRole: return row.size > 0;
        case lastTextRole: return QString::fromStdString(Format::ago(row.app->lastUsed, now_));
        case sourceRole: return QString::fromUtf8(AppSourceInfo::rawValue(row.app->source).data());
        case unusedRole: return row.app->isUnused(Uninstaller::unusedDays, now_);
        case accessibleNameRole: return QString::fromStdString(row.app->name) + QStringLiteral(", ") + sizeText(row);
        default: return {};
    }
}

// Takes one of three ways: the same paths in the same places need only the changed rows told, the
// same paths in another order are moved, and anything else resets the model. The old rows stay
// readable during the comparison because apps_ holds their list until it is replaced.
void UninstallerRowsModel::update(std::shared_ptr<const std::vector<InstalledApp>> apps,
                                  std::vector<Uninstaller::Row> rows, Date now) {
    const auto samePath = [](const Uninstaller::Row& a, const Uninstaller::Row& b) {
        return a.app == b.app || a.app->path == b.app->path;
    };
    const bool samePlaces =
        rows.size() == rows_.size() && std::equal(rows.begin(), rows.end(), rows_.begin(), samePath);

    // The same apps in another order (the sizes came in and the table is sorted by size): the
    // rows move, and a view keeps the ones it has drawn. Other apps: the list is replaced.
    std::vector<int> newRowOf;  // by old row
    if (!samePlaces && rows.size() == rows_.size()) {
        // The keys are views into the paths of the new apps, which the apps argument keeps alive
        // while this map is in use.
        std::unordered_map<std::string_view, int> placed;
        for (size_t i = 0; i < rows.size(); ++i) placed.emplace(rows[i].app->path, static_cast<int>(i));
        for (const Uninstaller::Row& row : rows_) {
            const auto found = placed.find(row.app->path);
            // Leaving early makes newRowOf shorter than the old list, which the check after the
            // loop takes as a sign that the apps differ.
            if (found == placed.end()) break;
            newRowOf.push_back(found->second);
        }
        // placed is smaller than the list when two rows share a path. Old and new rows then cannot
        // be matched one to one, so the mapping is dropped and the model is reset.
        if (placed.size() != rows.size() || newRowOf.size() != rows_.size()) newRowOf.clear();
    }
    // newRowOf is also empty when the places are the same, so samePlaces has to be tested as well.
    if (!samePlaces && newRowOf.empty()) {
        beginResetModel();
        apps_ = std::move(apps);
        rows_ = std::move(rows);
        now_ = now;
        endResetModel();
        ++rebuilds_;
        return;
    }

    // The rows whose figures changed, in their new places, told in runs once the rows are in.
    std::vector<std::pair<int, int>> changed;
    for (size_t old = 0; old < rows_.size(); ++old) {
        // If the old rows are A, B, C and the new ones C, A, B, newRowOf is 1, 2, 0: old row 0 is
        // compared with new row 1.
        const size_t at = newRowOf.empty() ? old : static_cast<size_t>(newRowOf[old]);
        if (sameRow(rows_[old], now_, rows[at], now)) continue;
        changed.emplace_back(static_cast<int>(at), static_cast<int>(at));
    }
    // The changed rows were met in their old order, and joining neighbours needs them by new
    // place: 5, 0, 2, 1 becomes the runs 0 to 2 and 5 to 5.
    std::sort(changed.begin(), changed.end());
    std::vector<std::pair<int, int>> runs;
    for (const auto& [row, unused] : changed) {
        if (!runs.empty() && runs.back().second == row - 1) runs.back().second = row;
        else runs.emplace_back(row, row);
    }

    if (!newRowOf.empty()) {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        // Read after the signal above, because views and proxies may create persistent indexes in
        // answer to it, and those must be moved too.
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        // index() checks the row against rowCount(), which still counts the old list. That works
        // because a move happens only between lists of equal length.
        for (const QModelIndex& index : from) to.append(this->index(newRowOf[static_cast<size_t>(index.row())]));
        // The old rows point into the old list: both are replaced together.
        apps_ = std::move(apps);
        rows_ = std::move(rows);
        now_ = now;
        changePersistentIndexList(from, to);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        ++moves_;
    } else {
        // Replaced even when no row looks different, since the new rows point into the new list
        // and later comparisons start from the new time.
        apps_ = std::move(apps);
        rows_ = std::move(rows);
        now_ = now;
    }
    // Told after the new rows are in place, because a view answers by calling data() and has to
    // get the new figures.
    for (const auto& [first, last] : runs) emit dataChanged(index(first), index(last));
}

// ---------------------------------------------------------------------------------------------
// UninstallerController

namespace {
// Ties each sort key to its column title. sortColumn() and sortBy() both read this table, so the
// titles passed in from QML must match these strings exactly.
const std::vector<std::pair<Uninstaller::SortKey, QString>>& columns() {
    static const std::vector<std::pair<Uninstaller::SortKey, QString>> list{
        {Uninstaller::SortKey::name, QStringLiteral("Name")},
        {Uninstaller::SortKey::size, QStringLiteral("Size")},
        {Uninstaller::SortKey::last, QStringLiteral("Last used")},
        {Uninstaller::SortKey::source, QStringLiteral("Source")}};
    return list;
}
}  // namespace

UninstallerController::UninstallerController(QObject* parent)
    : QObject(parent), model_(AppModel::shared()->feature<AppsModel>()) {
    Q_ASSERT(model_);
    // Changes of the model that come together (a new inventory, the loading flag, a batch of
    // sizes) update the table once.
    for (auto signal : {&AppsModel::appsChanged, &AppsModel::sizesChanged, &AppsModel::loadingChanged})
        connect(model_, signal, this, &UninstallerController::scheduleRefresh);
    // hasDetail has selectionChanged as its notifier and depends on the inventory, so new apps
    // must emit it even though the selected path stays the same.
    connect(model_, &AppsModel::appsChanged, this, &UninstallerController::selectionChanged);
    connect(this, &UninstallerController::optionsChanged, this, &UninstallerController::refreshRows);
    // Fills the table from what the model already holds, without waiting for its next signal.
    refreshRows();
    connect(model_, &AppsModel::debugStartRequested, this, [this](const QString& path, bool includeApp) {
        // Stored before the selection changes, so whoever reacts to selectionChanged can already
        // take the request. If the app was selected before, setSelection() emits nothing and
        // pendingChanged is the signal that tells of it.
        pendingPath_ = path;
        pendingKind_ = includeApp ? QStringLiteral("uninstall") : QStringLiteral("reset");
        setSelection(path);
        emit pendingChanged();
    });
}

void UninstallerController::setSearch(const QString& text) {
    if (text.toStdString() == options_.search) return;
    options_.search = text.toStdString();
    emit optionsChanged();
}

void UninstallerController::setUnusedOnly(bool value) {
    if (value == options_.unusedOnly) return;
    options_.unusedOnly = value;
    emit optionsChanged();
}

QString UninstallerController::sortColumn() const {
    for (const auto& [key, title] : columns())
        if (key == options_.sort) return title;
    return {};
}

void UninstallerController::sortBy(const QString& column) {
    for (const auto& [key, title] : columns()) {
        if (title != column) continue;
        // From the initial state, size descending, a click on "Size" turns it ascending, while a
        // click on "Name" sorts by name ascending. A title that is not in the table changes
        // nothing.
        if (key == options_.sort) options_.ascending = !options_.ascending;
        else options_.sort = key, options_.ascending = true;
        emit optionsChanged();
        return;
    }
}

void UninstallerController::refreshRows() {
    // Cleared first, so that a queued refresh still waiting finds the flag down and does nothing:
    // a direct refresh has already done its work.
    refreshPending_ = false;
    const Date now = std::chrono::system_clock::now();
    // Holding the shared pointer keeps this very list alive while the rows are made from it, and
    // update() then takes over both.
    auto apps = model_->sharedApps();
    auto rows = Uninstaller::rows(*apps, model_->sizes(), options_, now);
    rows_.update(std::move(apps), std::move(rows), now);
    emit figuresChanged();
}

void UninstallerController::scheduleRefresh() {
    // The first signal queues the refresh and the ones that follow find the flag set: appsChanged,
    // sizesChanged and loadingChanged in a row lead to one pass.
    if (refreshPending_) return;
    refreshPending_ = true;
    // The queued call runs when control is back in the event loop, and Qt drops it if the
    // controller is destroyed before that.
    QMetaObject::invokeMethod(this, [this] { if (refreshPending_) refreshRows(); }, Qt::QueuedConnection);
}

int UninstallerController::rowOf(const QString& path) const {
    const std::string wanted = path.toStdString();
    const auto& rows = rows_.rows();
    // Searches the rows as shown, so an app hidden by the search or the filter gives -1 although
    // it is still in the inventory.
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.app->path == wanted; });
    return found == rows.end() ? -1 : static_cast<int>(found - rows.begin());
}

QString UninstallerController::pathAt(int index) const {
    const auto& rows = rows_.rows();
    if (index < 0 || index >= static_cast<int>(rows.size())) return {};
    return QString::fromStdString(rows[static_cast<size_t>(index)].app->path);
}

QString UninstallerController::header() const {
    return QString::fromStdString(Uninstaller::header(model_->apps(), model_->sizes()));
}

bool UninstallerController::waiting() const { return model_->loading() && model_->apps().empty(); }

void UninstallerController::setSelection(const QString& path) {
    if (path == selection_) return;
    selection_ = path;
    emit selectionChanged();
}

bool UninstallerController::hasDetail() const {
    const std::string path = selection_.toStdString();
    // Looks in the whole inventory rather than in the table, so a selected app keeps its detail
    // while the search hides it.
    return std::any_of(model_->apps().begin(), model_->apps().end(),
                       [&](const InstalledApp& app) { return app.path == path; });
}

QString UninstallerController::takePending(const QString& path) {
    // Another app's pane gets nothing and leaves the request in place for the one it was meant
    // for.
    if (path != pendingPath_) return {};
    pendingPath_.clear();
    // Returns the kind and empties it in one step.
    return std::exchange(pendingKind_, QString());
}

void UninstallerController::reveal(const QString& path) { FileManager::reveal(path.toStdString()); }

void UninstallerController::classBegin() { AppIconProvider::install(this); }

}  // namespace quillmar::app
