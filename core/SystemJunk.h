// System junk: app caches, logs, the Trash, mail attachments, installers, device backups and
// broken preference files.
#pragma once

#include <vector>

#include "Bulk.h"
#include "Model.h"

namespace quillmar::SystemJunk {

std::vector<CleanItem> scan(WalkProgress* progress);

}  // namespace quillmar::SystemJunk
