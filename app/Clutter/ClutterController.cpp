/*
 * Turns the model's large files, duplicates and look-alike photos into texts, rows and pane states
 * for QML, and passes the user's actions back. An action changes the model, the model signals, and
 * the connections made in the constructor update the rows and re-emit what QML reads. A changed
 * list rebuilds its row model, while a changed tick only refreshes roles. Ticks, marks and kept
 * copies live in the model; the sort order and the highlighted rows live here. AppModel and its
 * ClutterModel must exist before construction, since both are dereferenced there.
 */
#include "ClutterController.h"

#include <QLocale>

#include <algorithm>
#include <chrono>

#include "AppModel.h"
#include "BackgroundJobs.h"
#include "DebugHook.h"
#include "FileActions.h"
#include "Format.h"
#include "PathText.h"
#include "Paths.h"
#include "ProgressText.h"
#include "Text.h"
#include "TextFormat.h"
#include "ThumbnailCache.h"

namespace quillmar::app {

namespace {
QString bytesText(uint64_t bytes) { return display(Format::bytes(bytes)); }

// Adds without wrapping. The test subtracts from the maximum because a + b could itself overflow:
// with a at UINT64_MAX - 5 and b at 8, 8 > 5 holds and the result is UINT64_MAX.
uint64_t sumClamped(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

uint64_t itemsBytes(const std::vector<CleanItem>& items) {
    uint64_t bytes = 0;
    for (const auto& item : items) bytes = sumClamped(bytes, item.size);
    return bytes;
}

Date dateOf(int64_t seconds) { return dateFromSeconds(seconds); }
}  // namespace

// ---------------------------------------------------------------------------------------------
// LargeRowsModel

int LargeRowsModel::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a valid parent, which would be one of its own rows, has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QHash<int, QByteArray> LargeRowsModel::roleNames() const {
    return {{pathRole, "path"}, {nameRole, "name"}, {folderRole, "folder"},   {kindRole, "kind"},
            {symbolRole, "symbol"}, {agoRole, "ago"}, {sizeRole, "sizeText"}, {tickedRole, "ticked"},
            {selectedRole, "selected"}};
}

QVariant LargeRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const ClutterWalk::File& file = rows_[static_cast<size_t>(index.row())];
    switch (role) {
        case pathRole: return QString::fromStdString(file.path);
        case nameRole: return display(Paths::lastComponent(file.path));
        case folderRole: return display(Paths::pretty(Paths::parent(file.path)));
        case kindRole: return display(FileKindInfo::rawValue(FileKindInfo::of(file.path)));
        case symbolRole: return display(FileKindInfo::symbol(FileKindInfo::of(file.path)));
        case agoRole: return display(Format::ago(dateOf(file.modTime)));
        case sizeRole: return bytesText(file.size);
        // Ticked and selected are separate sets. Ticks belong to the model and decide what goes to
        // the Trash; the selection is the controller's row highlight, used for the menu and the
        // preview.
        case tickedRole: return model_ && model_->largeSelected().count(file.path) != 0;
        case selectedRole: return selection_ && selection_->count(file.path) != 0;
        default: return {};
    }
}

// The rows are kept as a copy, but the model and the selection only as pointers. Both must outlive
// this object or be replaced by another call; the selection is read live, so later changes to it
// need just a refresh().
void LargeRowsModel::setRows(std::vector<ClutterWalk::File> rows, const ClutterModel* model,
                             const std::unordered_set<std::string>* selection) {
    beginResetModel();
    rows_ = std::move(rows);
    model_ = model;
    selection_ = selection;
    endResetModel();
}

void LargeRowsModel::refresh() {
    // Only the two roles that depend on the sets are announced, so the view keeps its rows and
    // position. Without the check, an empty list would send an invalid last index of row -1.
    if (!rows_.empty()) emit dataChanged(index(0), index(rowCount() - 1), {tickedRole, selectedRole});
}

// ---------------------------------------------------------------------------------------------
// DuplicateRowsModel

int DuplicateRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QHash<int, QByteArray> DuplicateRowsModel::roleNames() const {
    return {{kindRole, "kind"},     {hashRole, "hash"},     {pathRole, "path"},
            {titleRole, "title"},   {symbolRole, "symbol"}, {detailRole, "detail"},
            {sharesRole, "shares"}, {freesRole, "frees"},   {includedRole, "included"},
            {keptRole, "kept"}};
}

QVariant DuplicateRowsModel::data(const QModelIndex& index, int role) const {
    // A line stores positions in the model's group list, not the group itself. After that list
    // changes, rebuild() has to run before the lines are read again, or they could point at
    // another group or past the end.
    if (!model_ || !model_->duplicates() || !index.isValid() || index.row() >= rowCount()) return {};
    const Line& line = lines_[static_cast<size_t>(index.row())];
    const DuplicateGroup& group = (*model_->duplicates())[line.group];
    const bool included = model_->dupIncluded().count(group.hash) != 0;
    // The hash and the inclusion are answered before the split below, so the copies of a set carry
    // them as well as its heading.
    if (role == hashRole) return QString::fromStdString(group.hash);
    if (role == includedRole) return included;
    if (line.copy < 0) {
        // A set is named after the copy that stays, so its title never names a file about to go.
        const std::string kept = model_->keptPath(group);
        switch (role) {
            case kindRole: return QStringLiteral("set");
            case titleRole: return display(Paths::lastComponent(kept));
            case symbolRole: return display(FileKindInfo::symbol(FileKindInfo::of(kept)));
            case detailRole:
                return QString::number(group.files.size()) + QStringLiteral(" copies \u00d7 ") + bytesText(group.size);
            case sharesRole: return group.sharesStorage();
            // What a set frees depends on which copy stays, so this figure is worked out again for
            // the kept path and is among the roles that refresh() announces.
            case freesRole: return bytesText(group.reclaimable(model_->keptPath(group))) + QStringLiteral(" to the Trash");
            default: return {};
        }
    }
    const DuplicateFile& file = group.files[static_cast<size_t>(line.copy)];
    switch (role) {
        case kindRole: return QStringLiteral("copy");
        case pathRole: return QString::fromStdString(file.path);
        case titleRole: return display(Paths::pretty(file.path));
        case detailRole: return display(Format::ago(file.modified));
        case keptRole: return file.path == model_->keptPath(group);
        default: return {};
    }
}

// Flattens the sets into one list: a heading line with copy -1, followed by a line for each copy.
// Two sets of 2 and 3 files become 7 lines: (0,-1), (0,0), (0,1), (1,-1), (1,0), (1,1), (1,2).
void DuplicateRowsModel::rebuild(const ClutterModel* model) {
    beginResetModel();
    model_ = model;
    lines_.clear();
    if (model_ && model_->duplicates()) {
        const auto& groups = *model_->duplicates();
        for (size_t g = 0; g < groups.size(); ++g) {
            lines_.push_back({g, -1});
            for (size_t c = 0; c < groups[g].files.size(); ++c) lines_.push_back({g, static_cast<int>(c)});
        }
    }
    endResetModel();
}

void DuplicateRowsModel::refresh() {
    // A new kept copy changes the heading's title, symbol and freed bytes as well as the kept
    // flags. Paths, copy counts and dates stay as they were and are left out.
    if (!lines_.empty())
        emit dataChanged(index(0), index(rowCount() - 1), {titleRole, symbolRole, freesRole, includedRole, keptRole});
}

// ---------------------------------------------------------------------------------------------
// SimilarGroupsModel

int SimilarGroupsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count_; }

