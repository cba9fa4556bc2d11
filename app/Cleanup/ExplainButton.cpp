/*
 * Asks the on-device language model about one clean item and keeps the answer, or the reason there
 * is none, for the button to show. ask copies the item out of the current report and runs the
 * blocking explain on a worker thread; the text comes back to the controller's own thread. The
 * counter generation_ links the two ends: starting an ask or moving from one item to another
 * raises it, and an answer carrying an older number is dropped.
 */
#include "ExplainButton.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "AppModel.h"
#include "Format.h"
#include "Paths.h"

namespace quillmar::app {

namespace Explainer {

const char* const instructions =
    "You help a software engineer decide what to delete from their computer's disk. In 2 or 3 plain sentences, explain "
    "what this folder or file is, which app or tool created it, and what happens if it is deleted. Be concrete and "
    "calm. Don't use lists or headings. If you are not sure what made it, say so rather than guessing.";

std::string prompt(const CleanItem& item) {
    return "Name: " + item.title + "\n" + "Path: " + (item.path ? Paths::pretty(*item.path) : "none") + "\n" +
           "Kind: " + std::string(CategoryInfo::rawValue(item.category)) + "\n" + "Size: " + Format::bytes(item.size) +
           "\n" + "Quillmar's note: " + item.explanation;
}

namespace {
std::string trimmed(const std::string& text) {
    const char* blank = " \t\n\r\v\f";
    const size_t first = text.find_first_not_of(blank);
    // Blank text has no first character to keep, and substr would throw when given npos. Otherwise
    // both ends count: " Hi.\n" has first 1 and last 3, so three characters remain.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blank) - first + 1);
}
}  // namespace

std::string explain(const CleanItem& item, LanguageModel& model) {
    if (!model.supported()) return "Explanations need macOS 26 with Apple Intelligence.";
    // Each state but available returns its own sentence, so the model is asked only when it
    // reports itself ready.
    switch (model.availability()) {
        case LanguageModel::Availability::available: break;
        case LanguageModel::Availability::deviceNotEligible:
            return "This computer doesn't support Apple Intelligence, so on-device explanations aren't available.";
        case LanguageModel::Availability::intelligenceNotEnabled:
            return "Turn on Apple Intelligence in System Settings to get explanations here.";
        case LanguageModel::Availability::modelNotReady:
            return "Apple Intelligence is still downloading its model. Try again in a little while.";
        case LanguageModel::Availability::otherReason: return "Apple Intelligence isn't available right now.";
    }
    const LanguageModel::Reply reply = model.respond(instructions, prompt(item));
    if (!reply.content) return "Couldn't get an explanation: " + reply.error;
    std::string text = trimmed(*reply.content);
    // Tested after trimming, so a reply of blanks alone counts as no answer.
    if (text.empty()) return "No explanation came back. Try again.";
    return text;
}

}  // namespace Explainer

namespace {
// Returns a copy, because the report may be replaced while the worker still reads the item.
std::optional<CleanItem> findItem(const QString& id) {
    AppModel* model = AppModel::shared();
    if (!model || !model->report()) return std::nullopt;
    const std::string wanted = id.toStdString();
    for (const CleanItem& item : model->report()->items)
        if (item.id == wanted) return item;
    return std::nullopt;
}
}  // namespace

ExplainController::ExplainController(QObject* parent) : QObject(parent) {}

bool ExplainController::supported() const { return LanguageModel::shared()->supported(); }

QString ExplainController::buttonText() const {
    return working_ ? QStringLiteral("Thinking\u2026") : QStringLiteral("Explain with Apple Intelligence");
}

void ExplainController::setItemId(const QString& id) {
    if (id == itemId_) return;
    const bool first = itemId_.isEmpty();
    itemId_ = id;
    emit itemIdChanged();
    // The first id has no earlier item behind it, so there is no state to clear.
    if (first) return;
    // The running request is not stopped, only disowned. Clearing working_ lets ask start for the
    // new item at once, while the old answer fails the number check.
    ++*generation_;
    if (working_ || answer_) {
        working_ = false;
        answer_.reset();
        emit stateChanged();
    }
}

void ExplainController::ask() {
    if (working_) return;
    std::optional<CleanItem> item = findItem(itemId_);
    if (!item) return;
    // An earlier answer stays in answer_ until the new one replaces it, so working and hasAnswer
    // can both be true.
    working_ = true;
    emit stateChanged();
    const int asked = ++*generation_;
    std::shared_ptr<LanguageModel> model = LanguageModel::shared();
    QPointer<ExplainController> self(this);
    // The controller holds the counter's lasting reference, so lock fails once it is destroyed.
    // The model is captured as a shared_ptr instead, to keep it alive for the worker.
    std::weak_ptr<int> generation = generation_;
    auto future = QtConcurrent::run([item = std::move(*item), model] { return Explainer::explain(item, *model); });
    // Passing this as the context runs the continuation in the controller's thread, so its members
    // need no lock. If this ask was number 1 and a new item raised the counter to 2, the text is
    // dropped here.
    future.then(this, [self, generation, asked](const std::string& text) {
        auto current = generation.lock();
        if (!self || !current || *current != asked) return;
        self->working_ = false;
        self->answer_ = QString::fromStdString(text);
        emit self->stateChanged();
    });
}

}  // namespace quillmar::app
