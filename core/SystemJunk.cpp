/*
 * Every scan gives an empty list and leaves the progress pointer untouched.
 */
#include "SystemJunk.h"

namespace quillmar::SystemJunk {

std::vector<CleanItem> scan(WalkProgress*) { return {}; }

}  // namespace quillmar::SystemJunk