QHash<int, QByteArray> SimilarGroupsModel::roleNames() const { return {{idRole, "groupId"}, {tilesRole, "tiles"}}; }

QString SimilarGroupsModel::caption(const SimilarImage& image) {
    QString text = bytesText(image.size);
    // An image with a pixel count of 0 shows its size alone. Otherwise the count is given in
    // millions with one decimal: 4032 by 3024 is 12,192,768 pixels, shown as "12.2 MP".
    if (image.pixels > 0)
        text += QStringLiteral(" \u00b7 ") + QString::asprintf("%.1f MP", static_cast<double>(image.pixels) / 1e6);
    return text;
}

QVariant SimilarGroupsModel::data(const QModelIndex& index, int role) const {
    if (!model_ || !model_->similar() || !index.isValid() || index.row() >= rowCount()) return {};
    const SimilarGroup& group = (*model_->similar())[static_cast<size_t>(index.row())];
    if (role == idRole) return display(group.id());
    if (role != tilesRole) return {};
    // The images of a group travel as one list in a single role, so a changed mark makes QML read
    // the whole list of tiles again.
    QVariantList tiles;
    for (const auto& image : group.images)
        tiles.append(QVariantMap{{"path", QString::fromStdString(image.path)},
                                 {"name", display(Paths::lastComponent(image.path))},
                                 {"caption", caption(image)},
                                 {"marked", model_->similarRemove().count(image.path) != 0}});
    return tiles;
}

