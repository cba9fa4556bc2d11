// Launch agents and daemons: one property list each, and the labels the service manager keeps
// switched off.
#include "Protection/Persistence.h"

#include <unistd.h>

#include "Concurrency.h"
#include "Paths.h"
#include "Platform/PropertyList.h"
#include "Platform/ResolvedPath.h"
#include "Platform/SystemRoot.h"
#include "Protection/Persistence/Collecting.h"
#include "ChildProcess.h"
#include "Text.h"

namespace quillmar::PersistenceAudit {

using namespace Collecting;

// Reads the output line by line and keeps the quoted labels that are switched off. The exit status
// isn't looked at: a run that prints nothing simply gives an empty set.
std::set<std::string> disabledLabels(const std::string& domain) {
    const auto result = ChildProcess::run(SystemRoot::path(SystemRoot::Tool::launchctl), {"print-disabled", domain},
                                   std::nullopt, 10);
    std::set<std::string> labels;
    for (std::string_view line : Text::pieces(result.stdout, '\n')) {
        line = Text::trimmed(line, Text::blanks);
        if (!line.starts_with("\"")) continue;
        const size_t close = line.find('"', 1);
        if (close == std::string_view::npos) continue;
        // Both wordings of the state are accepted. In "ab" => disabled the closing quote is at
        // index 3, so substr(1, 2) gives ab.
        if (line.ends_with("disabled") || line.ends_with("true")) labels.emplace(line.substr(1, close - 1));
    }
    return labels;
}

PersistenceItem analyzeLaunch(const std::string& plist, PersistenceKind kind, const std::set<std::string>& disabled) {
    PersistenceItem item;
    item.id = plist;
    item.path = plist;
    item.kind = kind;
    std::string title = lastComponent(plist);
    // The file name without its extension serves as the title until a Label replaces it, so even
    // an unreadable list has a name.
    if (const size_t dot = title.rfind('.'); dot != std::string::npos && dot > 0) title.erase(dot);
    item.title = title;
    item.installed = Paths::modDate(plist);

    const auto document = Platform::PropertyList::read(plist);
    if (!document || !document->isDictionary()) {
        // The causes are told apart in order: a path that resolves to nothing, a file this user
        // may not read, and last a readable file that isn't a valid dictionary. Only the last sets
        // a verdict.
        const std::optional<std::string> resolved = Platform::resolvedPath(plist);
        if (!resolved) {
            item.flags.emplace_back("Leftover: it points to a file that no longer exists");
            item.details.emplace_back("Nothing runs. It is left over from software that was removed.");
            return item;
        }
        if (access(resolved->c_str(), R_OK) != 0) {
            item.subtitle = "Readable only by the system";
            item.details.emplace_back(
                "macOS lets only administrators read this file, so Quillmar can't see what it runs. The name suggests "
                "the vendor; switch it off only if you don't use that software.");
            return item;
        }
        item.flags.emplace_back("The settings file is damaged");
        item.verdict = Verdict::unusual;
        return item;
    }

    if (const auto label = document->string("Label")) {
        item.label = *label;
        item.title = *label;
    }
    item.runAtLoad = document->boolean("RunAtLoad").value_or(false);
    // KeepAlive may be a boolean or a dictionary of conditions; a dictionary counts as true.
    item.keepAlive = document->boolean("KeepAlive").value_or(document->holdsDictionary("KeepAlive"));
    // A job can be switched off in its own file or in the service manager's list, and either is
    // enough.
    item.disabled = document->boolean("Disabled").value_or(false) || (item.label && disabled.count(*item.label) > 0);
    std::vector<std::string> args = document->strings("ProgramArguments").value_or(std::vector<std::string>{});
    std::optional<std::string> program = document->string("Program");
    // Without Program, the first argument names the program and is then dropped from the list:
    // "/bin/sh", "-c", "x" becomes the program /bin/sh with the arguments "-c" and "x".
    if (!program && !args.empty()) program = args.front();
    if (!document->contains("Program") && !args.empty()) args.erase(args.begin());
    item.arguments = args;
    if (!program) {
        item.flags.emplace_back("No program is set");
        return item;
    }
    analyzeProgram(item, *program, std::move(args));
    return item;
}

std::vector<PersistenceItem> launchItems(const std::string& folder, PersistenceKind kind) {
    // Daemons are looked up in the system domain, agents in the user's own, such as gui/501. The
    // set is fetched once, before the lists are analyzed concurrently, and is only read by those
    // calls.
    const auto disabled = disabledLabels(kind == PersistenceKind::daemon ? std::string("system")
                                                                         : "gui/" + std::to_string(getuid()));
    std::vector<std::string> plists;
    for (auto& child : Paths::children(folder))
        if (child.ends_with(".plist")) plists.push_back(std::move(child));
    return concurrentMap(plists, 6, [&](const std::string& plist) { return analyzeLaunch(plist, kind, disabled); });
}

}  // namespace quillmar::PersistenceAudit
