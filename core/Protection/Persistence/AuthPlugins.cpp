// The authorization plugins that run at the login window.
#include "Protection/Persistence.h"

#include "Paths.h"
#include "Platform/SystemRoot.h"
#include "Protection/Persistence/Collecting.h"

namespace quillmar::PersistenceAudit {

using namespace Collecting;

// Lists the bundles directly inside the security agent plugin folder and grades each by its
// signature alone, without going through grade() or analyzeProgram().
std::vector<PersistenceItem> authPlugins() {
    std::vector<PersistenceItem> items;
    const std::string folder = SystemRoot::path(SystemRoot::Location::library) + "/Security/SecurityAgentPlugins";
    for (const auto& entry : Paths::children(folder)) {
        if (!entry.ends_with(".bundle")) continue;
        PersistenceItem item;
        // The bundle's own path serves as id, path and executable, since no inner binary is looked
        // up.
        item.id = entry;
        item.path = entry;
        item.executable = entry;
        item.kind = PersistenceKind::authPlugin;
        item.title = lastComponent(entry);
        item.subtitle = "Runs at the login window";
        item.installed = Paths::modDate(entry);
        item.signing = Signing::check(entry);
        // A trusted signature replaces the generic subtitle with the signer summary and leaves the
        // verdict at its default, ok.
        if (item.signing->isTrusted()) {
            item.subtitle = item.signing->summary();
        } else {
            item.flags.emplace_back("Not signed by an identified developer");
            // There is no middle grade here: a plugin without a trusted signature goes straight to
            // suspicious, never unusual.
            item.verdict = Verdict::suspicious;
        }
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace quillmar::PersistenceAudit