void SimilarGroupsModel::rebuild(const ClutterModel* model) {
    beginResetModel();
    model_ = model;
    // Only the number of groups is stored; data() reads the groups from the model. The count must
    // therefore be renewed whenever the groups are replaced.
    count_ = model_ && model_->similar() ? static_cast<int>(model_->similar()->size()) : 0;
    endResetModel();
}

void SimilarGroupsModel::refresh() {
    if (count_ > 0) emit dataChanged(index(0), index(count_ - 1), {tilesRole});
}

// ---------------------------------------------------------------------------------------------
// ClutterController

ClutterController::ClutterController(QObject* parent)
    : QObject(parent), app_(*AppModel::shared()), model_(*app_.feature<ClutterModel>()) {
    using M = ClutterModel;
    // The sort fields and the row selection are reset before any signal goes out and before
    // rebuildLarge() sorts by them. In the other order the table would be built with the sort of
    // the previous pane.
    connect(&model_, &M::tabChanged, this, [this] {
        // A new pane starts with its own view state again.
        sortColumn_ = "size";
        sortAscending_ = false;
        rowSelection_.clear();
        emit tabChanged();
        emit sortChanged();
        emit rowSelectionChanged();
        rebuildLarge();
        stateMayHaveChanged();
        emit trashChanged();
    });
    connect(&model_, &M::largeChanged, this, [this] {
        rebuildLarge();
        stateMayHaveChanged();
        emit trashChanged();
    });
    for (auto signal : {&M::largeMinMBChanged, &M::largeAgeChanged})
        connect(&model_, signal, this, [this] {
            emit filtersChanged();
            rebuildLarge();
        });
    // A tick changes neither the rows nor their order, so a refresh is enough and the view is
    // spared a reset.
    connect(&model_, &M::largeSelectedChanged, this, [this] {
        largeRows_.refresh();
        emit trashChanged();
    });
    for (auto signal : {&M::largeProgressChanged, &M::dupProgressChanged, &M::similarProgressChanged})
        connect(&model_, signal, this, [this] {
            // A progress object that appears or goes switches the pane into or out of "scanning",
            // so the state is checked along with the texts.
            stateMayHaveChanged();
            emit progressChanged();
        });
    connect(&model_, &M::duplicatesChanged, this, [this] {
        // The lines hold positions in the old list of sets, so they are made anew before the texts
        // and the state are announced.
        duplicateRows_.rebuild(&model_);
        emit duplicatesTextChanged();
        stateMayHaveChanged();
        emit trashChanged();
    });
    for (auto signal : {&M::keepChanged, &M::dupIncludedChanged})
        connect(&model_, signal, this, [this] {
            // Choosing another copy to keep, or leaving a set out, does not add or remove lines;
            // the existing ones only show new values.
            duplicateRows_.refresh();
            emit duplicatesTextChanged();
            emit trashChanged();
        });
    connect(&model_, &M::dupExtraRootChanged, this, &ClutterController::extraRootChanged);
    connect(&model_, &M::similarChanged, this, [this] {
        similarGroups_.rebuild(&model_);
        emit similarTextChanged();
        stateMayHaveChanged();
        emit trashChanged();
    });
    connect(&model_, &M::similarRemoveChanged, this, [this] {
        similarGroups_.refresh();
        emit trashChanged();
    });
    // The end of every clean drops what went from the lists.
    connect(&app_, &AppModel::cleaningChanged, this, [this] {
        if (!app_.cleaning()) model_.prune();
    });
    // Only a change of the hook's tab counts, not the value it held when the screen came.
    connect(&DebugBus::shared(), &DebugBus::tabChanged, this, [this] {
        if (DebugBus::shared().hasTab()) setTab(DebugBus::shared().tab());
    });
    // The counters of a running finder send nothing: the progress pane reads them four times a second.
    poll_.setInterval(250);
    connect(&poll_, &QTimer::timeout, this, &ClutterController::progressChanged);
    // The timer runs for as long as the controller lives, not just during a scan, so the progress
    // getters must cope with there being no progress object.
    poll_.start();

    // The connections report only later changes, so results the model already holds are loaded
    // here. The state is recorded last, as the baseline against which the first change is
    // measured.
    rebuildLarge();
    duplicateRows_.rebuild(&model_);
    similarGroups_.rebuild(&model_);
    lastState_ = paneState();
}

