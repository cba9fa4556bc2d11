// What the system's code-signature service says about one file: whether a static code object can
// be made for it, the result of validating it (resources skipped), its signing information and
// whether it satisfies the "anchor apple" and "notarized" requirements.
//
// This platform has no code signatures: every existing file answers with no static code, so it
// reads as unsigned. Tests load a fixture map instead, so every branch above this layer can run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmar::CodeSignature {

inline constexpr int unsignedCode = -67062;  // validation result of a file that carries no signature
inline constexpr uint32_t adhocFlag = 2;     // signature flag of an ad-hoc (identity-less) signature

struct StaticCode {
    int validity = 0;  // 0 when the signature is intact
    uint32_t flags = 0;
    std::optional<std::string> teamID;
    std::optional<std::string> identifier;
    // Common names of the certificate chain, leaf first; a certificate without one is absent.
    std::vector<std::optional<std::string>> certificateNames;
    bool satisfiesAnchorApple = false;
    bool satisfiesNotarized = false;
};

// The file's static code, or none when no static code object can be made for it.
std::optional<StaticCode> staticCode(const std::string& path);

// Tests only: answers from a JSON file mapping a path to its facts instead of the system:
// {"/p": {"validity": 0, "flags": 0, "teamID": "…", "identifier": "…", "signer": "…",
//         "anchorApple": false, "notarized": false}}; a path mapped to null, or not in the map,
// has no static code. Empty switches back to the system.
void setFixtureForTesting(std::string fixtureFile);

}  // namespace quillmar::CodeSignature
