// The persistence audit lives here; so does the bounded parallel map that every parallel
// caller of the core shares.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "Model.h"
#include "Protection/Signing.h"

namespace quillmar {

// Starts the work on a thread of its own; when no thread can be had, it runs when its result is
// awaited, on the awaiting thread.
template <class Work>
auto startOrRunLater(Work work) -> std::future<decltype(work())> {
    try {
        return std::async(std::launch::async, work);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, std::move(work));
    }
}

// Applies transform to every item with at most `width` running at once (a width below 1 runs
// with width 1), each worker taking the next item as soon as it finishes one. Results keep the
// input order. Blocks the caller until every item is done. A transform that throws stops the
// workers taking new items; the first exception is thrown again on the caller's thread.
template <class Item, class Transform>
auto concurrentMap(const std::vector<Item>& items, int64_t width, Transform transform)
    -> std::vector<std::decay_t<std::invoke_result_t<Transform&, const Item&>>> {
    using Result = std::decay_t<std::invoke_result_t<Transform&, const Item&>>;
    std::vector<std::optional<Result>> slots(items.size());
    if (items.empty()) return {};
    const size_t threads = static_cast<size_t>(std::clamp<int64_t>(width, 1, static_cast<int64_t>(items.size())));
    std::atomic<size_t> next{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    auto worker = [&] {
        for (size_t index = next++; index < items.size(); index = next++) {
            try {
                slots[index].emplace(transform(items[index]));
            } catch (...) {
                const std::lock_guard guard(failureLock);
                if (!failure) failure = std::current_exception();
                next = items.size();
            }
        }
    };
    if (threads == 1) {
        worker();
    } else {
        std::vector<std::jthread> pool;
        pool.reserve(threads - 1);
        for (size_t i = 1; i < threads; ++i) {
            try {
                pool.emplace_back(worker);
            } catch (const std::system_error&) {
                break;  // no more threads to be had: the ones running (and this one) take every item
            }
        }
        worker();
    }  // every worker has joined here
    if (failure) std::rethrow_exception(failure);
    std::vector<Result> results;
    results.reserve(items.size());
    for (auto& slot : slots) results.push_back(std::move(*slot));
    return results;
}

inline int64_t activeProcessors() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int64_t>(n);
}

// ---------------------------------------------------------------------------------------------
// The persistence audit: everything that starts by itself or runs code on the user's behalf
// without being opened, each graded ok, unusual or suspicious with flags that say why. It only
// reads; switching an item off goes through the quarantine.

enum class PersistenceKind {
    userAgent, systemAgent, daemon, loginItem, cron, shellProfile,
    browserExtension, systemExtension, authPlugin, loginHook, startupItem,
};

namespace PersistenceKindInfo {
inline constexpr std::array<PersistenceKind, 11> allCases{
    PersistenceKind::userAgent, PersistenceKind::systemAgent, PersistenceKind::daemon, PersistenceKind::loginItem,
    PersistenceKind::cron, PersistenceKind::shellProfile, PersistenceKind::browserExtension,
    PersistenceKind::systemExtension, PersistenceKind::authPlugin, PersistenceKind::loginHook,
    PersistenceKind::startupItem};
std::string_view rawValue(PersistenceKind kind);  // the display name, "Your launch agents", …
std::string_view symbol(PersistenceKind kind);    // "person.crop.circle", …
std::optional<PersistenceKind> fromRaw(std::string_view text);
}  // namespace PersistenceKindInfo

struct PersistenceItem {
    std::string id;
    PersistenceKind kind = PersistenceKind::userAgent;
    std::string title;
    std::optional<std::string> subtitle;
    std::optional<std::string> path;
    std::optional<std::string> executable;
    std::vector<std::string> arguments;
    std::optional<SigningInfo> signing;
    std::optional<Date> installed;
    std::optional<std::string> label;
    bool runAtLoad = false;
    bool keepAlive = false;
    bool disabled = false;
    std::vector<std::string> flags;
    Verdict verdict = Verdict::ok;
    std::vector<std::string> details;

    // Only launch agents and daemons with a file can be switched off.
    bool canDisable() const;
    bool operator==(const PersistenceItem&) const = default;
};

// JSON with the keys in field order; absent optional fields left out.
nlohmann::ordered_json toJson(const PersistenceItem& item);
std::optional<PersistenceItem> persistenceItemFromJson(const nlohmann::json& json);

struct ChromiumProfile {
    std::string browser;  // "Chrome", "Brave", …
    std::string profile;  // "Default", "Profile 1", …
    std::string path;
    bool operator==(const ChromiumProfile&) const = default;
};

namespace PersistenceAudit {

struct Options {
    bool includeLoginItems = false;
};

struct ProfilePattern {
    std::string_view expression;
    std::string_view flag;
};
// The shell-command patterns cron lines and shell start-up files are searched with, in order.
extern const std::array<ProfilePattern, 9> profilePatterns;

// Everything found, most suspicious first, then by title without regard to case (stable).
// Blocks its caller while the collectors run.
std::vector<PersistenceItem> run(const Options& options);

std::vector<PersistenceItem> launchItems(const std::string& folder, PersistenceKind kind);
std::set<std::string> disabledLabels(const std::string& domain);
std::vector<PersistenceItem> cron();
std::vector<PersistenceItem> shellProfiles();
std::vector<PersistenceItem> loginHooks();
std::vector<PersistenceItem> startupItems();

// One launch property list as an item: what really runs behind launchers and interpreters, its
// signature, and its grade.
PersistenceItem analyzeLaunch(const std::string& plist, PersistenceKind kind, const std::set<std::string>& disabled);
// Adds the grading flags and details to the item and sets its verdict.
void grade(PersistenceItem& item, const std::string& target, bool isScript);
bool isInterpreter(std::string_view name);

std::vector<ChromiumProfile> chromiumProfiles();
std::vector<PersistenceItem> browserExtensions();
std::optional<std::string> localized(std::string_view text, const std::string& versionFolder,
                                     const std::optional<std::string>& defaultLocale);
std::vector<PersistenceItem> systemExtensions();
std::vector<PersistenceItem> authPlugins();
std::vector<PersistenceItem> loginItems();

}  // namespace PersistenceAudit

}  // namespace quillmar