// The thumbnail cache is a shared instance rather than a member, so it does not go away with the
// controller and is emptied here.
ClutterController::~ClutterController() { ThumbnailCache::shared().clear(); }

QString ClutterController::tab() const { return display(ClutterModel::tabTitle(model_.tab())); }

void ClutterController::setTab(const QString& title) {
    // A title that matches no tab is ignored and the current pane stays. The titles double as the
    // values in tabItems(), so what QML passes back can be matched here.
    if (auto tab = ClutterModel::tabFromTitle(title.toStdString())) model_.setTab(*tab);
}

QVariantList ClutterController::tabItems() const {
    QVariantList items;
    for (auto tab : ClutterModel::allTabs) {
        const QString title = display(ClutterModel::tabTitle(tab));
        items.append(QVariantMap{{"value", title}, {"title", title}});
    }
    return items;
}

// Each finder has its own progress, so a scan running for another tab does not make this pane look
// busy. Null means that the finder of the current tab is idle.
WalkProgress* ClutterController::currentProgress() const {
    switch (model_.tab()) {
        case ClutterModel::Tab::large: return model_.largeProgress();
        case ClutterModel::Tab::duplicates: return model_.dupProgress();
        case ClutterModel::Tab::similar: return model_.similarProgress();
    }
    return nullptr;
}

QString ClutterController::paneState() const {
    // A running scan comes before any earlier result, so scanning again hides the old list until
    // it ends.
    if (currentProgress()) return QStringLiteral("scanning");
    switch (model_.tab()) {
        case ClutterModel::Tab::large:
            // A large-file scan that found nothing shows its empty table, not a state of its own.
            return model_.large() ? QStringLiteral("results") : QStringLiteral("intro");
        case ClutterModel::Tab::duplicates:
            // No list means not scanned and gives "intro"; an empty list means scanned without a
            // find and gives "nothing". The two must not be merged, or a fruitless scan would look
            // as if it had not run.
            if (!model_.duplicates()) return QStringLiteral("intro");
            return model_.duplicates()->empty() ? QStringLiteral("nothing") : QStringLiteral("results");
        case ClutterModel::Tab::similar:
            if (!model_.similar()) return QStringLiteral("intro");
            return model_.similar()->empty() ? QStringLiteral("nothing") : QStringLiteral("results");
    }
    return QStringLiteral("intro");
}

void ClutterController::stateMayHaveChanged() {
    const QString state = paneState();
    // Many signals lead here, several of them without a change of state. Comparing with the last
    // state sent keeps QML from being told to switch panes when nothing switched.
    if (state == lastState_) return;
    lastState_ = state;
    emit paneStateChanged();
}

QString ClutterController::progressTitle() const {
    switch (model_.tab()) {
        case ClutterModel::Tab::large: return QStringLiteral("Looking for large files\u2026");
        case ClutterModel::Tab::duplicates: return QStringLiteral("Comparing files\u2026");
        case ClutterModel::Tab::similar: return QStringLiteral("Comparing photos on this computer\u2026");
    }
    return {};
}

QString ClutterController::progressCounts() const { return walkCountsText(currentProgress()); }

QString ClutterController::progressPath() const {
    const WalkProgress* progress = currentProgress();
    // The path is read from the live progress object at each call; with no scan the text is empty.
    return progress ? display(Paths::pretty(progress->current())) : QString();
}

QString ClutterController::introSymbol() const {
    switch (model_.tab()) {
        case ClutterModel::Tab::large: return QStringLiteral("doc.badge.ellipsis");
        case ClutterModel::Tab::duplicates: return QStringLiteral("doc.on.doc");
        case ClutterModel::Tab::similar: return QStringLiteral("photo.on.rectangle.angled");
    }
    return {};
}

