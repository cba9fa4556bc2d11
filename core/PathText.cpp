/*
 * Splits and joins paths purely as text, so the results depend on the characters alone and not on
 * what is on disk. Most functions first drop trailing slashes through withoutTrailingSlashes(),
 * which makes "/a/b/" and "/a/b" behave alike, and hasAncestor() climbs by calling parent()
 * repeatedly.
 */
#include "PathText.h"

namespace quillmar::Paths {

// Stopping at one character keeps the root: "///" becomes "/", not an empty text. The result
// points into the caller's text and must not outlive it.
std::string_view withoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

std::string join(std::string_view folder, std::string_view name) {
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    folder = withoutTrailingSlashes(folder);
    if (name.empty()) return std::string(folder);
    if (folder.empty()) return std::string(name);
    std::string out(folder);
    if (out != "/") out += '/';
    out.append(name);
    return out;
}

std::string parent(std::string_view path) {
    path = withoutTrailingSlashes(path);
    if (path == "/") return "/";
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return "";
    // Doubled separators leave slashes behind: "/a//b" is cut to "/a/" and then trimmed to "/a".
    std::string_view rest = path.substr(0, slash);
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (rest.empty()) return "/";
    return std::string(rest);
}

std::string_view lastComponentView(std::string_view path) {
    path = withoutTrailingSlashes(path);
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string lastComponent(std::string_view path) {
    if (withoutTrailingSlashes(path) == "/") return "/";
    return std::string(lastComponentView(path));
}

bool hasAncestor(std::string_view path, const std::unordered_set<std::string>& set) {
    if (set.empty()) return false;
    std::string p = parent(path);
    // parent() ends at "/" or an empty text, both shorter than two characters; without this limit
    // the root would be its own parent forever.
    while (p.size() > 1) {
        if (set.count(p) != 0) return true;
        p = parent(p);
    }
    return false;
}

}  // namespace quillmar::Paths
