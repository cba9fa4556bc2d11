// Path text: joining, splitting and comparing paths as written, without asking the file system.
// Paths are byte strings: a name that is not valid UTF-8 keeps its bytes, so the path still names
// the file; only shown or written text replaces invalid bytes (Text::validUTF8). Includes nothing
// of ours, so every layer can use it.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

namespace quillmar::Paths {

std::string join(std::string_view folder, std::string_view name);  // exactly one "/" between
std::string parent(std::string_view path);     // /a/b -> /a, /a -> /, trailing "/" ignored
std::string lastComponent(std::string_view path);
// The last component as a view into the path: "b" for /a/b/, empty for the root.
std::string_view lastComponentView(std::string_view path);
// The path without trailing "/" characters; a path of only "/" characters is the root.
std::string_view withoutTrailingSlashes(std::string_view path);
// True when a folder strictly above the path (by its text) is in the set.
bool hasAncestor(std::string_view path, const std::unordered_set<std::string>& set);

}  // namespace quillmar::Paths
