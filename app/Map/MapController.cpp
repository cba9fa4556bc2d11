/*
 * Answers the map screen's questions from the central model's tree and report, and turns clicks
 * into a new focus or a new scan. Focus is kept as a path and resolved to a node on each request,
 * while the hovered node is held directly and cleared whenever the focus or the tree changes.
 * Model signals are passed on as changed, on which the treemap lays itself out again. The scan
 * commands clear the focus first, so a new tree opens at its root.
 */
#include "MapController.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QUrl>

#include "AppModel.h"
#include "BackgroundJobs.h"
#include "Format.h"
#include "Paths.h"
#include "TextFormat.h"

namespace quillmar::app {

FolderChooser& MapController::folderChooser() {
    // The static is returned by reference, so assigning to it replaces the dialog for later calls
    // of chooseFolder.
    static FolderChooser chooser = []() -> std::optional<std::string> {
        const QString folder = QFileDialog::getExistingDirectory(nullptr, QStringLiteral("Choose a folder to map"),
                                                                 q(Paths::home()), QFileDialog::ShowDirsOnly);
        if (folder.isEmpty()) return std::nullopt;
        return folder.toStdString();
    };
    return chooser;
}

MapController::MapController(QObject* parent) : QObject(parent), model_(AppModel::shared()) {
    // The shared model must exist before the first controller is made; the assertion is compiled
    // out of release builds.
    Q_ASSERT(model_);
    for (auto signal : {&AppModel::mapScanningChanged, &AppModel::mapRootChanged, &AppModel::reportChanged})
        connect(model_, signal, this, &MapController::changed);
    connect(model_, &AppModel::mapChanged, this, [this] {
        // The hovered node may have left the tree, and the shared pointer would keep it alive and
        // on show.
        setHovered(nullptr);
        emit changed();
    });
    // The walk's counter does not signal: the count is read four times a second while mapping.
    filesTimer_.setInterval(250);
    connect(&filesTimer_, &QTimer::timeout, this, &MapController::refreshFiles);
    connect(model_, &AppModel::mapScanningChanged, this, [this] {
        if (model_->mapScanning()) filesTimer_.start();
        else filesTimer_.stop();
        // Reads once more on either change, so the text does not wait for a timer tick that may
        // not come.
        refreshFiles();
    });
    // A scan already under way has sent its signal before this object was connected.
    if (model_->mapScanning()) filesTimer_.start();
    refreshFiles();
}

void MapController::refreshFiles() {
    const WalkProgress* progress = model_->mapProgress();
    // Without progress to read, the text is "0 files".
    const QString text = groupedNumber(progress ? progress->files() : 0) + QStringLiteral(" files");
    if (text == filesText_) return;
    filesText_ = text;
    emit filesTextChanged();
}

QString MapController::appearance() const {
    // A running scan takes precedence, even if a tree is present.
    if (model_->mapScanning()) return QStringLiteral("mapping");
    return model_->map() ? QStringLiteral("map") : QStringLiteral("empty");
}

QString MapController::mappingTitle() const {
    return q("Mapping " + Paths::pretty(model_->mapRootPath()) + "…");
}

TierMap MapController::tiers() const {
    TierMap tiers;
    const auto& report = model_->report();
    if (!report) return tiers;
    for (const CleanItem& item : report->items) {
        if (!item.path) continue;
        auto [slot, inserted] = tiers.emplace(*item.path, item.tier);
        // emplace leaves an existing entry alone, so the lower value is written by hand: a path
        // listed with tier values 2, 0 and 1 ends at 0.
        if (!inserted && static_cast<int>(item.tier) < static_cast<int>(slot->second)) slot->second = item.tier;
    }
    return tiers;
}

std::optional<Tier> MapController::tierFor(const std::string& path) const {
    // Rebuilds the whole tier map from the report on each call, so a caller with many paths should
    // fetch tiers() once.
    return TreemapLayout::ancestorTier(path, tiers());
}

FileNode::Ptr MapController::focusedNode() const {
    const FileNode::Ptr& root = model_->map();
    if (!root) return nullptr;
    if (focusPath_)
        if (FileNode::Ptr found = root->descendant(*focusPath_)) return found;
    return root;
}

std::vector<FileNode::Ptr> MapController::crumbChain() const {
    std::vector<FileNode::Ptr> chain;
    // Climbs from the focus to the root and inserts at the front, so the root is entry 0. The
    // parent link is weak and ends the loop when it yields nothing.
    for (FileNode::Ptr node = focusedNode(); node; node = node->parent.lock()) chain.insert(chain.begin(), node);
    return chain;
}

QVariantList MapController::crumbs() const {
    QVariantList crumbs;
    const auto chain = crumbChain();
    for (size_t i = 0; i < chain.size(); ++i) {
        const std::string title = i == 0 ? Paths::pretty(chain[i]->name) : chain[i]->name;
        crumbs.append(QVariantMap{{"title", q(title)}, {"last", i + 1 == chain.size()}});
    }
    return crumbs;
}

QString MapController::focusedSizeText() const {
    const FileNode::Ptr node = focusedNode();
    return node ? q(Format::bytes(node->size)) : QString();
}

bool MapController::canRescan() const { return !model_->mapScanning() && model_->map() != nullptr; }

void MapController::setHovered(FileNode::Ptr node) {
    if (node == hovered_) return;
    hovered_ = std::move(node);
    emit hoverChanged();
}

QString MapController::hoverSymbol() const {
    if (!hovered_) return {};
    return hovered_->isDirectory ? QStringLiteral("folder") : QStringLiteral("doc");
}
QString MapController::hoverName() const { return hovered_ ? q(hovered_->name) : QString(); }
QString MapController::hoverSize() const { return hovered_ ? q(Format::bytes(hovered_->size)) : QString(); }
QString MapController::hoverFiles() const {
    if (!hovered_ || !hovered_->isDirectory) return {};
    return groupedNumber(hovered_->fileCount) + QStringLiteral(" files");
}
int MapController::hoverTier() const {
    if (!hovered_) return -1;
    const auto tier = tierFor(hovered_->path());
    return tier ? static_cast<int>(*tier) : -1;
}

void MapController::setFocusPath(std::optional<std::string> path) {
    // Setting the same focus again sends no signal and leaves the hover alone.
    if (path == focusPath_) return;
    focusPath_ = std::move(path);
    setHovered(nullptr);
    emit changed();
}

void MapController::open(const FileNode::Ptr& node) {
    // A folder without children would give an empty picture, so the click is ignored.
    if (!node || !node->isDirectory || node->children.empty()) return;
    setFocusPath(node->path());
}

QString MapController::revealTitle() const {
    return hovered_ ? QStringLiteral("Show “") + q(hovered_->name) + QStringLiteral("” in Files") : QString();
}

void MapController::revealHovered() {
    if (!hovered_) return;
    // The file manager opens the enclosing folder; the path is not checked first.
    const std::string path = hovered_->path();
    const size_t slash = path.rfind('/');
    // "/a/b" opens "/a"; "/a" has its slash at 0 and opens "/", as does a path without a slash.
    const std::string folder = slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
    QDesktopServices::openUrl(QUrl::fromLocalFile(q(folder)));
}

void MapController::copyHoveredPath() {
    if (!hovered_) return;
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(q(hovered_->path()));
}

void MapController::openCrumb(int index) {
    const auto chain = crumbChain();
    // The chain is rebuilt here and may be shorter than the one on screen, so the index is checked
    // against it.
    if (index < 0 || static_cast<size_t>(index) >= chain.size()) return;
    // The root is stored as no focus instead of its path, so the view follows whatever root the
    // model has next.
    setFocusPath(index == 0 ? std::nullopt : std::optional(chain[static_cast<size_t>(index)]->path()));
}

void MapController::mapHome() {
    setFocusPath(std::nullopt);
    model_->scanMap(Paths::home());
}

void MapController::mapWholeDisk() {
    setFocusPath(std::nullopt);
    model_->scanMap(std::string(AppModel::wholeDiskRoot));
}

void MapController::chooseFolder() {
    const auto folder = folderChooser()();
    // Cancelling leaves before the focus is reset, so the current view stays as it was.
    if (!folder) return;
    setFocusPath(std::nullopt);
    model_->scanMap(*folder);
}

void MapController::rescan() {
    // Refuses while a scan runs or when there is no map yet to repeat.
    if (!canRescan()) return;
    setFocusPath(std::nullopt);
    model_->scanMap(std::nullopt);
}

}  // namespace quillmar::app
