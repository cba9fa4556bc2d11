// Whether the app may read the user's protected data. This platform has no such gate, so access
// counts as granted; the probe of the protected files is kept for the places that ask for it.
#pragma once

#include <string>

namespace quillmar::app::FullDiskAccess {

// The first of the protected files below `home` that exists decides: true when it opens for
// reading; false when none exists or that open fails (the next one is not tried).
bool probe(const std::string& home);

// What the app acts on: always true here.
bool granted();

}  // namespace quillmar::app::FullDiskAccess
