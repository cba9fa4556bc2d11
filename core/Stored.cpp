/*
 * Converts clean items, their actions, git states and projects to JSON and back. The toJson
 * functions leave out most absent values, and the FromJson functions accept those gaps but report
 * any other missing or mistyped field. Reading goes through a Reader, which checks one field at a
 * time and keeps the message of the failure; a decoder passes that message up in a Decoded, which
 * carries either a value or an error. Both directions must change together, since key names and
 * case names are written out in each.
 */
#include "Stored.h"

#include <cmath>
#include <limits>

namespace quillmar {

namespace Stored {
namespace {

using Json = nlohmann::json;

// T appears only in the result, so callers have to name it. The value stays empty, and callers
// test the result before they use it.
template <class T>
Decoded<T> failure(std::string message) {
    Decoded<T> decoded;
    decoded.error = std::move(message);
    return decoded;
}

// T follows from the argument, so callers can pass the finished object without naming the type.
template <class T>
Decoded<T> success(T value) {
    Decoded<T> decoded;
    decoded.value = std::move(value);
    return decoded;
}

std::string missing(std::string_view key) {
    return "The value for the key \"" + std::string(key) + "\" is missing.";
}

std::string wrongType(std::string_view key, std::string_view expected) {
    return "The value for the key \"" + std::string(key) + "\" is not " + std::string(expected) + ".";
}

// Field readers. Each returns false and sets `error` when the field cannot be read.
class Reader final {
public:
    // Keeps a reference and no copy: the JSON object must outlive the Reader, and so must the
    // pointers that find() hands out.
    explicit Reader(const Json& object) : object_(object) {}

    // Call this before reading fields. On anything but an object the library's find answers "not
    // found", so required fields would be reported as missing and optional ones would pass as
    // absent.
    bool isObject(std::string_view what) {
        if (object_.is_object()) return true;
        error = "The " + std::string(what) + " is not a JSON object.";
        return false;
    }

    const Json* find(std::string_view key) const {
        const auto it = object_.find(std::string(key));
        // A JSON null counts as absent, for required and optional fields alike.
        if (it == object_.end() || it->is_null()) return nullptr;
        return &*it;
    }

    // On failure `out` keeps its old content. The other required readers of single values do the
    // same.
    bool text(std::string_view key, std::string& out) {
        const Json* value = find(key);
        if (value == nullptr) return fail(missing(key));
        if (!value->is_string()) return fail(wrongType(key, "a text"));
        out = value->get<std::string>();
        return true;
    }

    // Absent reads as false.
    bool optionalFlag(std::string_view key, bool& out) {
        const Json* value = find(key);
        // Set before the checks. toJson writes "administrator" only when it is true, so a missing
        // key has to mean false.
        out = false;
        if (value == nullptr) return true;
        if (!value->is_boolean()) return fail(wrongType(key, "true or false"));
        out = value->get<bool>();
        return true;
    }

    bool optionalText(std::string_view key, std::optional<std::string>& out) {
        // Only a missing or null value gives an empty optional; a value of another type is still
        // an error, reported by text().
        if (find(key) == nullptr) {
            out.reset();
            return true;
        }
        std::string value;
        if (!text(key, value)) return false;
        out = std::move(value);
        return true;
    }

    bool texts(std::string_view key, std::vector<std::string>& out) {
        const Json* value = find(key);
        if (value == nullptr) return fail(missing(key));
        if (!value->is_array()) return fail(wrongType(key, "a list of texts"));
        // An empty array is valid and gives an empty list. If a later element is not a text, `out`
        // keeps those read so far, so a caller must drop it on failure.
        out.clear();
        for (const auto& element : *value) {
            if (!element.is_string()) return fail(wrongType(key, "a list of texts"));
            out.push_back(element.get<std::string>());
        }
        return true;
    }

