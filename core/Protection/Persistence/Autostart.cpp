// The XDG autostart entries, as login items.
#include "Protection/Persistence.h"

#include "Paths.h"
#include "Protection/Persistence/Collecting.h"
#include "StartupFiles.h"

namespace quillmar::PersistenceAudit {

using namespace Collecting;

std::vector<PersistenceItem> autostartItems() {
    std::vector<PersistenceItem> items;
    for (const auto& entry : StartupFiles::autostartEntries()) {
        PersistenceItem item;
        item.id = entry.path;
        item.path = entry.path;
        item.kind = PersistenceKind::loginItem;
        item.title = entry.name;
        item.installed = Paths::modDate(entry.path);
        if (entry.unreadable) {
            // Listed all the same: what it runs is unknown, and it still holds its file name.
            item.flags.emplace_back("The settings file could not be read");
            item.details.push_back(StartupFiles::unreadableNote(entry));
            item.verdict = Verdict::unusual;
            items.push_back(std::move(item));
            continue;
        }
        item.runAtLoad = true;
        item.disabled = entry.hidden;
        item.arguments = entry.arguments;
        if (!entry.program) item.flags.emplace_back("No program is set");
        else analyzeProgram(item, resolvedProgram(*entry.program), entry.arguments);
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace quillmar::PersistenceAudit
