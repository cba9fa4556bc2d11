// The Leftovers tab: files in the user's Library left by apps that are gone, grouped by the
// name read from their owner's identifier, biggest group first, ticked one by one or a group at
// a time, and handed to the review sheet. After each review the list is searched again and the
// ticks keep only the files still there.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <set>
#include <string>
#include <vector>

#include "Apps/Leftovers.h"

namespace quillmar::app {

class AppsModel;

namespace OrphanGroups {

struct Group {
    std::string name;
    std::vector<Leftovers::Orphan> orphans;  // in the model's order
    uint64_t total = 0;
};

// The orphans grouped by inferred name, largest total first (equal totals by name).
std::vector<Group> groups(const std::vector<Leftovers::Orphan>& orphans);

enum class BoxState { off, mixed, on };
BoxState boxState(const Group& group, const std::set<std::string>& picked);
// A click on a group's box: a group with any pick is cleared whole, one with none ticked whole.
void clickBox(const Group& group, std::set<std::string>& picked);

}  // namespace OrphanGroups

// Not final: QML derives a wrapper from every type it creates.
class OrphansController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QVariantList groups READ groupRows NOTIFY changed)
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY changed)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
public:
    explicit OrphansController(QObject* parent = nullptr);

    // "waiting", "empty" or "list".
    QString state() const;
    QVariantList groupRows() const;
    QString selectedText() const;
    bool hasSelection() const;
    const std::set<std::string>& picked() const { return picked_; }

    Q_INVOKABLE void toggle(const QString& path);
    Q_INVOKABLE void clickGroup(const QString& name);
    Q_INVOKABLE void toggleOpen(const QString& name);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void clear();
    Q_INVOKABLE void reviewAndClean();
    Q_INVOKABLE void reveal(const QString& path);

signals:
    void changed();

private:
    std::vector<Leftovers::Orphan> selectedOrphans() const;
    void reviewClosed();

    AppsModel* model_;
    std::set<std::string> picked_;
    std::set<std::string> open_;
    bool reviewing_ = false;
};

}  // namespace quillmar::app
