/*
 * Turns the scan report and the pool of findings into sorted rows and serves them to the view as a
 * list model. Free functions work on plain values: one attaches findings to their projects and
 * drops projects with nothing to show, another orders the rows by the sort keys. The model runs
 * both again when the report, the developer items or the order changes and replaces its rows as a
 * whole, so a pointer to a row lasts only until the next refresh. The list of keys is never empty,
 * which the sort getters rely on.
 */
#include "ProjectsTable.h"

#include <algorithm>

#include "AppModel.h"
#include "DedupedSize.h"
#include "Format.h"
#include "Paths.h"
#include "Platform/FileManager.h"
#include "Text.h"
#include "TextFormat.h"

namespace quillmar::app {

namespace ProjectsTable {

// The earliest date puts projects without activity first in ascending order and last in descending
// order.
Date Row::last() const { return info.lastActivity().value_or(Date::min()); }

std::string Row::gitText() const {
    if (!info.git) return "No git";
    return info.git->riskSummary().value_or("Clean");
}

std::string owner(const std::string& path, const std::vector<ProjectInfo>& projects) {
    const std::string* best = nullptr;
    for (const ProjectInfo& project : projects) {
        const std::string& candidate = project.path;
        // The "/" test keeps siblings apart: for the project /w/app, the path /w/app/build is
        // inside and /w/app2 is not.
        const bool inside = path == candidate || (path.size() > candidate.size() &&
                                                  path.compare(0, candidate.size(), candidate) == 0 &&
                                                  path[candidate.size()] == '/');
        // With projects /w and /w/app, the path /w/app/build fits both and goes to /w/app, the
        // more deeply nested one.
        if (inside && (!best || candidate.size() > best->size())) best = &candidate;
    }
    return best ? *best : std::string();
}

std::vector<Row> rows(const std::optional<ScanReport>& report, const std::vector<CleanItem>& items) {
    if (!report) return {};
    std::vector<Row> result;
    for (const ProjectInfo& project : report->projects) result.push_back(Row{.info = project});
    for (const CleanItem& item : items) {
        if (item.category != Category::projects && item.category != Category::git) continue;
        // An item without a path asks for the owner of an empty string, gets an empty answer and
        // is skipped below.
        const std::string owning = owner(item.path.value_or(""), report->projects);
        if (owning.empty()) continue;
        // The first row of that path: a report names each project once.
        auto row = std::find_if(result.begin(), result.end(), [&](const Row& r) { return r.info.path == owning; });
        // No check for end() is needed: the owner's path comes from the same projects that filled
        // the result, so a row with it exists.
        row->items.push_back(item);
    }
    std::vector<Row> kept;
    for (Row& row : result) {
        row.reclaimable = dedupedSize(row.items);
        // A repository stays even with nothing to reclaim, so its git state can still be shown; a
        // project without git needs a size above zero.
        if (row.reclaimable > 0 || row.info.git) kept.push_back(std::move(row));
    }
    return kept;
}

namespace {
int compareNames(const std::string& a, const std::string& b) {
    return Text::compareNumeric(Text::lowercasedASCII(a), Text::lowercasedASCII(b));
}

// Negative, zero or positive as in ascending order; the caller applies the direction.
int compare(const Row& a, const Row& b, Column column) {
    switch (column) {
        case Column::project: return compareNames(a.info.name, b.info.name);
        case Column::lastActivity: return a.last() < b.last() ? -1 : b.last() < a.last() ? 1 : 0;
        case Column::git: return compareNames(a.gitText(), b.gitText());
        case Column::reclaimable: return a.reclaimable < b.reclaimable ? -1 : a.reclaimable > b.reclaimable ? 1 : 0;
        // The stack has no order, so a key for it would count as a tie and leave the decision to
        // the next key.
        case Column::stack: return 0;
    }
    return 0;
}
}  // namespace

void sort(std::vector<Row>& rows, const std::vector<SortKey>& keys) {
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        for (const SortKey& key : keys) {
            const int order = compare(a, b, key.column);
            // The direction flips the test, not the finished result. Ties thus never count as
            // "less" either way, which std::stable_sort requires of its comparison.
            if (order != 0) return key.ascending ? order < 0 : order > 0;
        }
        return false;
    });
}

// Starting from reclaimable descending, a click on Project gives project ascending, then
// reclaimable descending. A second click turns project to descending. A click on Reclaimable then
// puts reclaimable descending in front of project descending.
std::vector<SortKey> clicked(std::vector<SortKey> keys, Column column) {
    if (column == Column::stack) return keys;
    if (!keys.empty() && keys.front().column == column) {
        keys.front().ascending = !keys.front().ascending;
        return keys;
    }
    // Drops the column's older key before the new one goes in front, so a column appears at most
    // once and the list can't grow with each click.
    std::erase_if(keys, [&](const SortKey& key) { return key.column == column; });
    // Names read best from A; dates and sizes from the newest and largest.
    const bool ascending = column == Column::project || column == Column::git;
    keys.insert(keys.begin(), SortKey{column, ascending});
    return keys;
}

std::vector<CleanItem> buildOutput(const Row& row) {
    std::vector<CleanItem> output;
    for (const CleanItem& item : row.items)
        if (item.category == Category::projects) output.push_back(item);
    return output;
}

}  // namespace ProjectsTable

