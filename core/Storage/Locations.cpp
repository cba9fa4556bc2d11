/*
 * Turns places on disk into cleanup items with a size and a date. A candidate pairs a path with a
 * function that finishes its item; measure drops the paths that do not exist and sizes the rest in
 * one batch, and itemsAtFloor joins the results back to their candidates by path. Everything
 * passes through arguments and return values, so the functions share no state.
 */
#include "Storage/Locations.h"

#include <algorithm>
#include <chrono>

namespace quillmar::Locations {

CleanItem item(std::string path, std::string title, Category category, std::string group, uint64_t size, Tier tier,
               std::string explanation, std::optional<Date> lastUsed, CleanAction::Value action) {
    CleanItem result;
    // The id takes its copy first because the next line moves path away; with the two swapped, the
    // id would be made from a moved-from string.
    result.id = path;
    result.path = std::move(path);
    result.title = std::move(title);
    result.category = category;
    result.group = std::move(group);
    result.size = size;
    result.tier = tier;
    result.explanation = std::move(explanation);
    result.lastUsed = lastUsed;
    result.action = CleanAction{std::move(action)};
    return result;
}

Candidate simple(std::string path, std::string title, Category category, std::string group, Tier tier,
                 std::string explanation, CleanAction::Value action) {
    // Capturing by value keeps the function usable after this call returns, and lets path be moved
    // into the candidate below.
    auto make = [=](uint64_t size, std::optional<Date> lastUsed) {
        return item(path, title, category, group, size, tier, explanation, lastUsed, action);
    };
    return {std::move(path), std::move(make)};
}

std::optional<Date> lastUsedDate(int64_t newestModTime) {
    if (newestModTime <= 0) return std::nullopt;
    return Date{} + std::chrono::seconds(newestModTime);
}

std::vector<CleanItem> itemsAtFloor(const std::vector<Candidate>& candidates,
                                    const std::unordered_map<std::string, SizeResult>& sizes, uint64_t floor) {
    std::vector<CleanItem> items;
    for (const auto& candidate : candidates) {
        const auto found = sizes.find(candidate.path);
        if (found == sizes.end() || found->second.bytes < floor) continue;
        items.push_back(candidate.make(found->second.bytes, lastUsedDate(found->second.newestModTime)));
    }
    return items;
}

std::vector<CleanItem> measure(const std::vector<Candidate>& candidates, uint64_t floor, WalkProgress* progress) {
    std::vector<Candidate> kept;
    std::vector<std::string> paths;
    for (const auto& candidate : candidates) {
        if (!Paths::exists(candidate.path)) continue;
        kept.push_back(candidate);
        paths.push_back(candidate.path);
    }
    const auto sizes = Sizer::sizes(paths, progress);
    return itemsAtFloor(kept, sizes, floor);
}

std::vector<std::string> placesOf(std::string_view location, const std::vector<Place>& here) {
    std::vector<std::string> paths{location.starts_with("/") ? std::string(location) : Paths::inHome(location)};
    // The row's own location stays at index 0, which candidatesHere counts on. If the cache folder
    // is ~/.cache, the place "uv" resolves to the same path as the row's own .cache/uv and is
    // dropped.
    for (const auto& place : here) {
        std::string path = Paths::inUserFolder(place.base, place.relative);
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(std::move(path));
    }
    return paths;
}

}  // namespace quillmar::Locations
