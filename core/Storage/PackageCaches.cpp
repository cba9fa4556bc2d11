/*
 * Builds the list of package caches and old tool versions that a scan can measure and offer for
 * cleaning. One static table of rows feeds three readers: candidates takes each row's own
 * location, candidatesHere the extra places of this platform, and table the titles with both kinds
 * of path. Every candidate goes through cache, which packs the fixed values into a function that
 * runs once the size is known and only then picks between a tool command and deletion. Beside the
 * table, candidates lists a few version folders on disk and offers what sorts below the entries it
 * keeps.
 */
#include "Storage/PackageCaches.h"

#include <algorithm>

#include "Platform/SmallFile.h"
#include "ChildProcess.h"
#include "Text.h"

namespace quillmar::PackageCaches {

using Locations::item;
using Locations::Place;
using Locations::placesOf;

namespace {

// The callers keep the entries at the front and offer the rest for removal, so the descending
// order decides what survives. With an ascending sort they would offer the newest versions and
// keep the oldest.
std::vector<std::string> sortedChildren(const std::string& folder) {
    auto entries = Paths::children(folder);
    Text::sortNumericDescending(entries);
    return entries;
}

// Drops every occurrence of the letter, not just a leading one: "v20.11.0" becomes "20.11.0". The
// Node code runs both the default alias and the folder names through it, so they compare equal
// with or without the "v".
std::string removeAll(std::string text, char letter) {
    text.erase(std::remove(text.begin(), text.end(), letter), text.end());
    return text;
}

using Base = Paths::UserFolder;

// One cache in the table. The path is relative to the home folder unless it starts with a slash. A
// command is only a preference: when its tool is not found during the scan, the item falls back to
// deleting the folder.
struct CacheRow {
    const char* path;
    const char* title;
    const char* group;
    Tier tier;
    std::optional<ToolCommand> command;
    const char* why;
    // Where the same thing lives on this platform, beside the row's own location.
    std::vector<Place> here = {};
};

// The table is built on the first call and lives until the program ends, so callers may hold
// references to its rows. Row order carries through to the candidates and to table().
const std::vector<CacheRow>& cacheRows() {
    using T = Tier;
    // A row without a command is removed by deleting its folder. A row without a list of places
    // yields only its own location, so candidatesHere adds nothing for it.
    static const std::vector<CacheRow> rows{
        {".npm/_cacache", "npm download cache", "npm", T::safe, ToolCommand{"npm", {"cache", "clean", "--force"}},
         "Every package npm has ever downloaded. npm fetches again on demand."},
        {".npm/_npx", "npx package cache", "npm", T::safe, std::nullopt, "Packages fetched by npx for one-off commands."},
        {"Library/pnpm/store", "pnpm store", "pnpm", T::safe, ToolCommand{"pnpm", {"store", "prune"}},
         "pnpm's content store. `pnpm store prune` removes only packages no project references, so the freed amount "
         "is smaller than the store size.",
         {{Base::data, "pnpm/store"}}},
        {".bun/install/cache", "bun cache", "bun", T::safe, ToolCommand{"bun", {"pm", "cache", "rm"}},
         "Packages downloaded by bun."},
        {"Library/Caches/Yarn", "Yarn cache", "Yarn", T::safe, ToolCommand{"yarn", {"cache", "clean"}},
         "Yarn's offline package cache.",
         {{Base::cache, "yarn"}}},
        {"Library/Caches/pip", "pip cache", "Python", T::safe, std::nullopt, "Wheels downloaded by pip.",
         {{Base::cache, "pip"}}},
        {".cache/uv", "uv cache", "Python", T::safe, ToolCommand{"uv", {"cache", "clean"}}, "uv's package cache.",
         {{Base::cache, "uv"}}},
        {"Library/Caches/pypoetry", "Poetry cache", "Python", T::safe, std::nullopt, "Poetry's package cache.",
         {{Base::cache, "pypoetry"}}},
        {"Library/Caches/go-build", "Go build cache", "Go", T::safe, ToolCommand{"go", {"clean", "-cache"}},
         "Go's compiled package cache.",
         {{Base::cache, "go-build"}}},
        {"go/pkg/mod", "Go module cache", "Go", T::review, ToolCommand{"go", {"clean", "-modcache"}},
         "Downloaded Go modules. Projects download them again on the next build."},
        {".cargo/registry/cache", "Cargo crate archives", "Rust", T::safe, std::nullopt, "Downloaded .crate files."},
        {".cargo/registry/src", "Cargo crate sources", "Rust", T::safe, std::nullopt,
         "Unpacked crate sources, extracted again from archives or the registry."},
        {".cargo/git/checkouts", "Cargo git checkouts", "Rust", T::review, std::nullopt,
         "Git dependencies checked out by Cargo."},
        {".m2/repository", "Maven repository", "Java", T::review, std::nullopt,
         "Downloaded Maven artifacts. Builds fetch them again."},
        {".gradle/caches", "Gradle caches", "Gradle", T::review, std::nullopt,
         "Downloaded dependencies and transformed jars. The next Gradle build downloads what it needs."},
        {".gradle/daemon", "Gradle daemon logs", "Gradle", T::safe, std::nullopt,
         "Logs and registry of old Gradle daemons."},
        {".gradle/native", "Gradle native libraries", "Gradle", T::safe, std::nullopt,
         "Extracted native helpers, recreated on demand."},
        {"Library/Caches/Homebrew", "Homebrew downloads", "Homebrew", T::safe,
         ToolCommand{"brew", {"cleanup", "--prune=all", "-s"}}, "Old bottles and downloads kept after installs.",
         {{Base::cache, "Homebrew"}}},
        {"Library/Caches/ms-playwright", "Playwright browsers", "Playwright", T::review, std::nullopt,
         "Browser builds downloaded by Playwright. `npx playwright install` restores them.",
         {{Base::cache, "ms-playwright"}}},
        {".cache/puppeteer", "Puppeteer browsers", "Puppeteer", T::review, std::nullopt,
         "Chrome builds downloaded by Puppeteer.",
         {{Base::cache, "puppeteer"}}},
        {".cache/huggingface", "Hugging Face cache", "AI models", T::review, std::nullopt,
         "Downloaded models and datasets.",
         {{Base::cache, "huggingface"}}},
        {".ollama/models", "Ollama models", "AI models", T::review, std::nullopt,
         "Local LLM weights. `ollama pull` downloads them again."},
        {".lmstudio/models", "LM Studio models", "AI models", T::review, std::nullopt, "Local LLM weights."},
        {"Library/Caches/CocoaPods", "CocoaPods cache", "CocoaPods", T::safe,
         ToolCommand{"pod", {"cache", "clean", "--all"}}, "Downloaded pod sources."},
        {".cocoapods/repos", "CocoaPods spec repos", "CocoaPods", T::review, std::nullopt,
         "Spec repositories. Modern CocoaPods uses the CDN instead."},
        {"Library/Caches/node-gyp", "node-gyp headers", "npm", T::safe, std::nullopt,
         "Node headers for native addon builds.",
         {{Base::cache, "node-gyp"}}},
        {".node-gyp", "node-gyp headers", "npm", T::safe, std::nullopt, "Node headers for native addon builds."},
        {"Library/Caches/deno", "Deno cache", "Deno", T::safe, std::nullopt, "Deno's module cache.",
         {{Base::cache, "deno"}}},
        {".dartServer", "Dart analysis cache", "Flutter", T::safe, std::nullopt, "Dart analyzer cache."},
        {".pub-cache", "Dart pub cache", "Flutter", T::review, ToolCommand{"dart", {"pub", "cache", "clean", "-f"}},
         "Downloaded Dart packages."},
        {".nuget/packages", "NuGet packages", ".NET", T::review,
         ToolCommand{"dotnet", {"nuget", "locals", "all", "--clear"}}, "Downloaded NuGet packages."},
        {"Library/Caches/JetBrains", "JetBrains caches", "JetBrains", T::safe, std::nullopt,
         "IDE indexes and caches, rebuilt when a project opens.",
         {{Base::cache, "JetBrains"}}},
        {"Library/Caches/com.vercel.cli", "Vercel CLI cache", "Vercel", T::safe, std::nullopt, "Vercel CLI downloads.",
         {{Base::cache, "com.vercel.cli"}}},
        {".local/share/NuGet/http-cache", "NuGet HTTP cache", ".NET", T::safe, std::nullopt,
         "Raw NuGet downloads, fetched again on restore.",
         {{Base::data, "NuGet/http-cache"}}},
        {".local/share/NuGet/v3-cache", "NuGet index cache", ".NET", T::safe, std::nullopt,
         "Cached NuGet feed metadata.",
         {{Base::data, "NuGet/v3-cache"}}},
        {".llama/checkpoints", "Llama checkpoints", "AI models", T::review, std::nullopt,
         "Downloaded Llama model weights."},
        {"Code/.toolchains/vcpkg/buildtrees", "vcpkg build trees", "vcpkg", T::safe, std::nullopt,
         "Intermediate files from building C++ packages. vcpkg keeps the built packages separately."},
        {"Code/.toolchains/vcpkg/downloads", "vcpkg downloads", "vcpkg", T::safe, std::nullopt,
         "Source archives vcpkg downloaded."},
        {".vel/vcpkg/buildtrees", "vcpkg build trees", "vcpkg", T::safe, std::nullopt,
         "Intermediate files from building C++ packages."},
        {".vel/vcpkg/downloads", "vcpkg downloads", "vcpkg", T::safe, std::nullopt, "Source archives vcpkg downloaded."},
        {"Library/Android/sdk/system-images", "Android system images", "Android", T::review, std::nullopt,
         "Emulator OS images. Reinstall from Android Studio's SDK Manager.",
         {{Base::home, "Android/Sdk/system-images"}}},
        {".android/avd", "Android emulators", "Android", T::review, std::nullopt, "Emulator devices with their data."},
        {".android/cache", "Android SDK cache", "Android", T::safe, std::nullopt, "SDK manager download cache."},
        {"Library/Caches/Google/AndroidStudio", "Android Studio caches", "Android", T::safe, std::nullopt,
         "IDE indexes and caches.",
         {{Base::cache, "Google/AndroidStudio"}}},
        {"Library/Caches/typescript", "TypeScript type cache", "npm", T::safe, std::nullopt,
         "Type definitions fetched for editor IntelliSense.",
         {{Base::cache, "typescript"}}},
    };
    return rows;
}

// Keeps the first distribution in descending order and offers the others. With gradle-8.7-bin,
// gradle-8.5-bin and gradle-7.6-all, the last two are offered, titled "Gradle 8.5-bin" and "Gradle
// 7.6-all". A single distribution is never offered.
void appendOldGradle(std::vector<Candidate>& out) {
    const auto entries = sortedChildren(Paths::inHome(".gradle/wrapper/dists"));
    if (entries.size() < 2) return;
    for (size_t i = 1; i < entries.size(); ++i) {
        out.push_back(cache(entries[i], "Gradle " + Text::replacingAll(Paths::lastComponent(entries[i]), "gradle-", ""),
                            "Gradle", Tier::safe,
                            "An older Gradle distribution. Projects that pin it download it again on first build."));
    }
}

// Works like the Gradle step but keeps two versions per agent, so one earlier version remains
// beside the newest. Four version folders give two candidates; one or two give none. Each agent's
// folder is counted separately.
void appendOldAgentVersions(std::vector<Candidate>& out) {
    static const std::pair<const char*, const char*> agents[] = {
        {".local/share/claude/versions", "Claude Code"},
        {".local/share/cursor-agent/versions", "Cursor agent"},
    };
    for (const auto& [folder, label] : agents) {
        const auto entries = sortedChildren(Paths::inHome(folder));
        if (entries.size() < 3) continue;
        for (size_t i = 2; i < entries.size(); ++i) {
            out.push_back(cache(entries[i], std::string(label) + " " + Paths::lastComponent(entries[i]) + " (old)", label,
                                Tier::safe, "A previous version kept after an auto-update."));
        }
    }
}

// Keeps the two highest versions and also whichever ones the nvm default alias selects, however
// old they are. The rest get the review tier, since removing a version also removes the global
// packages installed under it.
void appendOldNodeVersions(std::vector<Candidate>& out) {
    const auto entries = sortedChildren(Paths::inHome(".nvm/versions/node"));
    std::string defaultVersion;
    // The alias file may be missing or unreadable, or hold invalid UTF-8. The default then stays
    // empty and only the two highest versions are kept. Trimming matters because a trailing
    // newline would make every comparison below fail.
    if (const auto text = Platform::readSmallFile(Paths::inHome(".nvm/alias/default")); text && Text::isValidUTF8(*text))
        defaultVersion = removeAll(std::string(Text::trimmed(*text)), 'v');
    if (entries.size() < 3) return;
    for (size_t i = 2; i < entries.size(); ++i) {
        const std::string name = Paths::lastComponent(entries[i]);
        const std::string version = removeAll(name, 'v');
        // The alias may name a whole release line, so a prefix counts as a match. The added dot
        // ends it at a full number: a default of "18.1" keeps 18.1.0 but not 18.19.0, which a bare
        // prefix test would also keep.
        if (!defaultVersion.empty() && (version == defaultVersion || version.starts_with(defaultVersion + "."))) continue;
        // No tool command is passed, so the item deletes the folder itself. The install command is
        // built from the folder name with its "v" intact and becomes the item's rebuild hint.
        out.push_back(cache(entries[i], "Node " + name, "nvm", Tier::review,
                            "An older Node version installed by nvm, with its global packages.", std::nullopt,
                            "nvm install " + name));
    }
}

}  // namespace

// Nothing is looked up or measured here; the choice of action waits until make runs. A command
// whose tool is found wins over contents, contents wins over the default, and the default deletes
// the folder itself.
Candidate cache(std::string location, std::string title, std::string group, Tier tier, std::string why,
                std::optional<ToolCommand> command, std::optional<std::string> rebuild, bool contents) {
    std::string path = location.starts_with("/") ? std::move(location) : Paths::inHome(location);
    auto make = [=](uint64_t size, std::optional<Date> lastUsed) {
        // Starts from plain deletion of the path, which stays in force when neither branch below
        // applies.
        CleanItem result = item(path, title, Category::packageCaches, group, size, tier, why, lastUsed,
                                CleanAction::Delete{{path}});
        result.rebuild = rebuild;
        // The tool is looked up now, while the scan runs, not when the list was built.
        if (command && ChildProcess::which(command->tool)) {
            // The tool decides what it removes, so the measured folder size is only an estimate of
            // the space freed. `pnpm store prune`, for one, leaves packages that a project still
            // references.
            result.action = CleanAction{CleanAction::Command{command->tool, command->args, std::nullopt}};
            result.sizeIsEstimate = true;
        } else if (contents) {
            // Reached also when a command was given but its tool is missing, so contents still
            // holds for that fallback. It empties the folder instead of removing it.
            result.action = CleanAction{CleanAction::DeleteContents{path}};
        }
        return result;
    };
    // The function already holds its own copy of path, so moving the original out here does not
    // affect it.
    return {std::move(path), std::move(make)};
}

// Covers only the extra places, so that together with candidates() each row's paths are all listed
// without repeating the row's own location. The extra places share the row's title, group, tier
// and command.
std::vector<Candidate> candidatesHere() {
    std::vector<Candidate> out;
    for (const auto& row : cacheRows()) {
        auto paths = placesOf(row.path, row.here);
        // Index 0 is the row's own location, which candidates() already adds. Starting at 0 would
        // list it twice and count its size twice.
        for (size_t i = 1; i < paths.size(); ++i)
            out.push_back(cache(std::move(paths[i]), row.title, row.group, row.tier, row.why, row.command));
    }
    return out;
}

// Lists the table rows only; the old Gradle, agent and Node versions are found by listing folders
// and do not appear here.
std::vector<RowPlaces> table() {
    std::vector<RowPlaces> table;
    for (const auto& row : cacheRows()) table.push_back({row.title, placesOf(row.path, row.here)});
    return table;
}

// Rows are added whether or not their folders exist, since Locations::measure drops absent paths
// later. The version steps come after the rows and append to the same list, so their items follow
// the table's.
std::vector<Candidate> candidates() {
    std::vector<Candidate> out;
    for (const auto& row : cacheRows()) out.push_back(cache(row.path, row.title, row.group, row.tier, row.why, row.command));
    appendOldGradle(out);
    appendOldAgentVersions(out);
    appendOldNodeVersions(out);
    return out;
}


}  // namespace quillmar::PackageCaches
