// The activity history: one JSON line per cleaned item in activity.jsonl, appended by the
// executor in both programs and read back by the history screens. Also owns the application
// data folder that the other stores share.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Model.h"

namespace quillmar {

// The outcome of cleaning one item.
struct ActionResult {
    std::string itemID;
    std::string title;
    Category category = Category::projects;
    uint64_t size = 0;  // when ok, the bytes the action removed or moved, measured as it acted; else 0
    bool ok = false;
    std::optional<std::string> message;
    Date date;
};

namespace ActivityLog {

// Paths::dataFolder() + "/activity.jsonl".
const std::string& file();

// Appends one line, holding the file's lock alone, so the app and the tool appending at the
// same time never lose or mix a line. Only a regular file is written: a link or anything else
// under the name is refused, and opening never waits (a FIFO cannot hang the caller). A file
// whose last line was cut off gets its line feed first; a line that cannot be written whole is
// taken back. Absent on success, else why the entry could not be recorded (a short phrase).
std::optional<std::string> append(const ActionResult& result);

// Every result that reads from the file, oldest first; lines that do not read are skipped. A
// link or anything but a regular file under the name reads as no history.
std::vector<ActionResult> load();

// The newest `count` results, oldest first, read from the end of the file in bounded memory
// however long the history is. Lines longer than any entry could be are skipped unread.
std::vector<ActionResult> loadLast(size_t count);

// Rewrites the file without the results the predicate accepts. Lines that do not read are kept
// byte for byte. The new file replaces the old atomically; nothing is written when the file
// cannot be read. An empty file is left when every entry goes.
void removeEntries(const std::function<bool(const ActionResult&)>& predicate);

// The stored form of one line (without its line feed), and reading it back.
std::string encodeLine(const ActionResult& result);
std::optional<ActionResult> decodeLine(std::string_view line);

}  // namespace ActivityLog
}  // namespace quillmar
