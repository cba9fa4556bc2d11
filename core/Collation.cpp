#include "Collation.h"

// Only ICU's types, constants and (versioned) function names come from its headers: the library
// is opened when the first names are sorted, so that the programs that never sort names, and
// every start of those that do, skip mapping it and its data.
#include <unicode/ucol.h>
#include <unicode/uvernum.h>

#include <cstdlib>
#include <memory>

#include "Platform/SharedLibrary.h"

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

// The header names each function with the library's version appended (ucol_open_72); that is
// the name to look up.
#define QUILLMAR_ICU_QUOTED(name) #name
#define QUILLMAR_ICU_NAME(name) QUILLMAR_ICU_QUOTED(name)
#define QUILLMAR_ICU_FUNCTIONS(X) X(ucol_open) X(ucol_close) X(ucol_setStrength) X(ucol_strcollUTF8)

struct Icu {
#define QUILLMAR_ICU_FIELD(name) decltype(&::name) name = nullptr;
    QUILLMAR_ICU_FUNCTIONS(QUILLMAR_ICU_FIELD)
#undef QUILLMAR_ICU_FIELD
    bool usable = false;

    static Icu load(const std::string& name) {
        Icu icu;
        Platform::SharedLibrary library(name);
        bool complete = true;
#define QUILLMAR_ICU_RESOLVE(name) complete = complete && library.resolve(QUILLMAR_ICU_NAME(name), icu.name);
        QUILLMAR_ICU_FUNCTIONS(QUILLMAR_ICU_RESOLVE)
#undef QUILLMAR_ICU_RESOLVE
        icu.usable = complete;
        return icu;
    }
};

// Without the library names keep their byte order, as they do when no collator can be opened.
const Icu& icu() {
    static Platform::LoadedOnFirstUse<Icu> library("libicui18n.so." U_ICU_VERSION_SHORT);
    static const std::shared_ptr<const Icu> loaded = library.get();
    return *loaded;
}

struct CollatorCloser {
    void operator()(UCollator* collator) const { icu().ucol_close(collator); }
};

// One collator per thread: opening one costs far more than a comparison, and a collator is not
// shared between threads.
UCollator* threadCollator() {
    thread_local std::unique_ptr<UCollator, CollatorCloser> collator = []() -> std::unique_ptr<UCollator, CollatorCloser> {
        const Icu& library = icu();
        if (!library.usable) return nullptr;
        UErrorCode status = U_ZERO_ERROR;
        UCollator* opened = library.ucol_open(userLocale().c_str(), &status);
        if (U_FAILURE(status) || !opened) {
            status = U_ZERO_ERROR;
            opened = library.ucol_open("", &status);
        }
        // Secondary strength: base letters first, then accents; case never decides.
        if (opened) library.ucol_setStrength(opened, UCOL_SECONDARY);
        return std::unique_ptr<UCollator, CollatorCloser>(opened);
    }();
    return collator.get();
}

}  // namespace

int compare(std::string_view a, std::string_view b) {
    UCollator* collator = threadCollator();
    if (!collator) return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = icu().ucol_strcollUTF8(collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                                           static_cast<int32_t>(b.size()), &status);
    if (U_FAILURE(status)) return a.compare(b);
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

}  // namespace quillmar::Collation
