// The controller of the Clutter screen: which pane shows and in which state, the progress pane's
// counts, the large-file table with its filters, sort and row selection, the sets of copies with
// the copy to keep, the look-alike strips, and the trash bar that hands the ticked files to the
// review sheet. Texts are made here; the QML only draws. Results, ticks and filters live in the
// clutter model; this keeps only what the screen forgets when it goes (sort, row selection).
#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "ClutterModel.h"

namespace quillmar::app {

class AppModel;

// The large-file table's rows: the visible files in the chosen order.
class LargeRowsModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { pathRole = Qt::UserRole + 1, nameRole, folderRole, kindRole, symbolRole, agoRole, sizeRole,
                tickedRole, selectedRole };
    explicit LargeRowsModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRows(std::vector<ClutterWalk::File> rows, const ClutterModel* model,
                 const std::unordered_set<std::string>* selection);
    void refresh();  // ticks or row selection changed
    const std::vector<ClutterWalk::File>& rows() const { return rows_; }

private:
    std::vector<ClutterWalk::File> rows_;
    const ClutterModel* model_ = nullptr;
    const std::unordered_set<std::string>* selection_ = nullptr;
};

// The duplicate sets, flattened: each set's title line followed by one line per copy.
class DuplicateRowsModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { kindRole = Qt::UserRole + 1, hashRole, pathRole, titleRole, symbolRole, detailRole, sharesRole,
                freesRole, includedRole, keptRole };
    explicit DuplicateRowsModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void rebuild(const ClutterModel* model);
    void refresh();  // the kept copies or the included sets changed

private:
    struct Line {
        size_t group = 0;
        int copy = -1;  // -1 for the set's title line
    };
    const ClutterModel* model_ = nullptr;
    std::vector<Line> lines_;
};

// The look-alike groups, one row per group with its tiles.
class SimilarGroupsModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { idRole = Qt::UserRole + 1, tilesRole };
    explicit SimilarGroupsModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void rebuild(const ClutterModel* model);
    void refresh();  // the marks changed

    // "2.4 MB · 12.2 MP", or the size alone when the file gave no dimensions.
    static QString caption(const SimilarImage& image);

private:
    const ClutterModel* model_ = nullptr;
    int count_ = 0;
};

// Not final: QML derives a wrapper from every type it creates.
class ClutterController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(QVariantList tabItems READ tabItems CONSTANT)
    Q_PROPERTY(QString paneState READ paneState NOTIFY paneStateChanged)
    Q_PROPERTY(QString progressTitle READ progressTitle NOTIFY tabChanged)
    Q_PROPERTY(QString progressCounts READ progressCounts NOTIFY progressChanged)
    Q_PROPERTY(QString progressPath READ progressPath NOTIFY progressChanged)
    Q_PROPERTY(QString introSymbol READ introSymbol NOTIFY tabChanged)
    Q_PROPERTY(QString introTitle READ introTitle NOTIFY tabChanged)
    Q_PROPERTY(QString introMessage READ introMessage NOTIFY tabChanged)
    Q_PROPERTY(QString nothingTitle READ nothingTitle NOTIFY tabChanged)
    Q_PROPERTY(QString nothingMessage READ nothingMessage NOTIFY tabChanged)
    // Large and old files.
    Q_PROPERTY(int minMB READ minMB WRITE setMinMB NOTIFY filtersChanged)
    Q_PROPERTY(int age READ age WRITE setAge NOTIFY filtersChanged)
    Q_PROPERTY(QString largeSummary READ largeSummary NOTIFY largeRowsChanged)
    Q_PROPERTY(QString sortColumn READ sortColumn NOTIFY sortChanged)
    Q_PROPERTY(bool sortAscending READ sortAscending NOTIFY sortChanged)
    Q_PROPERTY(QObject* largeRows READ largeRowsObject CONSTANT)
    Q_PROPERTY(bool hasRowSelection READ hasRowSelection NOTIFY rowSelectionChanged)
    // Duplicates.
    Q_PROPERTY(QString duplicatesHeader READ duplicatesHeader NOTIFY duplicatesTextChanged)
    Q_PROPERTY(QString extraRootText READ extraRootText NOTIFY extraRootChanged)
    Q_PROPERTY(QObject* duplicateRows READ duplicateRowsObject CONSTANT)
    // Look-alike photos.
    Q_PROPERTY(QString similarHeader READ similarHeader NOTIFY similarTextChanged)
    Q_PROPERTY(QObject* similarGroups READ similarGroupsObject CONSTANT)
    // The trash bar of the pane shown.
    Q_PROPERTY(QString trashCount READ trashCount NOTIFY trashChanged)
    Q_PROPERTY(QString trashFrees READ trashFrees NOTIFY trashChanged)
    Q_PROPERTY(bool trashEnabled READ trashEnabled NOTIFY trashChanged)
    Q_PROPERTY(QString trashNote READ trashNote NOTIFY trashChanged)

