/*
 * Keeps one process-wide model behind a mutex, at first one that answers each request with an
 * error, and lets tests swap it.
 */
#include "LanguageModel.h"

#include <mutex>

namespace quillmar::app {

namespace {
// This system has no on-device language model.
class MissingLanguageModel final : public LanguageModel {
public:
    bool supported() const override { return false; }
    Availability availability() const override { return Availability::otherReason; }
    Reply respond(const std::string&, const std::string&) override { return {std::nullopt, "No on-device model."}; }
};

std::mutex sharedLock;
// Built on first use. Both callers hold sharedLock, which guards this pointer and not the calls
// made on the model.
std::shared_ptr<LanguageModel>& sharedModel() {
    static std::shared_ptr<LanguageModel> model = std::make_shared<MissingLanguageModel>();
    return model;
}
}  // namespace

std::shared_ptr<LanguageModel> LanguageModel::shared() {
    std::lock_guard lock(sharedLock);
    // Returned by value, so a caller's model stays alive when the shared one is swapped meanwhile.
    return sharedModel();
}

void LanguageModel::setSharedForTesting(std::shared_ptr<LanguageModel> model) {
    std::lock_guard lock(sharedLock);
    sharedModel() = model ? std::move(model) : std::make_shared<MissingLanguageModel>();
}

}  // namespace quillmar::app
