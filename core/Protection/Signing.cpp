/*
 * Works out who vouches for a program file and turns the answer into a status, a sentence for the
 * user and JSON. Signing::check looks in a process-wide cache keyed by path and, when the file's
 * identity differs from the stored one, runs compute, which asks the code signature first and the
 * package manager's record second. The cache is the shared state here, guarded by its own mutex.
 * The JSON functions use the same status words in both directions, so a stored result reads back
 * as the status it was written with.
 */
#include "Protection/Signing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <tuple>

#include <nlohmann/json.hpp>

#include "Platform/CodeSignature.h"
#include "Platform/InstalledPackages.h"

namespace quillmar {

std::string_view statusText(SigningInfo::Status status) {
    switch (status) {
        case SigningInfo::Status::missing: return "missing";
        case SigningInfo::Status::unsigned_: return "unsigned";
        case SigningInfo::Status::adhoc: return "adhoc";
        case SigningInfo::Status::invalid: return "invalid";
        case SigningInfo::Status::signed_: return "signed";
    }
    // Reached only by a value outside the enumeration; the cases above have no default.
    return "missing";
}

// Compares against statusText itself, so the two directions cannot drift apart. A new status must
// also join this list, or its text will not read back.
std::optional<SigningInfo::Status> statusFromText(std::string_view text) {
    for (auto status : {SigningInfo::Status::missing, SigningInfo::Status::unsigned_, SigningInfo::Status::adhoc,
                        SigningInfo::Status::invalid, SigningInfo::Status::signed_})
        if (statusText(status) == text) return status;
    return std::nullopt;
}

std::string SigningInfo::summary() const {
    // A package result carries no signer, so it is worded before the signature cases; otherwise a
    // changed packaged file would read "Signature is broken".
    if (package && (status == Status::signed_ || status == Status::invalid))
        return "Part of the package " + *package +
               (status == Status::signed_ ? ", unchanged since it was installed" : ", changed since it was installed");
    switch (status) {
        case Status::missing: return "File not found";
        case Status::unsigned_: return "Not signed";
        case Status::adhoc: return "Ad-hoc signed (no developer identity)";
        case Status::invalid: return "Signature is broken";
        case Status::signed_: break;
    }
    if (isApple) return "Signed by Apple";
    // The signer's name wins over the team identifier.
    const std::string who = signer ? *signer : teamID ? *teamID : "unknown developer";
    return who + (isNotarized ? ", notarized by Apple" : ", not notarized");
}

bool SigningInfo::isTrusted() const {
    return status == Status::signed_ && (isApple || isNotarized || teamID || package);
}

nlohmann::json toJson(const SigningInfo& info) {
    nlohmann::json json = {{"status", statusText(info.status)}};
    if (info.teamID) json["teamID"] = *info.teamID;
    if (info.identifier) json["identifier"] = *info.identifier;
    if (info.signer) json["signer"] = *info.signer;
    if (info.package) json["package"] = *info.package;
    json["isApple"] = info.isApple;
    json["isNotarized"] = info.isNotarized;
    return json;
}

// Strict on the three required fields: a missing or mistyped one, or an unknown status word,
// rejects the whole record.
std::optional<SigningInfo> signingInfoFromJson(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto status = json.find("status");
    const auto apple = json.find("isApple");
    const auto notarized = json.find("isNotarized");
    if (status == json.end() || !status->is_string() || apple == json.end() || !apple->is_boolean() ||
        notarized == json.end() || !notarized->is_boolean())
        return std::nullopt;
    const auto parsed = statusFromText(status->get<std::string>());
    if (!parsed) return std::nullopt;
    SigningInfo info;
    info.status = *parsed;
    info.isApple = apple->get<bool>();
    info.isNotarized = notarized->get<bool>();
    for (auto [key, field] : {std::pair{"teamID", &info.teamID}, std::pair{"identifier", &info.identifier},
                              std::pair{"signer", &info.signer}, std::pair{"package", &info.package}}) {
        const auto found = json.find(key);
        // Absent and null both mean not set, which matches toJson leaving empty optionals out; any
        // other type rejects the record.
        if (found == json.end() || found->is_null()) continue;
        if (!found->is_string()) return std::nullopt;
        *field = found->get<std::string>();
    }
    return info;
}

namespace {

SigningInfo compute(const std::string& path) {
    if (access(path.c_str(), F_OK) != 0) return SigningInfo::missing();
    SigningInfo info;
    const auto code = CodeSignature::staticCode(path);
    if (!code || code->validity == CodeSignature::unsignedCode) {
        // The distribution's packages carry no signature on each program; the package manager's
        // record of what it installed vouches for the file instead.
        if (auto origin = Platform::InstalledPackages::origin(path)) {
            // Only the name is moved out, so the unchanged flag can still be read on the next
            // line.
            info.package = std::move(origin->package);
            info.status = origin->unchanged ? SigningInfo::Status::signed_ : SigningInfo::Status::invalid;
            return info;
        }
        info.status = SigningInfo::Status::unsigned_;
        return info;
    }
    const bool adhoc = (code->flags & CodeSignature::adhocFlag) != 0;
    // Filled in before the validity test, so a broken signature still reports the names it claims.
    info.teamID = code->teamID;
    info.identifier = code->identifier;
    if (!code->certificateNames.empty() && code->certificateNames.front())
        info.signer = Signing::cleanSigner(*code->certificateNames.front());
    if (code->validity != 0) {
        info.status = SigningInfo::Status::invalid;
        return info;
    }
    // A valid signature naming neither a signer nor a team counts as ad-hoc even without the flag.
    // The identifier is kept, while the team and signer are cleared.
    if (adhoc || (!info.signer && !info.teamID)) {
        info.status = SigningInfo::Status::adhoc;
        info.teamID.reset();
        info.signer.reset();
        return info;
    }
    info.status = SigningInfo::Status::signed_;
    info.isApple = code->satisfiesAnchorApple;
    // Apple's own code counts as notarized even when the notarization requirement is not met.
    info.isNotarized = info.isApple || code->satisfiesNotarized;
    return info;
}

// The file a result belongs to. A replaced or rewritten program has another inode, size or change
// time, so it gets a new check; a path that does not exist has no identity.
using Identity = std::tuple<dev_t, ino_t, off_t, int64_t, int64_t>;

// stat follows symbolic links, so a link is identified by its target. When stat fails the identity
// is all zeros, and the cached result is replaced once the file can be read.
Identity identityOf(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return {};
    return {status.st_dev, status.st_ino, status.st_size, status.st_ctim.tv_sec, status.st_ctim.tv_nsec};
}

// The lock guards the map. Entries are overwritten per path but never removed.
struct Cache {
    std::mutex lock;
    std::map<std::string, std::pair<Identity, SigningInfo>> results;
};

Cache& cache() {
    static Cache shared;
    return shared;
}

bool isTeamIdentifierSuffix(std::string_view text) {
    // " (" + ten capital letters or digits + ")" at the end.
    if (text.size() < 13) return false;
    // 13 is 2 for " (", 10 for the identifier and 1 for ")"; the size test above keeps the
    // subtraction from wrapping.
    const std::string_view tail = text.substr(text.size() - 13);
    if (tail.substr(0, 2) != " (" || tail.back() != ')') return false;
    for (char c : tail.substr(2, 10))
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

}  // namespace

SigningInfo Signing::check(const std::string& path) {
    // Taken before the check, so a file replaced while compute runs is stored under its old
    // identity and checked again next time.
    const Identity identity = identityOf(path);
    auto& shared = cache();
    {
        std::lock_guard guard(shared.lock);
        const auto found = shared.results.find(path);
        if (found != shared.results.end() && found->second.first == identity) return found->second.second;
    }
    // Runs without the lock, so a slow check does not hold up other paths. Two threads may compute
    // the same path at once; the later one's result stays.
    SigningInfo info = compute(path);
    std::lock_guard guard(shared.lock);
    shared.results[path] = {identity, info};
    return info;
}

// Cuts at the first marker, so nested bundles give the outermost:
// "/Applications/A.app/Contents/Helpers/B.app/Contents/MacOS/B" becomes "/Applications/A.app". A
// path without the marker comes back as it is.
std::string Signing::bundleRoot(std::string_view path) {
    constexpr std::string_view marker = ".app/Contents/";
    const size_t found = path.find(marker);
    if (found == std::string_view::npos) return std::string(path);
    return std::string(path.substr(0, found)) + ".app";
}

// "Developer ID Application: Example (AB12CD34EF)" loses its prefix, then its 13-character ending,
// and becomes "Example". A name with neither is returned whole.
std::string Signing::cleanSigner(std::string_view name) {
    for (std::string_view prefix : {"Developer ID Application: ", "Apple Development: ", "Apple Distribution: ",
                                    "Mac Developer: ", "3rd Party Mac Developer Application: "})
        if (name.substr(0, prefix.size()) == prefix) name.remove_prefix(prefix.size());
    if (isTeamIdentifierSuffix(name)) name.remove_suffix(13);
    return std::string(name);
}

}  // namespace quillmar