QString ClutterController::introTitle() const {
    switch (model_.tab()) {
        case ClutterModel::Tab::large: return QStringLiteral("Large and forgotten files");
        case ClutterModel::Tab::duplicates: return QStringLiteral("Find identical files");
        case ClutterModel::Tab::similar: return QStringLiteral("Find look-alike photos");
    }
    return {};
}

QString ClutterController::introMessage() const {
    switch (model_.tab()) {
        case ClutterModel::Tab::large:
            return QStringLiteral(
                "Videos, disk images, archives, VM disks and model weights in your folders, biggest first. Library "
                "and project dependency folders are left to the other tools.");
        case ClutterModel::Tab::duplicates:
            return QStringLiteral(
                "Compares files of 1 MB or more in Desktop, Documents, Downloads, Pictures, Movies and Music byte "
                "for byte. Clones (reflinked copies) are recognised, so you see what removing a copy really frees.");
        case ClutterModel::Tab::similar:
            return QStringLiteral(
                "Finds look-alikes in Desktop, Downloads and Pictures by comparing image fingerprints on this computer. "
                "Your Photos library is not touched. The sharpest copy in each group is kept.");
    }
    return {};
}

QString ClutterController::nothingTitle() const {
    // Two texts are enough, because paneState() does not give "nothing" for the large files tab.
    return model_.tab() == ClutterModel::Tab::similar ? QStringLiteral("No look-alikes") : QStringLiteral("No duplicates");
}

QString ClutterController::nothingMessage() const {
    return model_.tab() == ClutterModel::Tab::similar
               ? QStringLiteral("No near-identical images in Desktop, Downloads or Pictures.")
               : QStringLiteral("No identical files of 1 MB or more in your folders.");
}

// --- Large and old files ---------------------------------------------------------------------

int ClutterController::minMB() const { return static_cast<int>(model_.largeMinMB()); }
void ClutterController::setMinMB(int megabytes) { model_.setLargeMinMB(megabytes); }
int ClutterController::age() const { return static_cast<int>(model_.largeAge()); }
void ClutterController::setAge(int days) { model_.setLargeAge(days); }

QString ClutterController::largeSummary() const {
    uint64_t bytes = 0;
    // Sums the rows that the table shows after filtering, whether ticked or not; the ticked files
    // are summed separately in trashFrees().
    for (const auto& file : largeRows_.rows()) bytes = sumClamped(bytes, file.size);
    return QString::number(largeRows_.rows().size()) + QStringLiteral(" files \u00b7 ") + bytesText(bytes);
}

void ClutterController::rebuildLarge() {
    // Starts from a fresh copy of the model's filtered files each time, so neither the sort nor a
    // filter change alters the model's own list.
    std::vector<ClutterWalk::File> rows = model_.visibleLarge();
    const bool up = sortAscending_;
    auto order = [&](auto key) {
        std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
            // Descending order swaps the two keys instead of negating the test, since "not less"
            // would be true for equal keys and break the strict order that the sort requires.
            // Equal keys also keep the model's order in both directions: sizes 5a, 9, 5b give 9,
            // 5a, 5b downwards and 5a, 5b, 9 upwards.
            return up ? key(a) < key(b) : key(b) < key(a);
        });
    };
    if (sortColumn_ == "name") order([](const ClutterWalk::File& f) { return Paths::lastComponent(f.path); });
    else if (sortColumn_ == "kind")
        order([](const ClutterWalk::File& f) { return std::string(FileKindInfo::rawValue(FileKindInfo::of(f.path))); });
    else if (sortColumn_ == "modified") order([](const ClutterWalk::File& f) { return f.modTime; });
    else order([](const ClutterWalk::File& f) { return f.size; });
    // The selection is kept by path and not by row number, so the highlight follows its files
    // through a new sort.
    largeRows_.setRows(std::move(rows), &model_, &rowSelection_);
    emit largeRowsChanged();
}

void ClutterController::sortBy(const QString& column) {
    const std::string key = column.toStdString();
    // An unknown column is refused here, because rebuildLarge() would otherwise quietly sort it by
    // size.
    if (key != "name" && key != "kind" && key != "modified" && key != "size") return;
    // The same column again turns the order round. From the initial size, largest first, "size"
    // gives smallest first, "name" then starts at A, and "name" once more starts from the end.
    if (sortColumn_ == key) sortAscending_ = !sortAscending_;
    else {
        sortColumn_ = key;
        // Names and kinds start from A, dates and sizes from the newest and largest.
        sortAscending_ = key == "name" || key == "kind";
    }
    emit sortChanged();
    rebuildLarge();
}

