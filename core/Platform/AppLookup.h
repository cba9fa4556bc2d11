// Looking an installed app up by its bundle identifier. The desktop system answers that from its
// registry of bundles; Linux has none, so the app folders themselves are searched. An app kept
// anywhere else is not found.
#pragma once

#include <string>
#include <unordered_map>

namespace quillmar::Platform::AppLookup {

// How deep below an app folder a bundle is still found: /Applications/a/b/Foo.app is 3 levels.
inline constexpr int searchDepth = 3;

// Every ".app" bundle in /Applications, /System/Applications and the home folder's Applications
// (homeApplications),
// at most searchDepth levels down, by its bundle identifier in lower case (CFBundleIdentifier of
// Contents/Info.plist). Bundles are not searched inside, and links to folders are not entered;
// a link named like a bundle is read as one. The first bundle found for an identifier is kept.
std::unordered_map<std::string, std::string> bundlesByIdentifier(const std::string& homeApplications);

}  // namespace quillmar::Platform::AppLookup
