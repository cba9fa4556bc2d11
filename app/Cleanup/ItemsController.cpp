/*
 * Turns one of two item pools of AppModel into a filtered, grouped, flat list that QML can draw,
 * and sends clicks on that list back to AppModel. A rebuild runs the pool through the ItemList
 * functions and gives the sections to the rows model, which flattens them into lines that point
 * back into the sections by index. Ticks and the highlighted item are not stored here: a click
 * changes AppModel, whose signal then makes the rows and the bar texts read it again. Pool changes
 * arrive by signal too, and a stored key of what the list was built for decides whether they
 * regroup it.
 */
#include "ItemsController.h"

#include <QDateTime>
#include <QLocale>

#include "AppModel.h"
#include "BackgroundJobs.h"
#include "DebugHook.h"
#include "DedupedSize.h"
#include "Format.h"
#include "Paths.h"
#include "Platform/Clipboard.h"
#include "Platform/FileManager.h"
#include "Text.h"
#include "TextFormat.h"

namespace quillmar::app {

namespace {

QString tickName(ItemList::Tick tick) {
    switch (tick) {
        case ItemList::Tick::on: return QStringLiteral("on");
        case ItemList::Tick::mixed: return QStringLiteral("mixed");
        case ItemList::Tick::off: break;
    }
    return QStringLiteral("off");
}

// The small tier dots of a group line: one per tier present, with "3 Review" as its help.
QVariantList tierDots(const std::map<Tier, int>& counts) {
    QVariantList dots;
    // Walks the tiers in their fixed order, so the dots of different groups line up the same way.
    for (Tier tier : TierInfo::allCases) {
        auto found = counts.find(tier);
        if (found == counts.end() || found->second <= 0) continue;
        dots.append(QVariantMap{{"tier", static_cast<int>(tier)},
                                {"help", QString::number(found->second) + " " + display(TierInfo::label(tier))}});
    }
    return dots;
}

// "Dec 17, 2026 (today)".
QString lastChangeText(Date date) {
    return dayMonthYear(localTime(date).date()) + " (" + display(Format::ago(date)) + ")";
}

// What cleaning does to an item, in the words of its own action.
QString whatHappens(const CleanItem& item) {
    // Every recoverable action gets the same sentence; the others describe themselves through
    // their summary.
    if (item.action.isRecoverable()) return QStringLiteral("Moved to the Trash.");
    return display(item.action.summary());
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// ItemRowsModel

ItemRowsModel::ItemRowsModel(AppModel& model, QObject* parent) : QAbstractListModel(parent), model_(model) {}

int ItemRowsModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent means a view asks for children of a row, and there are
    // none.
    return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QHash<int, QByteArray> ItemRowsModel::roleNames() const {
    // QML reads the roles by these names. A new role needs an entry here and a case in data() for
    // each kind of line that should answer it.
    return {{kindRole, "kind"},         {titleRole, "title"},       {symbolRole, "symbol"},
            {countTextRole, "countText"}, {sizeTextRole, "sizeText"}, {tickRole, "tick"},
            {groupIdRole, "groupId"},   {expandedRole, "expanded"}, {tierDotsRole, "tierDots"},
            {itemIdRole, "itemId"},     {pathRole, "path"},         {agoRole, "ago"},
            {tierRole, "tier"},         {estimateRole, "estimate"}, {warningsRole, "warnings"},
            {hasRebuildRole, "hasRebuild"}, {highlightedRole, "highlighted"}, {indentedRole, "indented"}};
}

// Gives null for header and group lines and for rows out of range, which is how tick() and
// highlight() tell an item row from the rest. The pointer leads into sections_, so it holds until
// the next setSections and must not be kept.
const CleanItem* ItemRowsModel::itemAt(int row) const {
    if (row < 0 || row >= rowCount()) return nullptr;
    const Line& line = lines_[static_cast<size_t>(row)];
    if (line.kind != Line::Kind::item) return nullptr;
    return &sections_[line.section].groups[line.group].items[line.item];
}

// Returns copies of what the line covers after filtering. A section header also covers the members
// of closed groups: with 5 items in the section and 3 of them in a closed group, all 5 are
// returned. Items hidden by the tier filter or the search are not in sections_ and so stay
// untouched by a header click.
std::vector<CleanItem> ItemRowsModel::headerItems(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    const Line& line = lines_[static_cast<size_t>(row)];
    if (line.kind == Line::Kind::header) return sections_[line.section].items;
    if (line.kind == Line::Kind::group) return sections_[line.section].groups[line.group].items;
    return {};
}

QVariant ItemRowsModel::data(const QModelIndex& index, int role) const {
    // An unknown role or an invalid index gives an empty QVariant, and so does a role that the
    // line's kind does not have, such as the path of a header.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Line& line = lines_[static_cast<size_t>(index.row())];
    const ItemList::Section& section = sections_[line.section];
    if (line.kind == Line::Kind::header) {
        switch (role) {
            case kindRole: return QStringLiteral("header");
            case titleRole: return display(CategoryInfo::rawValue(section.category));
            case symbolRole: return display(CategoryInfo::symbol(section.category));
            case countTextRole: return QString::number(section.items.size());
            case sizeTextRole: return display(Format::bytes(section.size));
            case tickRole: return tickName(ItemList::headerTick(section.items, model_.selected()));
            default: return {};
        }
    }
    // Reached for group and item lines alone. A header line carries no meaningful group index, so
    // the group must not be looked up before the header case has returned.
    const ItemList::Group& group = section.groups[line.group];
    if (line.kind == Line::Kind::group) {
        switch (role) {
            case kindRole: return QStringLiteral("group");
            case titleRole: return display(group.name);
            case countTextRole: return QString::number(group.items.size()) + " items";
            case sizeTextRole: return display(Format::bytes(group.size));
            case tickRole: return tickName(ItemList::headerTick(group.items, model_.selected()));
            case groupIdRole: return display(group.id);
            case expandedRole: return isExpanded(group.id);
            case tierDotsRole: return tierDots(group.tierCounts);
            default: return {};
        }
    }
    const CleanItem& item = group.items[line.item];
    switch (role) {
        case kindRole: return QStringLiteral("item");
        case titleRole: return display(item.title);
        case sizeTextRole: return display(Format::bytes(item.size));
        case tickRole: return model_.selected().count(item.id) ? QStringLiteral("on") : QStringLiteral("off");
        // The id travels to QML and comes back in calls such as reveal() and cleanOnly(), where
        // poolItem() compares it whole. It has to come back unchanged.
        case itemIdRole: return display(item.id);
        case pathRole: return item.path ? display(Paths::pretty(*item.path)) : QString();
        case agoRole: return item.lastUsed ? display(Format::ago(item.lastUsed)) : QString();
        case tierRole: return static_cast<int>(item.tier);
        case estimateRole: return item.sizeIsEstimate;
        case warningsRole: {
            QStringList lines;
            for (const std::string& warning : item.warnings) lines.append(display(warning));
            return lines.join('\n');
        }
        case hasRebuildRole: return item.rebuild.has_value();
        case highlightedRole: return model_.inspected() && *model_.inspected() == item.id;
        // A lone item stands directly under its section header without a group line, so it is not
        // indented.
        case indentedRole: return group.items.size() > 1;
        default: return {};
    }
}

// Works out the lines from sections_ and expanded_ without changing either, so both must be up to
// date before the call. For a section with a closed group of 3, a group of 1 and an open group of
// 2, it gives 6 lines: the header, the closed group, the lone item, the open group and its 2
// members.
std::vector<ItemRowsModel::Line> ItemRowsModel::flatten() const {
    std::vector<Line> lines;
    for (size_t s = 0; s < sections_.size(); ++s) {
        lines.push_back({Line::Kind::header, s});
        const auto& groups = sections_[s].groups;
        for (size_t g = 0; g < groups.size(); ++g) {
            // A group of one is shown as its item alone.
            if (groups[g].items.size() == 1) {
                lines.push_back({Line::Kind::item, s, g, 0});
                continue;
            }
            lines.push_back({Line::Kind::group, s, g});
            if (!isExpanded(groups[g].id)) continue;
            for (size_t i = 0; i < groups[g].items.size(); ++i) lines.push_back({Line::Kind::item, s, g, i});
        }
    }
    return lines;
}

void ItemRowsModel::setSections(std::vector<ItemList::Section> sections) {
    // Lines hold indexes into sections_, so both are replaced inside one reset; a view that read
    // between the two would follow old indexes into new sections. expanded_ is left alone, so an
    // open group that a filter hides is open again when it returns.
    beginResetModel();
    sections_ = std::move(sections);
    lines_ = flatten();
    endResetModel();
}

// Opens or closes one group by inserting or removing just its member rows, so that views need not
// reset the whole list. An id without a group line, such as that of a group of one, changes
// nothing.
void ItemRowsModel::toggleGroup(const std::string& groupId) {
    // Find the group's line; its members follow it directly while it is open.
    for (size_t row = 0; row < lines_.size(); ++row) {
        const Line line = lines_[row];
        if (line.kind != Line::Kind::group || sections_[line.section].groups[line.group].id != groupId) continue;
        const int members = static_cast<int>(sections_[line.section].groups[line.group].items.size());
        const int first = static_cast<int>(row) + 1;
        if (isExpanded(groupId)) {
            // Qt wants the first and last row, both inclusive, before the data changes. A group on
            // row 4 with 3 members announces rows 5 to 7. expanded_ is changed before flatten()
            // because flatten() reads it, and the end call comes after the new lines are in place.
            beginRemoveRows({}, first, first + members - 1);
            expanded_.erase(groupId);
            lines_ = flatten();
            endRemoveRows();
        } else {
            beginInsertRows({}, first, first + members - 1);
            expanded_.insert(groupId);
            lines_ = flatten();
            endInsertRows();
        }
        // The group line itself stays on its row, since its members come after it, but its
        // expanded state has changed and must be announced separately.
        emit dataChanged(index(static_cast<int>(row)), index(static_cast<int>(row)), {expandedRole});
        return;
    }
}

void ItemRowsModel::refreshTicks() {
    // Without lines the last row would be -1 and give no valid index.
    if (lines_.empty()) return;
    // The whole range is announced because one tick can change three boxes: the item's own, its
    // group's and its section's. The listed roles spare the views from reading the texts again.
    emit dataChanged(index(0), index(rowCount() - 1), {tickRole, highlightedRole});
}

// ---------------------------------------------------------------------------------------------
// ItemsController

ItemsController::ItemsController(QObject* parent)
    : QObject(parent), model_(*AppModel::shared()), rows_(*AppModel::shared()) {
    connect(&model_, &AppModel::reportChanged, this, &ItemsController::poolMayHaveChanged);
    connect(&model_, &AppModel::developerItemsChanged, this, &ItemsController::poolMayHaveChanged);
    connect(&model_, &AppModel::systemItemsChanged, this, &ItemsController::poolMayHaveChanged);
    connect(&model_, &AppModel::scanningChanged, this, &ItemsController::screenStateChanged);
    connect(&model_, &AppModel::scanFilesChanged, this, &ItemsController::scanFilesChanged);
    // The selection can also change outside this screen's own actions, so the boxes and the bar
    // follow the signal instead of being updated by the methods that tick.
    connect(&model_, &AppModel::selectedChanged, this, [this] {
        rows_.refreshTicks();
        emit ticksChanged();
    });
    connect(&model_, &AppModel::inspectedChanged, this, [this] {
        rows_.refreshTicks();
        emit inspectorChanged();
    });
    // The debug hook can ask for the items or the projects view by its segment's title.
    auto followDebugTab = [this] {
        const DebugBus& bus = DebugBus::shared();
        if (!bus.hasTab()) return;
        if (bus.tab() == QLatin1String("Projects")) setShowProjects(true);
        if (bus.tab() == QLatin1String("Items")) setShowProjects(false);
    };
    connect(&DebugBus::shared(), &DebugBus::tabChanged, this, followDebugTab);
    // Called once directly, so that a tab asked for before this controller existed is still
    // followed.
    followDebugTab();
    // The first grouping. builtFor_ is empty until here, and AppModel may already hold items.
    rebuild();
}

void ItemsController::setKind(const QString& kind) {
    // Any text other than "system" counts as developer.
    const bool developer = kind != QLatin1String("system");
    if (developer == developer_) return;
    developer_ = developer;
    // The projects view belongs to the Developer screen. Without this the flag would still be set
    // on the way back from Cleanup.
    if (!developer_) showProjects_ = false;
    emit kindChanged();
    poolMayHaveChanged();
    emit screenStateChanged();
}

const std::vector<CleanItem>& ItemsController::pool() const {
    return developer_ ? model_.developerItems() : model_.systemItems();
}

QString ItemsController::title() const { return developer_ ? QStringLiteral("Developer") : QStringLiteral("Cleanup"); }

QString ItemsController::subtitle() const {
    if (!model_.hasReport()) return {};
    return display(Format::bytes(dedupedSize(pool())) + " reclaimable");
}

// The order of the checks matters: a running scan hides older results, and a missing report comes
// before the switch to projects. "nothing" stands for a list without sections, whether the filter
// hid everything or the pool itself is empty.
QString ItemsController::screenState() const {
    if (model_.scanning()) return QStringLiteral("scanning");
    if (!model_.hasReport()) return QStringLiteral("empty");
    if (developer_ && showProjects_) return QStringLiteral("projects");
    return rows_.sections().empty() ? QStringLiteral("nothing") : QStringLiteral("list");
}

QString ItemsController::scanFilesText() const { return groupedNumber(model_.scanFiles()) + " files read"; }

QString ItemsController::emptySymbol() const {
    return developer_ ? QStringLiteral("chevron.left.forwardslash.chevron.right") : QStringLiteral("sparkles");
}
QString ItemsController::emptyTitle() const {
    return developer_ ? QStringLiteral("Find rebuildable space") : QStringLiteral("Find junk");
}
QString ItemsController::emptyMessage() const {
    return developer_ ? QStringLiteral("Quillmar looks for build output, dependency folders, package caches, "
                                       "simulators, Docker data and stale worktrees, and checks git before "
                                       "suggesting anything project-sized.")
                      : QStringLiteral("Caches, logs, Trash, mail attachment copies, old installers and device backups.");
}

void ItemsController::setShowProjects(bool show) {
    // A request for projects on the Cleanup screen becomes a request to turn them off, so
    // showProjects_ is never true there.
    show = show && developer_;
    if (show == showProjects_) return;
    showProjects_ = show;
    emit screenStateChanged();
}

void ItemsController::setShowInspector(bool show) {
    if (show == showInspector_) return;
    showInspector_ = show;
    emit showInspectorChanged();
}

bool ItemsController::scanEnabled() const { return !model_.scanning(); }

QVariantList ItemsController::chips() const {
    QVariantList chips;
    // The value -1 stands for no filter, matching tierFilter() and what chooseTier() accepts.
    chips.append(QVariantMap{{"tier", -1},
                             {"label", "All"},
                             {"countText", groupedNumber(static_cast<int64_t>(pool().size()))},
                             {"selected", !tierFilter_.has_value()}});
    // The counts cover the whole pool, not what passes the filter, so they stay the same while the
    // user types or changes tier. Tiers without items get no chip.
    for (Tier tier : TierInfo::allCases) {
        auto found = tierCounts_.find(tier);
        if (found == tierCounts_.end() || found->second <= 0) continue;
        chips.append(QVariantMap{{"tier", static_cast<int>(tier)},
                                 {"label", display(TierInfo::label(tier))},
                                 {"countText", groupedNumber(found->second)},
                                 {"selected", tierFilter_ == tier}});
    }
    return chips;
}

void ItemsController::setSearch(const QString& search) {
    const std::string typed = search.toStdString();
    if (typed == search_) return;
    search_ = typed;
    emit searchChanged();
    rebuild();
}

QString ItemsController::nothingText() const { return display(ItemList::nothingMatchesText(search_)); }

// Looks at the whole pool instead of the filtered rows, so the age column keeps its width while
// the filter changes. Length is counted in characters, and of equally long texts the first is
// kept.
QString ItemsController::longestAgo() const {
    QString longest;
    for (const CleanItem& item : pool()) {
        if (!item.lastUsed) continue;
        const QString ago = display(Format::ago(item.lastUsed));
        if (ago.size() > longest.size()) longest = ago;
    }
    return longest;
}

bool ItemsController::barVisible() const { return model_.hasReport() && !model_.scanning(); }

QString ItemsController::selectedCountText() const {
    // Counts pool items whose id is ticked instead of taking the size of the selection, because
    // the selection is shared and may hold ids that are not in this pool.
    return QString::number(ItemList::ticked(pool(), model_.selected()).size()) + " selected";
}

QString ItemsController::selectedSizeText() const {
    // Uses the same dedupedSize() as the subtitle, so with everything ticked both show the same
    // figure.
    return display(Format::bytes(dedupedSize(ItemList::ticked(pool(), model_.selected()))));
}

bool ItemsController::hasTicked() const {
    // Stops at the first ticked item, where the count text has to go through the whole pool.
    for (const CleanItem& item : pool())
        if (model_.selected().count(item.id)) return true;
    return false;
}

ItemsController::ListKey ItemsController::listKey() const {
    ListKey key;
    if (model_.report()) key.date = model_.report()->date;
    key.count = pool().size();
    key.tier = tierFilter_;
    key.search = search_;
    return key;
}

void ItemsController::poolMayHaveChanged() {
    // These go out whether or not the list is regrouped: the subtitle, the bar and the inspector
    // read the pool directly, not the grouped rows.
    emit poolChanged();
    emit ticksChanged();
    emit inspectorChanged();
    emit screenStateChanged();
    // Only a new report or a pool of another size regroups the list.
    if (builtFor_ != listKey()) rebuild();
}

// Stores the key, the tier counts and the rows before any signal goes out, since the handlers read
// chips() and screenState() at once. The screen state is announced as well because a filter can
// empty the list or fill it again.
void ItemsController::rebuild() {
    builtFor_ = listKey();
    tierCounts_ = ItemList::tierCounts(pool());
    rows_.setSections(ItemList::build(ItemList::filtered(pool(), tierFilter_, search_)));
    emit listChanged();
    emit screenStateChanged();
}

void ItemsController::chooseTier(int tier) {
    // A negative number clears the filter. Choosing the tier that is already active returns below
    // without a rebuild, so it does not switch the filter off.
    std::optional<Tier> chosen = tier < 0 ? std::nullopt : TierInfo::fromRaw(tier);
    if (chosen == tierFilter_) return;
    tierFilter_ = chosen;
    rebuild();
}

void ItemsController::toggleGroup(const QString& groupId) { rows_.toggleGroup(groupId.toStdString()); }

void ItemsController::tick(int row) {
    // An item row is toggled alone and ends here. For other rows itemAt() gives null and the
    // header rule applies; a row out of range gives no items either, so the click does nothing.
    if (const CleanItem* item = rows_.itemAt(row)) {
        model_.toggle(*item);
        return;
    }
    const std::vector<CleanItem> items = rows_.headerItems(row);
    if (items.empty()) return;
    // The change can come back without items, for instance when a header covers nothing but
    // Careful items and none is ticked. AppModel is then left alone.
    ItemList::HeaderChange change = ItemList::headerClick(items, model_.selected());
    if (!change.items.empty()) model_.setSelected(change.items, change.tick);
}

void ItemsController::highlight(int row) {
    if (const CleanItem* item = rows_.itemAt(row)) model_.setInspected(item->id);
}

void ItemsController::scan() {
    if (!model_.scanning()) model_.scan();
}

void ItemsController::selectSafe() {
    // Unticks the whole pool first, so that ticks on Review or Careful items do not survive. Both
    // calls pass items of this pool alone, which leaves ticks elsewhere as they are.
    model_.setSelected(pool(), false);
    model_.setSelected(ItemList::safeItems(pool()), true);
}

void ItemsController::clear() { model_.setSelected(pool(), false); }

// The shared way into the review, for the ticked items and for a single one. Results of an earlier
// cleaning are cleared before the new items are set.
void ItemsController::handOver(std::vector<CleanItem> items) {
    model_.setCleanResults({});
    model_.setReviewItems(std::move(items));
}

void ItemsController::reviewAndClean() {
    std::vector<CleanItem> ticked = ItemList::ticked(pool(), model_.selected());
    if (ticked.empty()) return;
    handOver(std::move(ticked));
}

// Searches the current pool by exact id and gives null when the id is gone or belongs to the other
// pool, so a late click from QML does nothing. The pointer leads into the pool and is meant for
// immediate use.
const CleanItem* ItemsController::poolItem(const QString& itemId) const {
    const std::string wanted = itemId.toStdString();
    for (const CleanItem& item : pool())
        if (item.id == wanted) return &item;
    return nullptr;
}

const CleanItem* ItemsController::inspectedItem() const {
    // The highlight is kept as an id in AppModel and can outlive its item or belong to the other
    // screen. Both cases count as nothing inspected here.
    if (!model_.inspected()) return nullptr;
    return poolItem(QString::fromStdString(*model_.inspected()));
}

void ItemsController::reveal(const QString& itemId) {
    const CleanItem* item = poolItem(itemId);
    if (item && item->path) FileManager::reveal(*item->path);
}

void ItemsController::copyRebuild(const QString& itemId) {
    const CleanItem* item = poolItem(itemId);
    if (item && item->rebuild) Clipboard::copy(*item->rebuild);
}

void ItemsController::cleanOnly(const QString& itemId) {
    // Hands over a copy of this one item and ignores the ticks, which stay as they are.
    if (const CleanItem* item = poolItem(itemId)) handOver({*item});
}

bool ItemsController::hasPath(const QString& itemId) const {
    const CleanItem* item = poolItem(itemId);
    return item && item->path;
}

bool ItemsController::hasRebuild(const QString& itemId) const {
    const CleanItem* item = poolItem(itemId);
    return item && item->rebuild;
}

QVariantMap ItemsController::inspector() const {
    const CleanItem* item = inspectedItem();
    // An empty map means nothing is highlighted; hasInspected() gives the same answer as a bool.
    if (!item) return {};
    QStringList warnings;
    for (const std::string& warning : item->warnings) warnings.append(display(warning));
    // Optional values come as a flag and a text, such as hasPath and location, so QML can hide a
    // line without judging by an empty text.
    return {{"id", display(item->id)},
            {"category", display(CategoryInfo::rawValue(item->category))},
            {"categorySymbol", display(CategoryInfo::symbol(item->category))},
            {"title", display(item->title)},
            {"sizeText", display(Format::bytes(item->size))},
            {"estimate", item->sizeIsEstimate},
            {"tier", static_cast<int>(item->tier)},
            {"tierMeaning", display(TierInfo::meaning(item->tier))},
            {"explanation", display(item->explanation)},
            {"warnings", warnings},
            {"hasRebuild", item->rebuild.has_value()},
            {"rebuild", item->rebuild ? display(*item->rebuild) : QString()},
            {"whatHappens", whatHappens(*item)},
            {"hasLastChange", item->lastUsed.has_value()},
            {"lastChange", item->lastUsed ? lastChangeText(*item->lastUsed) : QString()},
            {"hasPath", item->path.has_value()},
            {"location", item->path ? display(Paths::pretty(*item->path)) : QString()}};
}

}  // namespace quillmar::app