namespace {
struct ColumnTitle {
    ProjectsTable::Column column;
    const char* title;
};
// These texts also serve as identifiers: sortBy finds a column by them and sortColumn reports
// them, so changing one changes what a caller must pass.
constexpr ColumnTitle columnTitles[] = {{ProjectsTable::Column::project, "Project"},
                                        {ProjectsTable::Column::stack, "Stack"},
                                        {ProjectsTable::Column::lastActivity, "Last activity"},
                                        {ProjectsTable::Column::git, "Git"},
                                        {ProjectsTable::Column::reclaimable, "Reclaimable"}};
}  // namespace

ProjectsTableModel::ProjectsTableModel(QObject* parent) : QAbstractListModel(parent), model_(AppModel::shared()) {
    // The shared application model must exist before this one is built: the connections and the
    // first refresh use it at once.
    Q_ASSERT(model_);
    connect(model_, &AppModel::reportChanged, this, &ProjectsTableModel::refresh);
    connect(model_, &AppModel::developerItemsChanged, this, &ProjectsTableModel::refresh);
    refresh();
}

int ProjectsTableModel::rowCount(const QModelIndex& parent) const {
    // A list has no children, so a valid parent has zero rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QHash<int, QByteArray> ProjectsTableModel::roleNames() const {
    return {{idRole, "rowId"},       {nameRole, "name"},       {pathRole, "path"},
            {stackRole, "stack"},    {lastRole, "last"},       {dormantRole, "dormant"},
            {gitRole, "git"},        {riskyRole, "risky"},     {reclaimableRole, "reclaimable"},
            {hasItemsRole, "hasItems"}};
}

QVariant ProjectsTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    const ProjectsTable::Row& row = rows_[static_cast<size_t>(index.row())];
    switch (role) {
        // The id is the path as display renders it. find compares against the same rendering, so
        // an id handed out here leads back to its row.
        case idRole: return display(row.info.path);
        case nameRole: return display(row.info.name);
        case pathRole: return display(Paths::pretty(row.info.path));
        case stackRole: {
            std::string joined;
            for (const std::string& kind : row.info.kinds) joined += (joined.empty() ? "" : ", ") + kind;
            return display(joined);
        }
        case lastRole: return display(Format::ago(row.info.lastActivity()));
        case dormantRole: return row.info.isDormant(model_->dormantDays());
        case gitRole: return display(row.gitText());
        case riskyRole: return row.info.git && row.info.git->riskSummary().has_value();
        case reclaimableRole: return display(Format::bytes(row.reclaimable));
        case hasItemsRole: return !row.items.empty();
    }
    return {};
}

QString ProjectsTableModel::sortColumn() const {
    for (const ColumnTitle& entry : columnTitles)
        if (entry.column == keys_.front().column) return entry.title;
    return {};
}

void ProjectsTableModel::sortBy(const QString& title) {
    for (const ColumnTitle& entry : columnTitles) {
        if (title != QLatin1String(entry.title)) continue;
        auto keys = ProjectsTable::clicked(keys_, entry.column);
        // A click on Stack returns the keys unchanged and ends here, without a signal or a reset.
        // Comparing the first key is enough, since a click that changes anything changes that one.
        if (keys.front().column == keys_.front().column && keys.front().ascending == keys_.front().ascending) return;
        keys_ = std::move(keys);
        // Sent before the refresh: listeners see the new sort column while the rows keep their old
        // order until the reset.
        emit sortChanged();
        refresh();
        return;
    }
}

void ProjectsTableModel::refresh() {
    auto fresh = ProjectsTable::rows(model_->report(), model_->developerItems());
    ProjectsTable::sort(fresh, keys_);
    const bool countChanges = fresh.size() != rows_.size();
    beginResetModel();
    rows_ = std::move(fresh);
    endResetModel();
    // Sent after the swap, so a listener that reads the count gets the new number.
    if (countChanges) emit countChanged();
}

const ProjectsTable::Row* ProjectsTableModel::find(const QString& id) const {
    for (const ProjectsTable::Row& row : rows_)
        if (display(row.info.path) == id) return &row;
    return nullptr;
}

bool ProjectsTableModel::hasRow(const QString& id) const { return find(id) != nullptr; }

// Measures through data, so the text is the very one a row shows. The first of equally long texts
// wins, and no rows give an empty string.
QString ProjectsTableModel::longest(Role role) const {
    QString longest;
    for (int row = 0; row < count(); ++row) {
        const QString text = data(index(row), role).toString();
        if (text.size() > longest.size()) longest = text;
    }
    return longest;
}

bool ProjectsTableModel::canClean(const QString& id) const {
    const ProjectsTable::Row* row = find(id);
    return row && !ProjectsTable::buildOutput(*row).empty();
}

void ProjectsTableModel::reveal(const QString& id) {
    if (const ProjectsTable::Row* row = find(id)) FileManager::reveal(row->info.path);
}

void ProjectsTableModel::cleanBuildOutput(const QString& id) {
    const ProjectsTable::Row* row = find(id);
    if (!row) return;
    // Taken as a copy before the application model is touched: a setter that leads to a refresh
    // would replace the rows and leave the row pointer dangling.
    auto output = ProjectsTable::buildOutput(*row);
    model_->setCleanResults({});
    model_->setReviewItems(std::move(output));
}

ProjectsTableController::ProjectsTableController(QObject* parent) : QObject(parent) {
    connect(&model_, &ProjectsTableModel::sortChanged, this, &ProjectsTableController::sortChanged);
    // Each refresh ends in a reset, so this one signal covers new data and new order alike; the
    // longest texts are worked out when they are read.
    connect(&model_, &QAbstractItemModel::modelReset, this, &ProjectsTableController::rowsChanged);
}

}  // namespace quillmar::app
