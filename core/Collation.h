// Ordering names as a reader of the user's language expects: "Émile" before "Zed", "éclair"
// before "Édith", letters compared without regard to case for every alphabet, not only ASCII.
// Names a person reads (apps, start-up labels, audit titles) sort this way; identifiers, paths and
// version folders keep their byte or numeric order.
#pragma once

#include <string>
#include <string_view>

namespace quillmar::Collation {

// The locale the collation follows: LC_ALL, then LC_COLLATE, then LANG, without its encoding
// ("de_DE.UTF-8" gives "de_DE"); empty, meaning the language-neutral root order, when none is set
// or the setting is the C or POSIX locale (whose byte order is what this helper exists to avoid).
std::string userLocale();

// Negative, zero or positive like strcmp, in the user's locale and ignoring case; accents still
// count where the letters alone are equal ("resume" before "résumé"). Invalid UTF-8 compares as
// U+FFFD. Safe to call from any thread.
int compare(std::string_view a, std::string_view b);
inline bool before(std::string_view a, std::string_view b) { return compare(a, b) < 0; }

}  // namespace quillmar::Collation
