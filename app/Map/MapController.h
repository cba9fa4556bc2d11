// The storage map screen: which folder is in focus, the node under the pointer, the breadcrumb,
// the status bar and the toolbar's map choices. The tree is the central model's; this keeps
// only view state and formats every text MapView.qml shows.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <string>

#include "Map/MapScanner.h"
#include "TreemapItem.h"

namespace quillmar::app {

class AppModel;

// Asks the user for a folder to map; absent when the user cancels. Tests put their own in.
using FolderChooser = std::function<std::optional<std::string>()>;

// Not final: QML derives a wrapper from every type it creates.
class MapController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString appearance READ appearance NOTIFY changed)
    Q_PROPERTY(QString mappingTitle READ mappingTitle NOTIFY changed)
    Q_PROPERTY(QString filesText READ filesText NOTIFY filesTextChanged)
    Q_PROPERTY(QVariantList crumbs READ crumbs NOTIFY changed)
    Q_PROPERTY(QString focusedSizeText READ focusedSizeText NOTIFY changed)
    Q_PROPERTY(bool canRescan READ canRescan NOTIFY changed)
    Q_PROPERTY(bool hasHover READ hasHover NOTIFY hoverChanged)
    Q_PROPERTY(QString hoverSymbol READ hoverSymbol NOTIFY hoverChanged)
    Q_PROPERTY(QString hoverName READ hoverName NOTIFY hoverChanged)
    Q_PROPERTY(QString hoverSize READ hoverSize NOTIFY hoverChanged)
    Q_PROPERTY(QString hoverFiles READ hoverFiles NOTIFY hoverChanged)
    Q_PROPERTY(int hoverTier READ hoverTier NOTIFY hoverChanged)

public:
    explicit MapController(QObject* parent = nullptr);

    static FolderChooser& folderChooser();

    QString appearance() const;  // "mapping", "map" or "empty"
    QString mappingTitle() const;
    QString filesText() const { return filesText_; }
    QVariantList crumbs() const;  // {title, last}
    QString focusedSizeText() const;
    bool canRescan() const;
    bool hasHover() const { return hovered_ != nullptr; }
    QString hoverSymbol() const;
    QString hoverName() const;
    QString hoverSize() const;
    QString hoverFiles() const;  // empty for a file
    int hoverTier() const;       // -1 for none

    // The last scan's items by exact path, each path at the lowest tier listed for it.
    TierMap tiers() const;
    // The tier of a path or of its nearest ancestor.
    std::optional<Tier> tierFor(const std::string& path) const;
    FileNode::Ptr focusedNode() const;
    FileNode::Ptr hoveredNode() const { return hovered_; }
    void setHovered(FileNode::Ptr node);
    // A click on a top-level tile: zooms into a folder that has something in it.
    void open(const FileNode::Ptr& node);

    // The node menu: its reveal entry's title, revealing the hovered node's folder in the file
    // manager, and putting its path on the clipboard.
    Q_INVOKABLE QString revealTitle() const;
    Q_INVOKABLE void revealHovered();
    Q_INVOKABLE void copyHoveredPath();
    Q_INVOKABLE void openCrumb(int index);
    Q_INVOKABLE void mapHome();
    Q_INVOKABLE void mapWholeDisk();
    Q_INVOKABLE void chooseFolder();
    Q_INVOKABLE void rescan();

signals:
    void changed();
    void hoverChanged();
    void filesTextChanged();

private:
    std::vector<FileNode::Ptr> crumbChain() const;
    void setFocusPath(std::optional<std::string> path);
    void refreshFiles();

    AppModel* model_;
    std::optional<std::string> focusPath_;
    FileNode::Ptr hovered_;
    QString filesText_;
    QTimer filesTimer_;
};

}  // namespace quillmar::app
