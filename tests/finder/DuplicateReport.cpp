#include "DuplicateReport.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "Clutter/Duplicates.h"
#include "Date.h"
#include "Json.h"

namespace quillmar::testing {

bool minSizeAndRoots(const std::vector<std::string>& args, uint64_t& minSize, std::vector<std::string>& roots) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--min-size") {
            const std::string text = i + 1 < args.size() ? args[++i] : std::string();
            const bool digits = !text.empty() && text.size() <= 19 &&
                                text.find_first_not_of("0123456789") == std::string::npos;
            if (!digits) {
                std::fprintf(stderr, "The minimum size must be a whole number of bytes, not \"%s\".\n", text.c_str());
                return false;
            }
            minSize = std::stoull(text);
        } else {
            roots.push_back(args[i]);
        }
    }
    return !roots.empty();
}

int reportDuplicates(const std::vector<std::string>& roots, uint64_t minSize) {
    const auto found = Duplicates::search(roots, minSize, nullptr);
    // Written a group at a time, laid out as the whole list would be: the benchmark compares the
    // finder's memory with that of a tool that prints as it goes, and a copy of every group as a
    // JSON tree would weigh more than the groups themselves.
    std::fputs("[\n", stdout);
    for (size_t i = 0; i < found.groups.size(); ++i) {
        const auto& group = found.groups[i];
        nlohmann::json files = nlohmann::json::array();
        for (const auto& file : group.files) {
            nlohmann::json entry{{"path", file.path},
                                 {"size", file.size},
                                 {"modified", isoDateText(file.modified)},
                                 {"privateSize", file.privateSize}};
            if (file.cloneID) entry["cloneID"] = *file.cloneID;
            files.push_back(std::move(entry));
        }
        std::string text = "  ";
        for (const char c : Json::pretty({{"hash", group.hash}, {"size", group.size}, {"files", std::move(files)}})) {
            text += c;
            if (c == '\n') text += "  ";  // one level deeper; strings hold no raw line breaks
        }
        if (i > 0) std::fputs(",\n", stdout);
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
    std::fputs("\n]\n", stdout);
    for (const auto& file : found.unread)
        std::fprintf(stderr, "Not compared: %s. %s\n", file.path.c_str(), file.reason.c_str());
    return found.unread.empty() ? 0 : 3;
}

}  // namespace quillmar::testing
