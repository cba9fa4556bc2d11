// The systemd units of one folder as start-up items.
#include "Protection/Persistence.h"

#include "Concurrency.h"
#include "Paths.h"
#include "Protection/Persistence/Collecting.h"
#include "StartupFiles.h"

namespace quillmar::PersistenceAudit {

using namespace Collecting;

// Fills one item per unit from what the unit's file says and from its state. The caller chooses
// the kind, since the folder alone does not set it here.
std::vector<PersistenceItem> unitItems(const StartupFiles::UnitFolder& folder, PersistenceKind kind) {
    const std::vector<StartupFiles::UnitState> states = StartupFiles::unitsWithState(folder, false);
    // The calls may run at the same time, so each one writes to its own item and merely reads the
    // captured kind.
    return concurrentMap(states, 6, [&](const StartupFiles::UnitState& state) {
        const StartupFiles::Unit& unit = state.unit;
        PersistenceItem item;
        item.id = unit.path;
        item.path = unit.path;
        item.kind = kind;
        item.title = unit.name;
        item.label = unit.name;
        item.installed = Paths::modDate(unit.path);
        item.runAtLoad = unit.wanted;
        item.keepAlive = unit.restarts;
        item.disabled = state.disabled;
        item.arguments = unit.arguments;
        if (unit.description) item.details.push_back("Description: " + *unit.description);
        if (!unit.aliases.empty()) item.details.push_back("Also named " + joined(unit.aliases, ", ") + ".");
        // A unit without a program has nothing to analyse, so it is flagged instead; the branch
        // below needs the program to be set.
        if (!unit.program) item.flags.emplace_back("No program is set");
        else analyzeProgram(item, resolvedProgram(*unit.program), unit.arguments);
        return item;
    });
}

}  // namespace quillmar::PersistenceAudit