    // Unlike optionalFlag(), a missing key is an error here.
    bool flag(std::string_view key, bool& out) {
        const Json* value = find(key);
        if (value == nullptr) return fail(missing(key));
        if (!value->is_boolean()) return fail(wrongType(key, "true or false"));
        out = value->get<bool>();
        return true;
    }

    bool unsignedNumber(std::string_view key, uint64_t& out) {
        const Json* value = find(key);
        if (value == nullptr) return fail(missing(key));
        // The JSON parser stores whole numbers without a minus sign as unsigned, so this is the
        // usual way in.
        if (value->is_number_unsigned()) {
            out = value->get<uint64_t>();
            return true;
        }
        // Values put into the JSON from a signed C++ integer have the signed kind even when they
        // are positive.
        if (value->is_number_integer() && value->get<int64_t>() >= 0) {
            out = static_cast<uint64_t>(value->get<int64_t>());
            return true;
        }
        if (value->is_number_float()) {
            // A whole number written with a fraction part (1.0) is still that number.
            const double number = value->get<double>();
            // The upper bound is 2 to the power of 64 and is excluded, since casting it to
            // uint64_t would be undefined. 1.0 is read as 1; 1.5 and -1.0 fall through to the
            // error.
            if (number >= 0 && number < 18446744073709551616.0 && std::floor(number) == number) {
                out = static_cast<uint64_t>(number);
                return true;
            }
        }
        return fail(wrongType(key, "a whole number of zero or more"));
    }

    bool signedNumber(std::string_view key, int64_t& out) {
        const Json* value = find(key);
        if (value == nullptr) return fail(missing(key));
        // is_number_integer() is true for unsigned values too. They are kept out here because a
        // large one would not fit int64_t and needs the range check below.
        if (value->is_number_integer() && !value->is_number_unsigned()) {
            out = value->get<int64_t>();
            return true;
        }
        // 9223372036854775807 passes; one more matches no branch and ends in the error.
        if (value->is_number_unsigned() &&
            value->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            out = static_cast<int64_t>(value->get<uint64_t>());
            return true;
        }
        if (value->is_number_float()) {
            const double number = value->get<double>();
            // The limits are minus and plus 2 to the power of 63. The lower one fits int64_t and
            // is allowed; the upper one is one too many and is excluded.
            if (number >= -9223372036854775808.0 && number < 9223372036854775808.0 && std::floor(number) == number) {
                out = static_cast<int64_t>(number);
                return true;
            }
        }
        return fail(wrongType(key, "a whole number"));
    }

    bool optionalSignedNumber(std::string_view key, std::optional<int64_t>& out) {
        if (find(key) == nullptr) {
            out.reset();
            return true;
        }
        int64_t value = 0;
        // Read into a local first, so a failure leaves the caller's optional as it was.
        if (!signedNumber(key, value)) return false;
        out = value;
        return true;
    }

    bool optionalDate(std::string_view key, std::optional<Date>& out) {
        const Json* value = find(key);
        if (value == nullptr) {
            out.reset();
            return true;
        }
        // A value that is not a text and a text that is not a date get different messages.
        if (!value->is_string()) return fail(wrongType(key, "a date text"));
        const auto date = parseISODate(value->get_ref<const std::string&>());
        if (!date) return fail("The value for the key \"" + std::string(key) + "\" is not an ISO 8601 date and time.");
        out = *date;
        return true;
    }

    // Returns false so that a reader can set the message and give up in one statement. Decoders
    // chain readers with &&, which stops at the first failure, so the message names the first bad
    // field.
    bool fail(std::string message) {
        error = std::move(message);
        return false;
    }