public:
    explicit ClutterController(QObject* parent = nullptr);
    ~ClutterController() override;

    QString tab() const;
    void setTab(const QString& title);  // anything but a tab title is ignored
    QVariantList tabItems() const;
    // "scanning", "intro" (never scanned or cancelled), "nothing" (found nothing) or "results".
    QString paneState() const;
    QString progressTitle() const;
    QString progressCounts() const;
    QString progressPath() const;
    QString introSymbol() const;
    QString introTitle() const;
    QString introMessage() const;
    QString nothingTitle() const;
    QString nothingMessage() const;

    int minMB() const;
    void setMinMB(int megabytes);
    int age() const;
    void setAge(int days);
    QString largeSummary() const;
    QString sortColumn() const { return QString::fromStdString(sortColumn_); }
    bool sortAscending() const { return sortAscending_; }
    LargeRowsModel* largeRows() { return &largeRows_; }
    QObject* largeRowsObject() { return &largeRows_; }
    bool hasRowSelection() const { return !rowSelection_.empty(); }

    QString duplicatesHeader() const;
    QString extraRootText() const;
    DuplicateRowsModel* duplicateRows() { return &duplicateRows_; }
    QObject* duplicateRowsObject() { return &duplicateRows_; }

    QString similarHeader() const;
    SimilarGroupsModel* similarGroups() { return &similarGroups_; }
    QObject* similarGroupsObject() { return &similarGroups_; }

    QString trashCount() const;
    QString trashFrees() const;
    bool trashEnabled() const;
    QString trashNote() const;
    // The items the trash bar hands over for the pane shown, made at this moment.
    std::vector<CleanItem> trashItems() const;

    // The pane's scan, its Cancel, and the trash bar's button.
    Q_INVOKABLE void scan();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void reviewAndTrash();

    // The large-file table.
    Q_INVOKABLE void sortBy(const QString& column);  // a second click on the column turns the order
    Q_INVOKABLE void toggleLarge(const QString& path);
    // A click on a row: alone selects only it; with `add` it joins or leaves the selection.
    Q_INVOKABLE void selectRow(const QString& path, bool add);
    // The rows a context menu acts on: the selection when the click lands on it, else the row.
    Q_INVOKABLE QStringList menuPaths(const QString& clicked) const;
    // "Deselect" when every path is ticked, else "Select".
    Q_INVOKABLE QString tickTitle(const QStringList& paths) const;
    Q_INVOKABLE void tickAll(const QStringList& paths);
    // The space bar: previews the first selected row; false when no row is selected.
    Q_INVOKABLE bool previewSelection();

    // Duplicates.
    Q_INVOKABLE void toggleIncluded(const QString& hash);
    Q_INVOKABLE void keepCopy(const QString& hash, const QString& path);
    Q_INVOKABLE void addFolder();
    Q_INVOKABLE void clearFolder();

    // Look-alike photos.
    Q_INVOKABLE void toggleMark(const QString& path);

    // Any row.
    Q_INVOKABLE void quickLook(const QString& path);
    Q_INVOKABLE void reveal(const QString& path);

signals:
    void tabChanged();
    void paneStateChanged();
    void progressChanged();
    void filtersChanged();
    void largeRowsChanged();
    void sortChanged();
    void rowSelectionChanged();
    void duplicatesTextChanged();
    void extraRootChanged();
    void similarTextChanged();
    void trashChanged();

private:
    WalkProgress* currentProgress() const;
    void rebuildLarge();
    void stateMayHaveChanged();

    AppModel& app_;
    ClutterModel& model_;
    std::string sortColumn_ = "size";
    bool sortAscending_ = false;
    std::unordered_set<std::string> rowSelection_;
    LargeRowsModel largeRows_;
    DuplicateRowsModel duplicateRows_;
    SimilarGroupsModel similarGroups_;
    QTimer poll_;
    QString lastState_;
};

}  // namespace quillmar::app
