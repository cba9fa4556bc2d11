#include "Collation.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <cstdlib>
#include <memory>

namespace quillmar::Collation {

std::string userLocale() {
    const char* setting = nullptr;
    for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            setting = value;
            break;
        }
    }
    if (!setting) return {};
    std::string locale(setting);
    // "de_DE.UTF-8@euro" names de_DE; ICU's own parser would turn C and POSIX into a byte-order
    // tailoring, so those two are answered here.
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale == "C" || locale == "POSIX") return {};
    return locale;
}

namespace {

struct CollatorCloser {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};

// One collator per thread: opening one costs far more than a comparison, and a collator is not
// shared between threads.
UCollator* threadCollator() {
    thread_local std::unique_ptr<UCollator, CollatorCloser> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* opened = ucol_open(userLocale().c_str(), &status);
        if (U_FAILURE(status) || !opened) {
            status = U_ZERO_ERROR;
            opened = ucol_open("", &status);
        }
        // Secondary strength: base letters first, then accents; case never decides.
        if (opened) ucol_setStrength(opened, UCOL_SECONDARY);
        return std::unique_ptr<UCollator, CollatorCloser>(opened);
    }();
    return collator.get();
}

}  // namespace

int compare(std::string_view a, std::string_view b) {
    UCollator* collator = threadCollator();
    if (!collator) return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = ucol_strcollUTF8(collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                                     static_cast<int32_t>(b.size()), &status);
    if (U_FAILURE(status)) return a.compare(b);
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

}  // namespace quillmar::Collation
