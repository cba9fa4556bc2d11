// The counts line under a long file walk's progress bar, shared by the screens that walk files.
#pragma once

#include <QString>

namespace quillmar {
class WalkProgress;
}

namespace quillmar::app {

// "1,500 files read", then " · 3.1 MB hashed" once bytes were hashed; empty without a counter.
QString walkCountsText(const WalkProgress* progress);

}  // namespace quillmar::app
