// The on-device explanation of one clean item: the prompt and the fixed answers of the
// explainer, and the state of the inspector's explanation button (idle, working, answered).
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include "Model.h"
#include "Platform/LanguageModel.h"

namespace quillmar::app {

namespace Explainer {

extern const char* const instructions;

// The five lines sent about an item.
std::string prompt(const CleanItem& item);
// Always a text to show: the model's explanation, trimmed, or what went wrong. Blocks; call it
// off the main thread.
std::string explain(const CleanItem& item, LanguageModel& model);

}  // namespace Explainer

// Not final: QML derives a wrapper from every type it creates.
class ExplainController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString itemId READ itemId WRITE setItemId NOTIFY itemIdChanged)
    Q_PROPERTY(bool supported READ supported CONSTANT)
    Q_PROPERTY(bool working READ working NOTIFY stateChanged)
    Q_PROPERTY(bool hasAnswer READ hasAnswer NOTIFY stateChanged)
    Q_PROPERTY(QString answer READ answer NOTIFY stateChanged)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY stateChanged)

public:
    explicit ExplainController(QObject* parent = nullptr);

    QString itemId() const { return itemId_; }
    // Another item returns the button to idle; an answer still on its way for the old item is
    // dropped when it comes.
    void setItemId(const QString& id);
    bool supported() const;
    bool working() const { return working_; }
    bool hasAnswer() const { return answer_.has_value(); }
    QString answer() const { return answer_.value_or(QString()); }
    QString buttonText() const;

    // Asks about the current item; nothing while a request runs or for an unknown item.
    Q_INVOKABLE void ask();

signals:
    void itemIdChanged();
    void stateChanged();

private:
    QString itemId_;
    bool working_ = false;
    std::optional<QString> answer_;
    // Which ask the answer on its way belongs to.
    std::shared_ptr<int> generation_ = std::make_shared<int>(0);
};

}  // namespace quillmar::app
