// The controller of the Developer and Cleanup screens: which state the screen is in, the tier
// filter bar, the grouped rows of the list (a list model), the selection bar, the inspector of
// the highlighted item, and every action of rows, headers and bars. Texts are formatted here;
// the QML only draws. The ticks, the highlighted item and the scan live in AppModel; this holds
// only what the screen forgets when it goes (filter, search, open groups, projects switch).
#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <tuple>
#include <set>
#include <string>
#include <vector>

#include "ItemList.h"
#include "Model.h"

namespace quillmar::app {

class AppModel;

// The list's lines, flattened: category headers, group lines and item rows, in drawing order.
// Group members appear only while their group is open.
class ItemRowsModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        kindRole = Qt::UserRole + 1, titleRole, symbolRole, countTextRole, sizeTextRole, tickRole, groupIdRole,
        expandedRole, tierDotsRole, itemIdRole, pathRole, agoRole, tierRole, estimateRole, warningsRole,
        hasRebuildRole, highlightedRole, indentedRole
    };

    explicit ItemRowsModel(AppModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // New sections: every line is drawn again; open groups stay open.
    void setSections(std::vector<ItemList::Section> sections);
    const std::vector<ItemList::Section>& sections() const { return sections_; }
    void toggleGroup(const std::string& groupId);
    bool isExpanded(const std::string& groupId) const { return expanded_.count(groupId) > 0; }
    // Ticks and the highlight changed: the boxes and the highlight are drawn again.
    void refreshTicks();

    // What a line stands for.
    struct Line {
        enum class Kind { header, group, item } kind;
        size_t section = 0;
        size_t group = 0;
        size_t item = 0;  // within the group
    };
    const std::vector<Line>& lines() const { return lines_; }
    const CleanItem* itemAt(int row) const;
    // The items a header or group line shows; empty for an item row.
    std::vector<CleanItem> headerItems(int row) const;

private:
    std::vector<Line> flatten() const;

    AppModel& model_;
    std::vector<ItemList::Section> sections_;
    std::set<std::string> expanded_;
    std::vector<Line> lines_;
};

