// The legacy startup items folder.
#include "Protection/Persistence.h"

#include "Paths.h"
#include "Platform/SystemRoot.h"
#include "Protection/Persistence/Collecting.h"

namespace quillmar::PersistenceAudit {

using namespace Collecting;

// Every entry of the folder becomes an item with the same flag and an unusual verdict, whatever it
// contains: being there is enough. Nothing inside an entry is opened, and an empty listing gives
// an empty result.
std::vector<PersistenceItem> startupItems() {
    std::vector<PersistenceItem> items;
    for (const auto& entry : Paths::children(SystemRoot::path(SystemRoot::Location::startupItems))) {
        PersistenceItem item;
        item.id = entry;
        item.path = entry;
        item.kind = PersistenceKind::startupItem;
        item.title = lastComponent(entry);
        item.flags.emplace_back("Uses an old startup mechanism macOS no longer runs");
        item.verdict = Verdict::unusual;
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace quillmar::PersistenceAudit
