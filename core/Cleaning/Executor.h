// The cleaning executor: the only gate through which anything is removed. Every path is judged
// by the refusal rules at the place it really is, and every removal acts relative to a
// descriptor of the folder that was judged, so nothing outside what was shown can be touched.
#pragma once

#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "ActivityLog.h"
#include "Model.h"

namespace quillmar::Executor {

// Commands get 30 minutes, git worktree removal 5.
inline constexpr double commandTimeout = 1800;
inline constexpr double worktreeTimeout = 300;

// What carrying out one action did.
struct Outcome {
    bool ok = false;
    std::optional<std::string> message;
    // The bytes the action removed or moved away, measured as it acted on what was really there:
    // a file replaced by a link since the scan counts as the link, a path already gone as 0.
    // Absent only for a tool run on no folder of ours, where the scan's estimate is all there is.
    std::optional<uint64_t> freed;
    // The original places of what went to the Trash (as the Trash's records name them).
    std::vector<std::string> trashed;
    // Nothing the action names was there any more: it did nothing and is not recorded again.
    bool alreadyGone = false;
};

// Carries out the item's action, builds its ActionResult, appends it to the activity history
// and returns it. Never fails: every problem is inside the result, including a history that
// could not record it. An item whose paths are all gone already (another screen cleaned it) is
// done without acting and is not recorded a second time. Blocks its caller.
ActionResult perform(const CleanItem& item);
// The same on a background thread, for callers that must not block.
std::future<ActionResult> performAsync(CleanItem item);

// Carries out the item's action without recording it.
Outcome run(const CleanItem& item);

// Why the path must not be touched, or absent when it may be. The path must be absolute with no
// empty, "." or ".." components; it is judged as written and again at its real place (the
// links of its parent folders resolved, against the real home folder).
std::optional<std::string> refusal(const std::string& path);

// The seven rules on one path text against a home folder; the first reason that applies. Beside
// the fixed tables, the keychain and the base and user folders are also found where this
// platform's environment and the home folder's user-dirs.dirs put them.
std::optional<std::string> check(const std::string& path, const std::string& home);

// Deletes the path (a whole tree for a folder; a link as a link) through descriptors. A refused
// path is not touched. Absent on success (also when it was already gone), else a sentence.
std::optional<std::string> remove(const std::string& path);

// Moves the path to the user's Trash, where file managers can restore it. A refused path, or one
// on another volume than the Trash, is not moved. Absent on success, else a sentence.
std::optional<std::string> moveToTrash(const std::string& path);

// The folder's entries as full paths, less those this process moved there by trashing them.
std::vector<std::string> childrenNotTrashedThisSession(const std::string& folder);

}  // namespace quillmar::Executor
