// The shell's start-up files in the home folder, searched line by line for the start-up patterns.
#include "Protection/Persistence.h"

#include "Paths.h"
#include "Platform/SmallFile.h"
#include "Protection/Persistence/Collecting.h"
#include "Text.h"

namespace quillmar::PersistenceAudit {

using namespace Collecting;

// Each file that can be read gives one item, even when no line matches. A file that is absent, too
// large to read or not valid UTF-8 is passed over.
std::vector<PersistenceItem> shellProfiles() {
    std::vector<PersistenceItem> items;
    for (const char* name : {".zshrc", ".zprofile", ".zshenv", ".zlogin", ".bash_profile", ".bashrc", ".profile"}) {
        const std::string path = Paths::home() + "/" + name;
        const auto text = Platform::readSmallFile(path, 16u << 20);
        if (!text || !Text::isValidUTF8(*text)) continue;
        PersistenceItem item;
        item.id = path;
        item.path = path;
        item.kind = PersistenceKind::shellProfile;
        item.title = name;
        item.subtitle = "Runs every time a terminal opens";
        item.installed = Paths::modDate(path);
        size_t number = 0;
        size_t start = 0;
        // The <= lets a last line without a newline through and ends the loop after it. For "a\nb"
        // (size 3) start goes 0, 2, 4; find gives npos for the second line, which min turns into
        // 3.
        while (start <= text->size()) {
            const size_t end = std::min(text->find('\n', start), text->size());
            ++number;
            const std::string_view line = Text::trimmed(std::string_view(*text).substr(start, end - start), Text::blanks);
            start = end + 1;
            // Comment lines are skipped after the count went up, so the reported numbers match
            // those in an editor.
            if (line.starts_with("#")) continue;
            for (size_t row = 0; row < profilePatterns.size(); ++row) {
                if (!matches(row, line)) continue;
                item.flags.push_back(std::string(profilePatterns[row].flag) + " (line " + std::to_string(number) + ")");
                item.details.push_back("Line " + std::to_string(number) + ": " + prefixOf(line, 200));
                // The first matching pattern wins, so a line adds at most one flag and one detail.
                break;
            }
        }
        item.verdict = item.flags.empty() ? Verdict::ok : Verdict::unusual;
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace quillmar::PersistenceAudit
