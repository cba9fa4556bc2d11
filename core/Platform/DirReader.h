// Linux folder listing: getdents64 in large batches and one statx per entry relative to the open
// folder, asking only for the fields a walker needs.
#pragma once

#include <functional>
#include <string>

#include "Platform/BulkEntry.h"

namespace quillmar::Platform {

// Lists one folder (never following a final link), calling body for every entry other than "."
// and "..". With skipFolderStats, entries the kernel already types as folders are delivered with
// only name, type and file id, saving a status call each. False when the folder cannot be opened.
bool readFolder(const std::string& folder, bool skipFolderStats,
                const std::function<void(BulkEntry&)>& body);

}  // namespace quillmar::Platform
