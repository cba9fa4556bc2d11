// The system extensions the system extension tool lists.
#include "Protection/Persistence.h"

#include "Platform/SystemRoot.h"
#include "ChildProcess.h"
#include "Text.h"

namespace quillmar::PersistenceAudit {

// Reads the tool's table as tab-separated columns, of which the code uses 2 as the team, 3 as the
// bundle and 4 as the name. The exit status is not looked at, so output without usable rows gives
// an empty list.
std::vector<PersistenceItem> systemExtensions() {
    const auto result = ChildProcess::run(SystemRoot::path(SystemRoot::Tool::systemextensionsctl), {"list"}, std::nullopt, 15);
    std::vector<PersistenceItem> items;
    for (std::string_view line : Text::pieces(result.stdout, '\n')) {
        std::vector<std::string> fields;
        for (std::string_view field : Text::pieces(line, '\t')) fields.emplace_back(Text::trimmed(field, Text::blanks));
        if (fields.size() < 5) continue;
        // This drops the heading: a first column "enabled" with "teamID" (6 characters) in the
        // third fails. A row passes with a 10-character team, or with "-" and a star or an empty
        // first column.
        const bool marked = fields[0] == "*" || fields[0].empty() || fields[1] == "*" || fields[2].size() == 10;
        if (!marked || !(fields[2].size() == 10 || fields[2] == "-")) continue;
        PersistenceItem item;
        item.id = "sysext:" + fields[3];
        item.kind = PersistenceKind::systemExtension;
        item.title = fields[4].empty() ? fields[3] : fields[4];
        // The last column is the state; its brackets are stripped for display.
        std::string_view state = fields.back();
        while (!state.empty() && (state.front() == '[' || state.front() == ']')) state.remove_prefix(1);
        while (!state.empty() && (state.back() == '[' || state.back() == ']')) state.remove_suffix(1);
        item.subtitle = std::string(state);
        item.details = {"Bundle: " + fields[3], "Team ID: " + fields[2]};
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace quillmar::PersistenceAudit
