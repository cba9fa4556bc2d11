// Code-signature checks: whether a file or bundle is unsigned, ad hoc, broken or validly signed,
// who signed it, and whether Apple signed or notarised it. Where a file carries no signature but
// an installed package put it there, the package stands in: unchanged since it was installed
// reads as signed, changed since as a broken signature. Results are cached for the life of the
// process, keyed by the path and the file's identity, so a program replaced after its first check
// is checked again rather than shown with trust it no longer has.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include <nlohmann/json.hpp>

namespace quillmar {

struct SigningInfo {
    enum class Status { missing, unsigned_, adhoc, invalid, signed_ };

    Status status = Status::missing;
    std::optional<std::string> teamID;
    std::optional<std::string> identifier;
    std::optional<std::string> signer;  // the leaf certificate's cleaned common name
    bool isApple = false;
    bool isNotarized = false;
    // The installed package the file came from, when that is what vouches for it.
    std::optional<std::string> package;

    static SigningInfo missing() { return {}; }

    // The sentence shown for it: "File not found", "Not signed", …, "Acme Corp, not notarized".
    std::string summary() const;
    // Signed, and Apple's, notarised, carrying a team identifier, or an unchanged package file.
    bool isTrusted() const;

    bool operator==(const SigningInfo&) const = default;
};

// "missing", "unsigned", "adhoc", "invalid", "signed"; and back (none for any other text).
std::string_view statusText(SigningInfo::Status status);
std::optional<SigningInfo::Status> statusFromText(std::string_view text);

// JSON form: "status", the four texts (with "package") when present, "isApple" and "isNotarized". Reading needs
// the status and both flags; an unknown status or a missing key gives none.
nlohmann::json toJson(const SigningInfo& info);
std::optional<SigningInfo> signingInfoFromJson(const nlohmann::json& json);

namespace Signing {

// The path's signature, from the cache while the file is the same file (device, inode, size and
// change time); safe from any thread.
SigningInfo check(const std::string& path);

// A path inside an app bundle's Contents folder gives the outermost such bundle (the text before
// the first ".app/Contents/", with ".app"); any other path is returned unchanged.
std::string bundleRoot(std::string_view path);

// A certificate's common name without the kind of certificate in front ("Developer ID
// Application: " and the like) and without a ten-character team identifier in brackets at the end.
std::string cleanSigner(std::string_view name);

}  // namespace Signing
}  // namespace quillmar