void ClutterController::toggleLarge(const QString& path) { model_.toggleLarge(path.toStdString()); }

void ClutterController::selectRow(const QString& path, bool add) {
    const std::string key = path.toStdString();
    if (add) {
        // With add, a click on a selected row takes it out and a click on another row puts it in.
        // Without add, the clicked row replaces the whole selection, even if it was part of it.
        if (!rowSelection_.erase(key)) rowSelection_.insert(key);
    } else {
        rowSelection_ = {key};
    }
    largeRows_.refresh();
    emit rowSelectionChanged();
}

QStringList ClutterController::menuPaths(const QString& clicked) const {
    QStringList paths;
    // A click inside the selection stands for the whole selection, a click outside it for that row
    // alone. Going through the table's rows also leaves out selected files that a filter has since
    // hidden.
    if (rowSelection_.count(clicked.toStdString())) {
        // In the table's order, so "the first" is the one on top.
        for (const auto& file : largeRows_.rows())
            if (rowSelection_.count(file.path)) paths.append(QString::fromStdString(file.path));
    } else if (!clicked.isEmpty()) {
        paths.append(clicked);
    }
    return paths;
}

QString ClutterController::tickTitle(const QStringList& paths) const {
    const bool all = std::all_of(paths.begin(), paths.end(), [&](const QString& path) {
        return model_.largeSelected().count(path.toStdString()) != 0;
    });
    // all_of is true for an empty list, so the second test is needed to keep "Select" when there
    // are no paths. A mix of ticked and unticked paths also gives "Select".
    return all && !paths.isEmpty() ? QStringLiteral("Deselect") : QStringLiteral("Select");
}

void ClutterController::tickAll(const QStringList& paths) {
    auto ticked = model_.largeSelected();
    // The direction comes from the menu's own title, so the action does what the entry says. With
    // 2 of 3 paths ticked the first call ticks all 3, and the next one unticks them. It is settled
    // before the loop, as it must hold for the whole list.
    const bool deselect = tickTitle(paths) == QLatin1String("Deselect");
    for (const QString& path : paths) {
        if (deselect) ticked.erase(path.toStdString());
        else ticked.insert(path.toStdString());
    }
    model_.setLargeSelected(std::move(ticked));
}

bool ClutterController::previewSelection() {
    // Opens the topmost selected file in the table's order. False tells the caller that no
    // selected row is in the table and nothing was opened.
    for (const auto& file : largeRows_.rows())
        if (rowSelection_.count(file.path)) {
            FileActions::current().quickLook(file.path);
            return true;
        }
    return false;
}

// --- Duplicates ------------------------------------------------------------------------------

QString ClutterController::duplicatesHeader() const {
    uint64_t total = 0;
    size_t sets = 0;
    if (model_.duplicates()) {
        sets = model_.duplicates()->size();
        // Sets left out of the clean are summed too, which is why the text says "up to". The
        // figure changes with the kept copies, so keepChanged announces this text again.
        for (const auto& group : *model_.duplicates()) total = sumClamped(total, group.reclaimable(model_.keptPath(group)));
    }
    return q(Text::counted(int64_t(sets), "set of copies", "sets of copies")) + QStringLiteral(" \u00b7 up to ") + bytesText(total) +
           QStringLiteral(" in extra copies");
}

QString ClutterController::extraRootText() const {
    return model_.dupExtraRoot() ? QStringLiteral("+ ") + display(Paths::pretty(*model_.dupExtraRoot())) : QString();
}

void ClutterController::toggleIncluded(const QString& hash) { model_.toggleIncluded(hash.toStdString()); }

void ClutterController::keepCopy(const QString& hash, const QString& path) {
    model_.setKeep(hash.toStdString(), path.toStdString());
}

void ClutterController::addFolder() {
    // When no folder comes back from the chooser, the extra folder set earlier stays; only
    // clearFolder() removes it.
    if (auto folder = FileActions::current().chooseFolder()) model_.setDupExtraRoot(*folder);
}

