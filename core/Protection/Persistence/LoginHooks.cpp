// The login and logout hooks of the login window.
#include "Protection/Persistence.h"

#include "Platform/SystemRoot.h"
#include "ChildProcess.h"
#include "Text.h"

namespace quillmar::PersistenceAudit {

std::vector<PersistenceItem> loginHooks() {
    std::vector<PersistenceItem> items;
    for (const char* key : {"LoginHook", "LogoutHook"}) {
        const auto result = ChildProcess::run(SystemRoot::path(SystemRoot::Tool::defaults),
                                       {"read", "com.apple.loginwindow", key}, std::nullopt, 5);
        const std::string value(Text::trimmed(result.stdout));
        // defaults fails when the key isn't set, so a failure here is the usual case of no hook.
        if (result.status != 0 || value.empty()) continue;
        PersistenceItem item;
        item.id = std::string("hook:") + key;
        item.kind = PersistenceKind::loginHook;
        item.title = key;
        item.subtitle = value;
        // The value is shown as it was read; it doesn't go through analyzeProgram, so it gets no
        // signature check.
        item.executable = value;
        item.flags.emplace_back("Uses an old mechanism Apple deprecated; rarely used by current apps");
        // The mere presence of a hook makes it unusual, whatever it runs.
        item.verdict = Verdict::unusual;
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace quillmar::PersistenceAudit
