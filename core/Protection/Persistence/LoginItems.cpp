// The login items System Events lists, asked for only when the user allows it.
#include "Protection/Persistence.h"

#include "Platform/SystemRoot.h"
#include "ChildProcess.h"
#include "Text.h"

namespace quillmar::PersistenceAudit {

std::vector<PersistenceItem> loginItems() {
    // Names and paths come one per line, names first: System Events' own list form joins them
    // with ", ", which a name may hold, and would pair a name with the wrong path.
    const auto result = ChildProcess::run(
        SystemRoot::path(SystemRoot::Tool::osascript),
        {"-e", "tell application \"System Events\" to set itemNames to name of every login item",
         "-e", "tell application \"System Events\" to set itemPaths to path of every login item",
         "-e", "set AppleScript's text item delimiters to linefeed",
         "-e", "return (itemNames as text) & linefeed & (itemPaths as text)"},
        std::nullopt, 20);
    std::vector<PersistenceItem> items;
    if (result.status != 0) return items;
    const auto lines = Text::pieces(Text::trimmed(result.stdout), '\n');
    if (lines.empty() || lines.size() % 2 != 0) return items;
    const size_t count = lines.size() / 2;
    // A name holding a line feed would shift the halves: every path must then still look like one.
    for (size_t i = count; i < lines.size(); ++i)
        if (!lines[i].starts_with("/")) return items;
    for (size_t i = 0; i < count; ++i) {
        const std::string path(lines[count + i]);
        PersistenceItem item;
        item.id = "login:" + path;
        item.kind = PersistenceKind::loginItem;
        item.title = std::string(lines[i]);
        item.path = path;
        item.executable = path;
        item.signing = Signing::check(path);
        item.subtitle = item.signing->summary();
        if (item.signing->status == SigningInfo::Status::missing) {
            item.flags.emplace_back("Leftover: the app no longer exists");
        } else if (!item.signing->isTrusted()) {
            item.flags.emplace_back("Not signed by an identified developer");
            item.verdict = Verdict::unusual;
        }
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace quillmar::PersistenceAudit
