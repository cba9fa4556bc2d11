// Hashing of the shared records over all their fields.
#include "Hashing.h"
#include "Model.h"

namespace quillmar {

using Hashing::combine;
using Hashing::mix;

// Must agree with the defaulted operator==: equal actions have to give equal hashes, so nothing
// may be mixed in here that the comparison does not look at.
size_t hashValue(const CleanAction& action) {
    // Starting from the index of the held case separates cases with the same payload: a Delete and
    // a Trash of the same paths start from 0 and 2.
    size_t seed = action.value.index();
    std::visit(
        [&](const auto& payload) {
            using Case = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Case, CleanAction::Delete> || std::is_same_v<Case, CleanAction::Trash> ||
                          std::is_same_v<Case, CleanAction::EvictFromCloud>) {
                mix(seed, payload.paths);
            } else if constexpr (std::is_same_v<Case, CleanAction::DeleteContents>) {
                mix(seed, payload.path);
            } else if constexpr (std::is_same_v<Case, CleanAction::Command>) {
                mix(seed, payload.tool);
                mix(seed, payload.args);
                mix(seed, payload.cwd);
                mix(seed, payload.administrator);
            } else if constexpr (std::is_same_v<Case, CleanAction::RemoveWorktree>) {
                mix(seed, payload.repo);
                mix(seed, payload.worktree);
            } else {
                // What remains here is TrashDuplicate. A case newly added to the variant also
                // lands in this branch, and compiles only if it has both a path and a keeping
                // member.
                mix(seed, payload.path);
                mix(seed, payload.keeping);
            }
        },
        action.value);
    return seed;
}

size_t hashValue(const CleanItem& item) {
    size_t seed = 0;
    mix(seed, item.id);
    mix(seed, item.title);
    // A scoped enum does not turn into a number by itself, hence the cast; combine takes the
    // finished number where mix is given the field.
    combine(seed, static_cast<size_t>(item.category));
    mix(seed, item.group);
    mix(seed, item.path);
    mix(seed, item.size);
    combine(seed, static_cast<size_t>(item.tier));
    mix(seed, item.explanation);
    mix(seed, item.rebuild);
    mix(seed, item.lastUsed);
    combine(seed, hashValue(item.action));
    mix(seed, item.warnings);
    mix(seed, item.sizeIsEstimate);
    return seed;
}

size_t hashValue(const GitState& state) {
    size_t seed = 0;
    mix(seed, state.branch);
    mix(seed, state.dirtyFiles);
    mix(seed, state.untrackedFiles);
    mix(seed, state.ahead);
    mix(seed, state.hasUpstream);
    mix(seed, state.stashes);
    mix(seed, state.remote);
    mix(seed, state.isWorktree);
    mix(seed, state.mainRepo);
    mix(seed, state.unpushedBranches);
    return seed;
}

size_t hashValue(const ProjectInfo& project) {
    size_t seed = 0;
    mix(seed, project.path);
    mix(seed, project.name);
    mix(seed, project.kinds);
    mix(seed, project.newestSourceChange);
    mix(seed, project.lastCommit);
    // A project without git state contributes 0. Should a real state ever hash to 0 as well, the
    // two merely collide and operator== still tells them apart.
    combine(seed, project.git.has_value() ? hashValue(*project.git) : 0);
    return seed;
}

}  // namespace quillmar
