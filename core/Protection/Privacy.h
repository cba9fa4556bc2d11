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

// The browsers of bundleIDs() that run now: your own processes running from that browser's app.
std::set<std::string> runningBrowsers();

}  // namespace quillmar::Privacy