void ClutterController::clearFolder() { model_.setDupExtraRoot(std::nullopt); }

// --- Look-alike photos -------------------------------------------------------------------------

QString ClutterController::similarHeader() const {
    // Before the first scan there is no list, and the count is 0.
    const size_t groups = model_.similar() ? model_.similar()->size() : 0;
    return QString::number(groups) + QStringLiteral(" groups of look-alike images");
}

void ClutterController::toggleMark(const QString& path) { model_.toggleSimilar(path.toStdString()); }

// --- The trash bar -----------------------------------------------------------------------------

std::vector<CleanItem> ClutterController::trashItems() const {
    // Only the current tab's items are gathered. Ticks and marks made in the other tabs stay in
    // the model but do not go along to the review.
    switch (model_.tab()) {
        case ClutterModel::Tab::large: return model_.largeItems();
        case ClutterModel::Tab::duplicates: return model_.dupItems();
        case ClutterModel::Tab::similar: return model_.similarPlan().items;
    }
    return {};
}

QString ClutterController::trashCount() const {
    if (model_.tab() == ClutterModel::Tab::large) return QString::number(model_.largeSelected().size()) + " selected";
    // The marks are counted directly and not through similarPlan(), which may carry a refusal. The
    // figure thus describes what the user marked, while trashItems() gives what the plan hands on.
    // With no list yet, an empty one stands in.
    if (model_.tab() == ClutterModel::Tab::similar)
        return QString::number(SimilarImages::items(model_.similarRemove(), model_.similar().value_or(
                                                                                std::vector<SimilarGroup>{}))
                                   .size()) +
               " selected";
    return QString::number(trashItems().size()) + " selected";
}

// Every clutter item goes to the Trash, which frees nothing until it is emptied.
QString ClutterController::trashFrees() const {
    const auto moves = [](uint64_t bytes) { return QStringLiteral("moves ") + bytesText(bytes) + QStringLiteral(" to the Trash"); };
    if (model_.tab() == ClutterModel::Tab::large) return moves(model_.largeSelectedBytes());
    // Measures the same items that trashCount() counts, so the number and the size in the bar
    // describe one set.
    if (model_.tab() == ClutterModel::Tab::similar)
        return moves(itemsBytes(
            SimilarImages::items(model_.similarRemove(), model_.similar().value_or(std::vector<SimilarGroup>{}))));
    return moves(itemsBytes(trashItems()));
}

bool ClutterController::trashEnabled() const {
    if (model_.tab() == ClutterModel::Tab::large) return !model_.largeSelected().empty();
    // For look-alikes this asks the plan and not the marks: if the plan yields no items, the
    // button stays off even though the count shows marked images.
    return !trashItems().empty();
}

QString ClutterController::trashNote() const {
    if (model_.tab() != ClutterModel::Tab::similar) return {};
    // The note carries the plan's reason for refusing, and is empty when there is none.
    return display(model_.similarPlan().refusal.value_or(std::string()));
}

void ClutterController::reviewAndTrash() {
    // QML can call this at any time, so the condition of the button is checked again and an empty
    // list does not reach the review.
    if (!trashEnabled()) return;
    std::vector<CleanItem> items = trashItems();
    // Results of an earlier clean are cleared before the new items are set, so whoever reacts to
    // the items does not find old results beside them. Nothing is moved to the Trash here; the
    // items are only handed over.
    app_.setCleanResults({});
    app_.setReviewItems(std::move(items));
}

// --- Scans and rows ----------------------------------------------------------------------------

void ClutterController::scan() {
    switch (model_.tab()) {
        case ClutterModel::Tab::large: model_.scanLarge(); break;
        case ClutterModel::Tab::duplicates: model_.scanDuplicates(); break;
        case ClutterModel::Tab::similar: model_.scanSimilar(); break;
    }
}

void ClutterController::cancel() {
    // This only asks the finder to stop. The pane remains in "scanning" until the model lets go of
    // the progress object and signals it; with no scan running, the call does nothing.
    if (WalkProgress* progress = currentProgress()) progress->cancel();
}

void ClutterController::quickLook(const QString& path) { FileActions::current().quickLook(path.toStdString()); }

void ClutterController::reveal(const QString& path) { FileActions::current().reveal(path.toStdString()); }

}  // namespace quillmar::app
