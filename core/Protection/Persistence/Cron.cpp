// The user's crontab, one item a job line, searched for the start-up patterns.
#include "Protection/Persistence.h"

#include "Platform/SystemRoot.h"
#include "Protection/Persistence/Collecting.h"
#include "ChildProcess.h"
#include "Text.h"

namespace quillmar::PersistenceAudit {

using namespace Collecting;

std::vector<PersistenceItem> cron() {
    const auto result = ChildProcess::run(SystemRoot::path(SystemRoot::Tool::crontab), {"-l"}, std::nullopt, 10);
    std::vector<PersistenceItem> items;
    // crontab -l also fails when the user has no crontab, so a failure gives an empty list and not
    // an error.
    if (result.status != 0) return items;
    size_t number = 0;
    for (std::string_view line : Text::pieces(result.stdout, '\n')) {
        // Counted before the skips below, so comment lines keep their place in the numbering. The
        // id counts from 0 and the subtitle from 1.
        const size_t lineNumber = number++;
        const std::string_view text = Text::trimmed(line, Text::blanks);
        if (text.empty() || text.front() == '#') continue;
        // An "=" without a space marks a variable setting such as SHELL=/bin/sh, which runs
        // nothing.
        if (text.find('=') != std::string_view::npos && text.find(' ') == std::string_view::npos) continue;
        PersistenceItem item;
        item.id = "cron:" + std::to_string(lineNumber);
        item.kind = PersistenceKind::cron;
        item.title = prefixOf(text, 80);
        item.subtitle = "Your crontab, line " + std::to_string(lineNumber + 1);
        item.details.emplace_back(text);
        for (size_t row = 0; row < profilePatterns.size(); ++row)
            if (matches(row, text)) item.flags.emplace_back(profilePatterns[row].flag);
        // Several matches add flags but never raise the verdict above unusual.
        item.verdict = item.flags.empty() ? Verdict::ok : Verdict::unusual;
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace quillmar::PersistenceAudit
