/*
 * Answers signature queries from a JSON map that a test loads, and with no static code while no
 * file is set. The setter replaces the map and staticCode reads it, both under the lock of one
 * shared object, so a query sees either the old fixture or the new one, never a mix.
 */
#include "Platform/CodeSignature.h"

#include <fstream>
#include <iterator>
#include <mutex>

#include <nlohmann/json.hpp>

namespace quillmar::CodeSignature {
namespace {

struct Fixture {
    std::mutex lock;
    std::string file;
    nlohmann::json map;
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

// A missing key and a value of another type both read as absent, so get is only called on text and
// can't throw a type error.
std::optional<std::string> textField(const nlohmann::json& facts, const char* key) {
    const auto found = facts.find(key);
    if (found == facts.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

bool flagField(const nlohmann::json& facts, const char* key) {
    const auto found = facts.find(key);
    return found != facts.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace

void setFixtureForTesting(std::string fixtureFile) {
    auto& shared = fixture();
    std::lock_guard guard(shared.lock);
    shared.file = std::move(fixtureFile);
    // Emptied before loading, so a file that can't be read or parsed leaves no facts from the
    // previous fixture behind.
    shared.map = nlohmann::json::object();
    if (shared.file.empty()) return;
    std::ifstream input(shared.file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    // With exceptions switched off, a parse error yields a discarded value, which is not an object
    // and so is not taken.
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_object()) shared.map = std::move(parsed);
}

std::optional<StaticCode> staticCode(const std::string& path) {
    auto& shared = fixture();
    std::lock_guard guard(shared.lock);
    // No code-signature service here: without a fixture nothing has a static code.
    if (shared.file.empty()) return std::nullopt;
    const auto found = shared.map.find(path);
    if (found == shared.map.end() || !found->is_object()) return std::nullopt;
    const auto& facts = *found;
    StaticCode code;
    if (const auto validity = facts.find("validity"); validity != facts.end() && validity->is_number_integer())
        code.validity = validity->get<int>();
    if (const auto flags = facts.find("flags"); flags != facts.end() && flags->is_number_unsigned())
        code.flags = flags->get<uint32_t>();
    code.teamID = textField(facts, "teamID");
    code.identifier = textField(facts, "identifier");
    // A signer that is not text, such as null, still adds one certificate without a name; leaving
    // the key out leaves the chain empty.
    if (facts.contains("signer")) code.certificateNames.push_back(textField(facts, "signer"));
    code.satisfiesAnchorApple = flagField(facts, "anchorApple");
    code.satisfiesNotarized = flagField(facts, "notarized");
    return code;
}

}  // namespace quillmar::CodeSignature
