/*
 * Turns scan results, engine facts and item kinds into the sentences and colour roles the screen
 * shows. The functions keep no state, and the current time comes in as an argument, so the same
 * input gives the same text. The status is a ladder whose first matching step wins: detections,
 * then no engine running, then no scan yet, then a finished or stopped scan.
 */
#include "ProtectionTexts.h"

#include <cmath>

#include "BackgroundJobs.h"
#include "Format.h"
#include "Text.h"
#include "TextFormat.h"

namespace quillmar::app::ProtectionTexts {

std::string duration(double seconds) {
    // The limit is tested before rounding: 89.6 gives "90 s", while 90 is 1.5 minutes and gives "2
    // min". "1 min" therefore never appears.
    if (seconds >= 90) return std::to_string(static_cast<int64_t>(std::round(seconds / 60))) + " min";
    return std::to_string(static_cast<int64_t>(std::round(seconds))) + " s";
}

std::string summaryLine(const ScanSummary& summary, Date now) {
    std::string line = summary.mode + " scan " + Format::ago(summary.date, now) + " \u00b7 " +
                       groupedNumber(summary.filesChecked).toStdString() + " files in " + duration(summary.duration);
    // The last part is left out when every file could be opened, so a zero is never shown.
    if (summary.unreadable > 0)
        line += " \u00b7 " + groupedNumber(summary.unreadable).toStdString() + " couldn't be opened";
    return line;
}

namespace {
constexpr const char* quickPromise = "A quick scan takes under a minute and only reads files.";
}

Status status(size_t detections, const MalwareEngines::EngineFacts& engines, const std::optional<ScanSummary>& lastSummary,
              Date now) {
    // Detections come first, so a match stays on show even if no engine can run any more. They may
    // also exist without a summary, and then the general promise fills the last line.
    if (detections > 0) {
        return {"careful", "exclamationmark.shield.fill", "Needs a look",
                std::to_string(detections) + (detections == 1 ? " file matched" : " files matched") +
                    " a malware signature",
                lastSummary ? summaryLine(*lastSummary, now) : quickPromise};
    }
    if (!engines.anyRuns()) {
        // The rule engine is named only when its rules are present and ClamAV can't step in.
        // Otherwise a ready ClamAV that doesn't run counts as switched off, and one that is
        // installed but not ready gives "No scanner ready". With no rules and no ClamAV, the text
        // is "No scanner installed" and asks for ClamAV.
        const bool yaraMissing = engines.systemRules && !engines.yaraInstalled && !engines.clamReady;
        const bool switchedOff = !yaraMissing && engines.clamReady;
        const bool installed = !yaraMissing && engines.clamInstalled;
        return {"review", "shield.slash",
                switchedOff ? "Scanner switched off" : installed ? "No scanner ready" : "No scanner installed",
                yaraMissing    ? "Malware scans need YARA-X"
                : switchedOff ? "Malware scans need ClamAV switched on"
                               : "Malware scans need ClamAV",
                MalwareEngines::turnOnSentence(engines)};
    }
    if (!lastSummary)
        return {"review", "checkmark.shield.fill", "Not scanned yet", "Check this computer for malware", quickPromise};
    // Here nothing was detected, an engine runs and lastSummary is set, so it can be dereferenced.
    // A cancelled scan changes only the kicker; its summary still counts the files checked.
    return {"safe", "checkmark.shield.fill", lastSummary->cancelled ? "Scan stopped early" : "Protected",
            "Nothing found", summaryLine(*lastSummary, now)};
}

Status status(size_t detections, bool engineAvailable, const std::optional<ScanSummary>& lastSummary, Date now) {
    MalwareEngines::EngineFacts engines;
    // Both flags move together: with false, the rules count as absent too, so this overload never
    // gives the YARA-X text.
    engines.yaraInstalled = engines.systemRules = engineAvailable;
    return status(detections, engines, lastSummary, now);
}

std::string verdictLabel(Verdict verdict) {
    switch (verdict) {
    case Verdict::ok: return "Looks fine";
    case Verdict::unusual: return "Worth a look";
    case Verdict::suspicious: return "Suspicious";
    }
    // Reached only by a value outside the three named ones. The switch has no default, so
    // compilers can warn when a new verdict lacks a case.
    return {};
}

std::string verdictColor(Verdict verdict) {
    switch (verdict) {
    case Verdict::ok: return "safe";
    case Verdict::unusual: return "review";
    case Verdict::suspicious: return "careful";
    }
    return {};
}

std::string quarantineCount(size_t entries) {
    if (entries == 0) return "Empty";
    return std::to_string(entries) + (entries == 1 ? " item" : " items");
}

bool needsAdmin(PersistenceKind kind) {
    return kind == PersistenceKind::systemAgent || kind == PersistenceKind::daemon;
}

std::string disableMessage(PersistenceKind kind) {
    // An autostart entry only starts its program at login: taking the entry away leaves a running
    // program running. A unit is stopped as it is switched off.
    if (kind == PersistenceKind::loginItem)
        return "It keeps running until you log out, and won't start at your next login. Its entry moves to "
               "Quarantine, where you can restore it.";
    const std::string rest =
        "It stops now and won't start again. Its settings file moves to Quarantine, where you can restore it.";
    // The password sentence goes in front for system agents and daemons only; other kinds that
    // reach this line get the plain text.
    return needsAdmin(kind) ? "macOS will ask for your password. " + rest : rest;
}

std::pair<std::string, std::string> resultsEmpty(const std::optional<ScanSummary>& lastSummary, Date now) {
    if (!lastSummary) return {"No scan yet", "Run a quick scan from the Overview."};
    // The mode stands mid-sentence here, so "Quick" becomes "quick"; summaryLine starts its line
    // with it and keeps it as stored.
    const std::string mode = Text::lowercasedASCII(lastSummary->mode);
    return {"Nothing found", "The last " + mode + " scan checked " +
                                 groupedNumber(lastSummary->filesChecked).toStdString() + " files " +
                                 Format::ago(lastSummary->date, now) + "."};
}

std::string whenText(bool runAtLoad, bool keepAlive) {
    std::string text;
    if (runAtLoad) text = "At login";
    // The dot is added only after earlier text: both flags give "At login · Restarted if it
    // quits", keepAlive alone just the second part.
    if (keepAlive) text += std::string(text.empty() ? "" : " \u00b7 ") + "Restarted if it quits";
    return text;
}

}  // namespace quillmar::app::ProtectionTexts
