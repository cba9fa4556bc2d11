/*
 * Keeps the settings as a JSON object in memory, read from disk once at construction. Getters
 * consult only that object; every setter goes through one store step that updates it, rewrites the
 * whole file and then signals the key.
 */
#include "UserDefaults.h"

#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "Paths.h"
#include "Platform/AtomicFile.h"
#include "Platform/SmallFile.h"

namespace quillmar::app {

namespace {
// 4 × 1,048,576 = 4,194,304 bytes, the limit passed when the file is read.
constexpr size_t maxFileBytes = 4 << 20;
}

UserDefaults::UserDefaults(std::string path, QObject* parent) : QObject(parent), path_(std::move(path)) {
    auto bytes = Platform::readSmallFile(path_, maxFileBytes);
    if (!bytes) return;
    // With exceptions off, malformed text yields a discarded value, which is no object, so the
    // store stays empty.
    auto parsed = nlohmann::json::parse(*bytes, nullptr, false);
    if (parsed.is_object()) values_ = std::move(parsed);
}

std::string UserDefaults::standardPath() {
    return Paths::inUserFolder(Paths::UserFolder::config, "Quillmar/defaults.json");
}

int64_t UserDefaults::integer(const std::string& key, int64_t fallback) const {
    auto found = values_.find(key);
    // A value of another type counts as absent: a stored 3.0 or "3" gives the fallback.
    if (found == values_.end() || !found->is_number_integer()) return fallback;
    return found->get<int64_t>();
}

bool UserDefaults::flag(const std::string& key, bool fallback) const {
    auto found = values_.find(key);
    if (found == values_.end() || !found->is_boolean()) return fallback;
    return found->get<bool>();
}

std::string UserDefaults::text(const std::string& key, const std::string& fallback) const {
    auto found = values_.find(key);
    if (found == values_.end() || !found->is_string()) return fallback;
    return found->get<std::string>();
}

// True for a value of any type, even one for which a typed getter returns its fallback.
bool UserDefaults::contains(const std::string& key) const { return values_.contains(key); }

std::optional<std::string> UserDefaults::setInteger(const std::string& key, int64_t value) {
    return store(key, value);
}
std::optional<std::string> UserDefaults::setFlag(const std::string& key, bool value) { return store(key, value); }
std::optional<std::string> UserDefaults::setText(const std::string& key, const std::string& value) {
    return store(key, value);
}

std::optional<std::string> UserDefaults::store(const std::string& key, nlohmann::json value) {
    auto found = values_.find(key);
    // An absent key never matches, so setting a value equal to the default still writes it.
    if (found != values_.end() && *found == value) return std::nullopt;
    // Memory changes first, so after a failed write the next changed setting writes this one too.
    values_[key] = std::move(value);
    std::error_code ignored;
    std::filesystem::create_directories(Paths::parent(path_), ignored);
    // Invalid UTF-8 in a key or value must not throw: it is replaced on the way out.
    auto error = Platform::AtomicFile::write(
        path_, values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", 0600);
    // Sent even when the write failed, because getters already return the new value.
    emit changed(QString::fromStdString(key));
    return error;
}

}  // namespace quillmar::app
