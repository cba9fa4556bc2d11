// The narrow door to an on-device language model: whether the system offers one, why not, and
// one prompt answered under fixed instructions. Linux offers no such model, so the system's
// model reports the feature as missing; tests put a model of their own in its place.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace quillmar::app {

class LanguageModel {
public:
    enum class Availability { available, deviceNotEligible, intelligenceNotEnabled, modelNotReady, otherReason };

    // The answer of one request: the model's text, or the reason it failed.
    struct Reply {
        std::optional<std::string> content;
        std::string error;
    };

    virtual ~LanguageModel() = default;
    // False where the system has no on-device model at all: the feature is then not offered.
    virtual bool supported() const = 0;
    virtual Availability availability() const = 0;
    // Blocks until the model answers; each call is a conversation of its own.
    virtual Reply respond(const std::string& instructions, const std::string& prompt) = 0;

    // The model the app uses: the system's, unless a test put another in its place.
    static std::shared_ptr<LanguageModel> shared();
    static void setSharedForTesting(std::shared_ptr<LanguageModel> model);
};

}  // namespace quillmar::app
