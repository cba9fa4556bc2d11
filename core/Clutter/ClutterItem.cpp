/*
 * Builds the clean item for one found file: title, path, size and last use are always overwritten,
 * an id only when unset.
 */
#include "Clutter/ClutterItem.h"

#include "PathText.h"

namespace quillmar::ClutterItem {

CleanItem forFile(const std::string& path, uint64_t size, Date lastUsed, CleanItem::Fields fields) {
    if (!fields.id) fields.id = path;
    fields.title = Paths::lastComponent(path);
    fields.path = path;
    fields.size = size;
    fields.lastUsed = lastUsed;
    return CleanItem::create(std::move(fields));
}

}  // namespace quillmar::ClutterItem
