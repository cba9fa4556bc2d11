// Traces that browsers and the system keep of what the user did (browsing history, cookies,
// browser caches, the lists of recent documents, apps and servers), each as a clean item of the
// privacy category. Only reads: removal goes through the ordinary review-and-clean road.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Model.h"
#include "Protection/Persistence.h"

namespace quillmar::Privacy {

// Browser name to the identifier of its running app.
const std::map<std::string, std::string>& bundleIDs();
// Chromium-family browser name to its folder under ~/Library/Caches (Comet has none).
const std::map<std::string, std::string>& chromiumCaches();

// An item waiting to be measured: its paths (all existing when it was made) and how to finish it
// from the measured size and newest modification time.
struct Candidate {
    std::vector<std::string> paths;
    std::function<CleanItem(uint64_t size, std::optional<Date> newest)> make;
};

// The privacy items, in a fixed order; never fails.
std::vector<CleanItem> scan();

// Browser name to the endings of the executables it runs from on this platform.
const std::map<std::string, std::vector<std::string>>& executables();

// The browsers that run now: your own processes running from that browser's app (bundleIDs()),
// or from one of its executables (executables()).
std::set<std::string> runningBrowsers();

// The folder holding a Chromium-family profile's cache, on either platform; absent for a browser
// that keeps none apart (Comet).
std::optional<std::string> chromiumCacheOf(const ChromiumProfile& profile);

// Firefox's folders of profiles on this platform (its own, Flatpak's, Snap's), each with the
// folder its caches are kept in.
std::vector<std::pair<std::string, std::string>> firefoxFolders();
// Every Firefox profile folder with its cache folder ("cache2"): the other platform's profiles
// folder's entries, then the profiles each profiles.ini of firefoxFolders() names.
std::vector<std::pair<std::string, std::string>> firefoxProfiles();

}  // namespace quillmar::Privacy
