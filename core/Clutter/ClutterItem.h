// The item every clutter finder makes for one file it found: the large-file, duplicate, look-alike
// photo and cloud-copy finders differ only in their group, tier, explanation and action.
#pragma once

#include <cstdint>
#include <string>

#include "Model.h"

namespace quillmar::ClutterItem {

// An item for the file at `path`: titled with the file's name, sized with the bytes acting on it
// frees, last used when it last changed, and identified by its path unless `fields` names an id.
// The rest (category, group, tier, explanation, action) comes from `fields`.
CleanItem forFile(const std::string& path, uint64_t size, Date lastUsed, CleanItem::Fields fields);

}  // namespace quillmar::ClutterItem