// Not final: QML derives a wrapper from every type it creates.
class ItemsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(QString title READ title NOTIFY kindChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY poolChanged)
    Q_PROPERTY(QString screenState READ screenState NOTIFY screenStateChanged)
    Q_PROPERTY(QString scanningTitle READ scanningTitle CONSTANT)
    Q_PROPERTY(QString scanFilesText READ scanFilesText NOTIFY scanFilesChanged)
    Q_PROPERTY(QString emptySymbol READ emptySymbol NOTIFY kindChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY kindChanged)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY kindChanged)
    Q_PROPERTY(bool hasProjectsSwitch READ hasProjectsSwitch NOTIFY kindChanged)
    Q_PROPERTY(bool showProjects READ showProjects WRITE setShowProjects NOTIFY screenStateChanged)
    Q_PROPERTY(bool showInspector READ showInspector WRITE setShowInspector NOTIFY showInspectorChanged)
    Q_PROPERTY(bool scanEnabled READ scanEnabled NOTIFY screenStateChanged)
    Q_PROPERTY(int tierFilter READ tierFilter NOTIFY listChanged)
    Q_PROPERTY(QVariantList chips READ chips NOTIFY listChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(QString nothingTitle READ nothingTitle NOTIFY listChanged)
    Q_PROPERTY(QString nothingText READ nothingText NOTIFY listChanged)
    // The longest age text of the pool's items: the age column is made as wide as it.
    Q_PROPERTY(QString longestAgo READ longestAgo NOTIFY listChanged)
    Q_PROPERTY(QObject* rows READ rowsObject CONSTANT)
    Q_PROPERTY(bool barVisible READ barVisible NOTIFY screenStateChanged)
    Q_PROPERTY(QString selectedCountText READ selectedCountText NOTIFY ticksChanged)
    Q_PROPERTY(QString selectedSizeText READ selectedSizeText NOTIFY ticksChanged)
    Q_PROPERTY(bool hasTicked READ hasTicked NOTIFY ticksChanged)
    Q_PROPERTY(bool hasInspected READ hasInspected NOTIFY inspectorChanged)
    Q_PROPERTY(QVariantMap inspector READ inspector NOTIFY inspectorChanged)

public:
    explicit ItemsController(QObject* parent = nullptr);

    QString kind() const { return developer_ ? QStringLiteral("developer") : QStringLiteral("system"); }
    void setKind(const QString& kind);  // "developer" or "system"
    QString title() const;
    QString subtitle() const;
    // "scanning", "empty" (no report), "projects", "list" or "nothing" (nothing passes the filter).
    QString screenState() const;
    QString scanningTitle() const { return QStringLiteral("Looking through projects and caches\u2026"); }
    QString scanFilesText() const;
    QString emptySymbol() const;
    QString emptyTitle() const;
    QString emptyMessage() const;
    bool hasProjectsSwitch() const { return developer_; }
    bool showProjects() const { return showProjects_; }
    void setShowProjects(bool show);
    bool showInspector() const { return showInspector_; }
    void setShowInspector(bool show);
    bool scanEnabled() const;
    int tierFilter() const { return tierFilter_ ? static_cast<int>(*tierFilter_) : -1; }
    QVariantList chips() const;
    QString search() const { return QString::fromStdString(search_); }
    void setSearch(const QString& search);
    QString nothingTitle() const;
    QString nothingText() const;
    QString longestAgo() const;
    ItemRowsModel* rows() { return &rows_; }
    QObject* rowsObject() { return &rows_; }
    bool barVisible() const;
    QString selectedCountText() const;
    QString selectedSizeText() const;
    bool hasTicked() const;
    bool hasInspected() const { return inspectedItem() != nullptr; }
    QVariantMap inspector() const;

    const std::vector<CleanItem>& pool() const;

    // The filter bar: -1 for "All", else the tier.
    Q_INVOKABLE void chooseTier(int tier);
    Q_INVOKABLE void toggleGroup(const QString& groupId);
    // A click on a line's box: an item row toggles its item; a header or group line follows the
    // header rule over the items it shows.
    Q_INVOKABLE void tick(int row);
    // A click on an item row highlights it for the inspector; other lines are not highlighted.
    Q_INVOKABLE void highlight(int row);
    Q_INVOKABLE void scan();
    Q_INVOKABLE void selectSafe();
    Q_INVOKABLE void clear();
    // Hands the pool's ticked items to the review sheet in pool order; nothing when none is ticked.
    Q_INVOKABLE void reviewAndClean();
    // The row context menu and the inspector act on an item by its id.
    Q_INVOKABLE void reveal(const QString& itemId);
    Q_INVOKABLE void copyRebuild(const QString& itemId);
    Q_INVOKABLE void cleanOnly(const QString& itemId);
    Q_INVOKABLE bool hasPath(const QString& itemId) const;
    Q_INVOKABLE bool hasRebuild(const QString& itemId) const;

signals:
    void kindChanged();
    void poolChanged();
    void screenStateChanged();
    void scanFilesChanged();
    void showInspectorChanged();
    void listChanged();
    void searchChanged();
    void ticksChanged();
    void inspectorChanged();

private:
    struct ListKey {
        std::optional<Date> date;
        size_t count = 0;
        // What each item shows: an item measured again (the Trash after a move) regroups too.
        std::vector<std::tuple<std::string, uint64_t, Tier>> shown;
        std::optional<Tier> tier;
        std::string search;
        bool operator==(const ListKey&) const = default;
    };
    ListKey listKey() const;
    void poolMayHaveChanged();
    void rebuild();
    const CleanItem* inspectedItem() const;
    const CleanItem* poolItem(const QString& itemId) const;
    void handOver(std::vector<CleanItem> items);

    AppModel& model_;
    bool developer_ = true;
    std::optional<Tier> tierFilter_;
    std::string search_;
    bool showProjects_ = false;
    bool showInspector_ = true;
    std::map<Tier, int> tierCounts_;
    std::optional<ListKey> builtFor_;
    ItemRowsModel rows_;
};

}  // namespace quillmar::app
