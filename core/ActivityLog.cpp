#include "ActivityLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>

#include "Json.h"
#include "Paths.h"
#include "Text.h"
#include "Platform/AtomicFile.h"

namespace quillmar::ActivityLog {
namespace {

// Serialises the writers of this process. Other processes are kept in step by flock on the
// file itself: appenders share it, a rewrite holds it alone.
std::mutex& lock() {
    static std::mutex mutex;
    return mutex;
}

bool sameFile(int fd, const std::string& path) {
    struct stat open {};
    struct stat named {};
    return fstat(fd, &open) == 0 && stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

std::optional<std::string> readAll(int fd) {
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (count == 0) break;
        text.append(buffer, static_cast<size_t>(count));
    }
    return text;
}

std::vector<std::string_view> lines(std::string_view text) { return Text::pieces(text, '\n'); }

}  // namespace

const std::string& directory() {
    static const std::string folder = [] {
        std::string path = Paths::inHome("Library/Application Support/Quillmar");
        std::error_code ignored;
        std::filesystem::create_directories(path, ignored);
        return path;
    }();
    return folder;
}

const std::string& file() {
    static const std::string path = directory() + "/activity.jsonl";
    return path;
}

std::string encodeLine(const ActionResult& result) {
    nlohmann::json object = nlohmann::json::object();
    object["itemID"] = result.itemID;
    object["title"] = result.title;
    object["category"] = std::string(CategoryInfo::rawValue(result.category));
    object["size"] = result.size;
    object["ok"] = result.ok;
    if (result.message) object["message"] = *result.message;
    object["date"] = isoDateText(result.date);
    return Json::compact(object);
}

std::optional<ActionResult> decodeLine(std::string_view line) {
    const auto parsed = Json::parse(line);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const nlohmann::json& object = *parsed;
    const auto field = [&](const char* key) -> const nlohmann::json* {
        const auto found = object.find(key);
        return found == object.end() || found->is_null() ? nullptr : &*found;
    };
    const auto* itemID = field("itemID");
    const auto* title = field("title");
    const auto* category = field("category");
    const auto* size = field("size");
    const auto* ok = field("ok");
    const auto* date = field("date");
    const auto* message = field("message");
    if (!itemID || !itemID->is_string() || !title || !title->is_string() || !category || !category->is_string() ||
        !size || !size->is_number_unsigned() || !ok || !ok->is_boolean() || !date || !date->is_string())
        return std::nullopt;
    if (message && !message->is_string()) return std::nullopt;
    const auto categoryValue = CategoryInfo::fromRaw(category->get_ref<const std::string&>());
    const auto dateValue = parseISODate(date->get_ref<const std::string&>());
    if (!categoryValue || !dateValue) return std::nullopt;

    ActionResult result;
    result.itemID = itemID->get<std::string>();
    result.title = title->get<std::string>();
    result.category = *categoryValue;
    result.size = size->get<uint64_t>();
    result.ok = ok->get<bool>();
    if (message) result.message = message->get<std::string>();
    result.date = *dateValue;
    return result;
}

void append(const ActionResult& result) {
    const std::string bytes = encodeLine(result) + "\n";
    const std::lock_guard guard(lock());
    const std::string& path = file();
    // A rewrite by another process replaces the file; an appender that opened the old one
    // notices after taking the lock and opens the new one. Rewrites are rare, so this settles
    // at once in practice; the bound only keeps a pathological case from spinning forever.
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) return;
        while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {}
        if (!sameFile(fd, path)) {
            close(fd);
            continue;
        }
        // One write per line: O_APPEND makes it land whole at the end, after any other writer's.
        ssize_t written = write(fd, bytes.data(), bytes.size());
        while (written < 0 && errno == EINTR) written = write(fd, bytes.data(), bytes.size());
        // A short write (a full disk) finishes the line if it can, so the next line starts fresh.
        size_t done = written > 0 ? static_cast<size_t>(written) : 0;
        while (written > 0 && done < bytes.size()) {
            written = write(fd, bytes.data() + done, bytes.size() - done);
            if (written > 0) done += static_cast<size_t>(written);
        }
        flock(fd, LOCK_UN);
        close(fd);
        return;
    }
}

std::vector<ActionResult> load() {
    std::vector<ActionResult> results;
    const int fd = open(file().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return results;
    struct stat status {};
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    const auto text = regular ? readAll(fd) : std::nullopt;
    close(fd);
    if (!text) return results;
    for (const auto line : lines(*text))
        if (auto result = decodeLine(line)) results.push_back(std::move(*result));
    return results;
}

void removeEntries(const std::function<bool(const ActionResult&)>& predicate) {
    const std::lock_guard guard(lock());
    const std::string& path = file();
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) return;
        while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
        if (!sameFile(fd, path)) {
            close(fd);
            continue;
        }
        struct stat status {};
        const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
        const auto text = regular ? readAll(fd) : std::nullopt;
        if (text) {
            std::string kept;
            for (const auto line : lines(*text)) {
                const auto result = decodeLine(line);
                if (result && predicate(*result)) continue;
                kept.append(line);
                kept.push_back('\n');
            }
            // Replaced while we hold the lock: appenders waiting on the old file find it gone
            // once we let go and write to the new one.
            Platform::AtomicFile::write(path, kept);
        }
        flock(fd, LOCK_UN);
        close(fd);
        return;
    }
}

}  // namespace quillmar::ActivityLog