    std::string error;

private:
    const Json& object_;
};

// Must agree with the keys toJson writes and with the branches in actionFromJson(). A key listed
// here without a branch of its own would be read as a trashDuplicate there.
constexpr std::array<std::string_view, 7> actionKeys{
    "delete", "deleteContents", "trash", "command", "removeWorktree", "evictFromCloud", "trashDuplicate"};

Json pathList(const std::vector<std::string>& paths) {
    // Starts as an array so that an empty list is written as [] and not as null, which texts()
    // would report as missing. Also used for arguments, kinds and warnings.
    Json array = Json::array();
    for (const auto& path : paths) array.push_back(path);
    return array;
}

// An absent date becomes null, which find() treats like a missing key. The callers below test
// first and leave the key out.
Json optionalDateJson(const std::optional<Date>& date) { return date ? Json(isoDateText(*date)) : Json(); }

}  // namespace

// Writes one outer key that names the case, with its fields in an object below it: moving "/a" to
// the Trash becomes {"trash": {"_0": ["/a"]}}.
Json toJson(const CleanAction& action) {
    Json inner = Json::object();
    std::string key;
    // The visitor is compiled once for each type the action can hold, so each branch may use the
    // fields of its own type.
    std::visit(
        [&](const auto& payload) {
            using Case = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Case, CleanAction::Delete>) {
                key = "delete";
                inner["_0"] = pathList(payload.paths);
            } else if constexpr (std::is_same_v<Case, CleanAction::DeleteContents>) {
                key = "deleteContents";
                inner["_0"] = payload.path;
            } else if constexpr (std::is_same_v<Case, CleanAction::Trash>) {
                key = "trash";
                inner["_0"] = pathList(payload.paths);
            } else if constexpr (std::is_same_v<Case, CleanAction::Command>) {
                key = "command";
                inner["tool"] = payload.tool;
                inner["args"] = pathList(payload.args);
                // Left out when unset; optionalText() restores the empty optional from the missing
                // key.
                if (payload.cwd) inner["cwd"] = *payload.cwd;
                if (payload.administrator) inner["administrator"] = true;
            } else if constexpr (std::is_same_v<Case, CleanAction::RemoveWorktree>) {
                key = "removeWorktree";
                inner["repo"] = payload.repo;
                inner["worktree"] = payload.worktree;
            } else if constexpr (std::is_same_v<Case, CleanAction::EvictFromCloud>) {
                key = "evictFromCloud";
                inner["_0"] = pathList(payload.paths);
            } else {
                // Takes whatever type is left. A new case added to the action needs its own branch
                // above, or it ends up here and compiles only if it has the same two fields.
                key = "trashDuplicate";
                inner["path"] = payload.path;
                inner["keeping"] = payload.keeping;
            }
        },
        action.value);
    Json outer = Json::object();
    outer[key] = std::move(inner);
    return outer;
}

Json toJson(const CleanItem& item) {
    Json json = Json::object();
    json["id"] = item.id;
    json["title"] = item.title;
    // Stored by its raw name, so changing a raw name makes items already stored fail with an
    // unknown category.
    json["category"] = std::string(CategoryInfo::rawValue(item.category));
    json["group"] = item.group;
    if (item.path) json["path"] = *item.path;
    json["size"] = item.size;
    // The number of the enum value is what gets stored, so renumbering the tiers changes the
    // meaning of existing data.
    json["tier"] = static_cast<int>(item.tier);
    json["explanation"] = item.explanation;
    if (item.rebuild) json["rebuild"] = *item.rebuild;
    if (item.lastUsed) json["lastUsed"] = optionalDateJson(item.lastUsed);
    json["action"] = toJson(item.action);
    json["warnings"] = pathList(item.warnings);
    json["sizeIsEstimate"] = item.sizeIsEstimate;
    return json;
}

Json toJson(const GitState& state) {
    Json json = Json::object();
    if (state.branch) json["branch"] = *state.branch;
    json["dirtyFiles"] = state.dirtyFiles;
    json["untrackedFiles"] = state.untrackedFiles;
    json["ahead"] = state.ahead;
    json["hasUpstream"] = state.hasUpstream;
    json["stashes"] = state.stashes;
    if (state.remote) json["remote"] = *state.remote;
    json["isWorktree"] = state.isWorktree;
    if (state.mainRepo) json["mainRepo"] = *state.mainRepo;
    // Left out when absent, so that no value and a value of 0 remain distinct after reading.
    if (state.unpushedBranches) json["unpushedBranches"] = *state.unpushedBranches;
    return json;
}

Json toJson(const ProjectInfo& project) {
    Json json = Json::object();
    json["path"] = project.path;
    json["name"] = project.name;
    json["kinds"] = pathList(project.kinds);
    if (project.newestSourceChange) json["newestSourceChange"] = optionalDateJson(project.newestSourceChange);
    if (project.lastCommit) json["lastCommit"] = optionalDateJson(project.lastCommit);
    // The git state is nested as an object of its own and is left out for a project without one.
    if (project.git) json["git"] = toJson(*project.git);
    return json;
}

// First finds the single key that names the case, then reads the payload with a second Reader, so
// the error comes from whichever level failed.
Decoded<CleanAction> actionFromJson(const Json& json) {
    Reader outer(json);
    if (!outer.isObject("action")) return failure<CleanAction>(outer.error);
    std::string_view found;
    size_t count = 0;
    // Counts known keys only, so an unknown key next to a known one is ignored. A known key set to
    // null is counted, and then fails the object check on its payload.
    for (const auto key : actionKeys) {
        if (json.contains(std::string(key))) {
            found = key;
            ++count;
        }
    }
    // {"trash": {...}, "delete": {...}} counts two and {} counts none; both are refused, since
    // neither says which action to take.
    if (count != 1) return failure<CleanAction>("Invalid number of keys found, expected one.");
    const Json& payload = json.at(std::string(found));
    Reader inner(payload);
    if (!inner.isObject("payload of the action \"" + std::string(found) + "\"")) return failure<CleanAction>(inner.error);

    CleanAction action;
    bool ok = true;
    if (found == "delete") {
        CleanAction::Delete value;
        ok = inner.texts("_0", value.paths);
        // Assigned even if the read failed; the check of `ok` after the branches then discards the
        // whole action.
        action.value = std::move(value);
    } else if (found == "deleteContents") {
        CleanAction::DeleteContents value;
        ok = inner.text("_0", value.path);
        action.value = std::move(value);
    } else if (found == "trash") {
        CleanAction::Trash value;
        ok = inner.texts("_0", value.paths);
        action.value = std::move(value);
    } else if (found == "command") {
        CleanAction::Command value;
        // "tool" and "args" are required, the other two may be missing.
        ok = inner.text("tool", value.tool) && inner.texts("args", value.args) && inner.optionalText("cwd", value.cwd) &&
             inner.optionalFlag("administrator", value.administrator);
        action.value = std::move(value);
    } else if (found == "removeWorktree") {
        CleanAction::RemoveWorktree value;
        ok = inner.text("repo", value.repo) && inner.text("worktree", value.worktree);
        action.value = std::move(value);
    } else if (found == "evictFromCloud") {
        CleanAction::EvictFromCloud value;
        ok = inner.texts("_0", value.paths);
        action.value = std::move(value);
    } else {
        CleanAction::TrashDuplicate value;
        ok = inner.text("path", value.path) && inner.text("keeping", value.keeping);
        action.value = std::move(value);
    }
    if (!ok) return failure<CleanAction>(inner.error);
    return success(std::move(action));
}

Decoded<CleanItem> itemFromJson(const Json& json) {
    Reader r(json);
    if (!r.isObject("item")) return failure<CleanItem>(r.error);
    CleanItem item;
    std::string categoryName;
    int64_t tierRaw = 0;
    // Read in this order up to the first failure. Only "path", "rebuild" and "lastUsed" may be
    // absent, the same three that toJson leaves out.
    const bool ok = r.text("id", item.id) && r.text("title", item.title) && r.text("category", categoryName) &&
                    r.text("group", item.group) && r.optionalText("path", item.path) &&
                    r.unsignedNumber("size", item.size) && r.signedNumber("tier", tierRaw) &&
                    r.text("explanation", item.explanation) && r.optionalText("rebuild", item.rebuild) &&
                    r.optionalDate("lastUsed", item.lastUsed) && r.texts("warnings", item.warnings) &&
                    r.flag("sizeIsEstimate", item.sizeIsEstimate);
    if (!ok) return failure<CleanItem>(r.error);
    const auto category = CategoryInfo::fromRaw(categoryName);
    if (!category) return failure<CleanItem>("The category \"" + categoryName + "\" is not a known category.");
    item.category = *category;
    // The full 64-bit number goes into the lookup, with no cast to the enum before it has been
    // checked.
    const auto tier = TierInfo::fromRaw(tierRaw);
    if (!tier) return failure<CleanItem>("The tier " + std::to_string(tierRaw) + " is not 0, 1 or 2.");
    item.tier = *tier;
    // Goes through find(), so an action of null is reported as missing and not as a wrong type.
    const Json* action = r.find("action");
    if (action == nullptr) return failure<CleanItem>(missing("action"));
    auto decodedAction = actionFromJson(*action);
    if (!decodedAction) return failure<CleanItem>(decodedAction.error);
    item.action = std::move(*decodedAction.value);
    return success(std::move(item));
}

Decoded<GitState> gitStateFromJson(const Json& json) {
    Reader r(json);
    if (!r.isObject("git state")) return failure<GitState>(r.error);
    GitState state;
    // The four optional fields are those toJson may leave out; each of the others has to be
    // present.
    const bool ok = r.optionalText("branch", state.branch) && r.signedNumber("dirtyFiles", state.dirtyFiles) &&
                    r.signedNumber("untrackedFiles", state.untrackedFiles) && r.signedNumber("ahead", state.ahead) &&
                    r.flag("hasUpstream", state.hasUpstream) && r.signedNumber("stashes", state.stashes) &&
                    r.optionalText("remote", state.remote) && r.flag("isWorktree", state.isWorktree) &&
                    r.optionalText("mainRepo", state.mainRepo) &&
                    r.optionalSignedNumber("unpushedBranches", state.unpushedBranches);
    if (!ok) return failure<GitState>(r.error);
    return success(std::move(state));
}

Decoded<ProjectInfo> projectFromJson(const Json& json) {
    Reader r(json);
    if (!r.isObject("project")) return failure<ProjectInfo>(r.error);
    ProjectInfo project;
    const bool ok = r.text("path", project.path) && r.text("name", project.name) && r.texts("kinds", project.kinds) &&
                    r.optionalDate("newestSourceChange", project.newestSourceChange) &&
                    r.optionalDate("lastCommit", project.lastCommit);
    if (!ok) return failure<ProjectInfo>(r.error);
    // A missing or null "git" is fine, but one that is there and cannot be read fails the whole
    // project.
    if (const Json* git = r.find("git")) {
        auto state = gitStateFromJson(*git);
        if (!state) return failure<ProjectInfo>(state.error);
        project.git = std::move(*state.value);
    }
    return success(std::move(project));
}

// All or nothing: one unreadable item fails the list with that item's message, and the items
// before it are dropped. An empty array succeeds with an empty list.
Decoded<std::vector<CleanItem>> itemsFromJson(const Json& json) {
    if (!json.is_array()) return failure<std::vector<CleanItem>>("The list of items is not a JSON array.");
    std::vector<CleanItem> items;
    items.reserve(json.size());
    for (const auto& element : json) {
        auto item = itemFromJson(element);
        if (!item) return failure<std::vector<CleanItem>>(item.error);
        items.push_back(std::move(*item.value));
    }
    return success(std::move(items));
}

}  // namespace Stored

}  // namespace quillmar
