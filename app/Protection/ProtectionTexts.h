// The Protection screen's words, as pure functions of the model's state: the status hero's ladder,
// durations and the summary line, verdict labels, and the sentences of the cards, tabs and
// confirmations.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Model.h"
#include "Protection/Engines.h"
#include "Protection/MalwareScan.h"
#include "Protection/Persistence.h"

namespace quillmar::app::ProtectionTexts {

// "41 s" below 90 seconds, else whole minutes: "2 min"; halves round away from zero.
std::string duration(double seconds);
// "Quick scan today · 12,480 files in 41 s · 3 couldn't be opened".
std::string summaryLine(const ScanSummary& summary, Date now);

// The status hero: its colour role ("careful", "review", "safe"), symbol and three texts.
struct Status {
    std::string color;
    std::string symbol;
    std::string kicker;
    std::string headline;
    std::string subline;
};
// Without an engine to run, the hero says which engine is missing and how to get it going.
Status status(size_t detections, const MalwareEngines::EngineFacts& engines, const std::optional<ScanSummary>& lastSummary,
              Date now);
// The same where only whether an engine runs matters.
Status status(size_t detections, bool engineAvailable, const std::optional<ScanSummary>& lastSummary, Date now);

std::string verdictLabel(Verdict verdict);  // "Looks fine", "Worth a look", "Suspicious"
std::string verdictColor(Verdict verdict);  // "safe", "review", "careful"

// "1 item", "2 items", "Empty".
std::string quarantineCount(size_t entries);

// The switch-off confirmation's message for an item of that kind.
std::string disableMessage(PersistenceKind kind);
bool needsAdmin(PersistenceKind kind);

// The empty scan results: title and message.
std::pair<std::string, std::string> resultsEmpty(const std::optional<ScanSummary>& lastSummary, Date now);

// The start-up detail's "When" line; empty when neither flag is set.
std::string whenText(bool runAtLoad, bool keepAlive);

}  // namespace quillmar::app::ProtectionTexts
