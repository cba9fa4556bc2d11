#include "ActivityLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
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

// Opens the history for reading: never through a link, never waiting, and only a regular file.
int openForReading(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string openFailure(int error) {
    if (error == ELOOP) return "the history file is a symbolic link";
    if (error == ENXIO) return "the history file is not a regular file";
    return std::strerror(error);
}

bool writeAll(int fd, std::string_view bytes, int* error) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            *error = written < 0 ? errno : ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// The longest line a history entry could need; anything longer is no entry of ours.
constexpr size_t maxLineBytes = 1 << 20;

}  // namespace

const std::string& file() {
    static const std::string path = Paths::dataFolder() + "/activity.jsonl";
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

std::optional<std::string> append(const ActionResult& result) {
    const std::string line = encodeLine(result) + "\n";
    const std::lock_guard guard(lock());
    const std::string& path = file();
    // A rewrite by another process replaces the file; an appender that opened the old one
    // notices after taking the lock and opens the new one. Rewrites are rare, so this settles
    // at once in practice; the bound only keeps a pathological case from spinning forever.
    for (int attempt = 0; attempt < 10000; ++attempt) {
        // O_NONBLOCK: a FIFO under the name opens at once instead of waiting for the other end.
        // Read access lets us look at the last byte.
        const int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
        if (fd < 0) return openFailure(errno);
        struct stat status {};
        if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            close(fd);
            return openFailure(ENXIO);
        }
        // Appenders hold the lock alone: the line-end check and the rollback below must see
        // no other writer's bytes.
        while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
        if (!sameFile(fd, path)) {
            close(fd);
            continue;
        }
        std::optional<std::string> failure;
        if (fstat(fd, &status) != 0) {
            failure = std::strerror(errno);
        } else {
            const off_t before = status.st_size;
            // A last line cut off (a full disk, a killed writer) would swallow this entry.
            char last = '\n';
            if (before > 0 && pread(fd, &last, 1, before - 1) != 1) last = '\n';
            const std::string bytes = last == '\n' ? line : "\n" + line;
            int error = 0;
            if (!writeAll(fd, bytes, &error)) {
                // Take back what part of the line was written, so the file ends where it did.
                if (ftruncate(fd, before) != 0) {}
                failure = std::strerror(error);
            }
        }
        flock(fd, LOCK_UN);
        close(fd);
        return failure;
    }
    return std::string("the history file kept being replaced");
}

std::vector<ActionResult> load() {
    std::vector<ActionResult> results;
    const int fd = openForReading(file());
    if (fd < 0) return results;
    const auto text = readAll(fd);
    close(fd);
    if (!text) return results;
    for (const auto line : lines(*text))
        if (auto result = decodeLine(line)) results.push_back(std::move(*result));
    return results;
}

std::vector<ActionResult> loadLast(size_t count) {
    std::vector<ActionResult> newestFirst;
    const int fd = openForReading(file());
    if (fd < 0 || count == 0) {
        if (fd >= 0) close(fd);
        return newestFirst;
    }
    struct stat status {};
    off_t position = fstat(fd, &status) == 0 ? status.st_size : 0;
    constexpr size_t chunkBytes = 64 * 1024;
    std::string chunk(chunkBytes, '\0');
    std::string tail;      // the end of a line whose start lies further back
    bool tooLong = false;  // the line being gathered passed maxLineBytes: skip it
    const auto finish = [&](std::string_view line) {
        if (!tooLong)
            if (auto result = decodeLine(line)) newestFirst.push_back(std::move(*result));
        tooLong = false;
    };
    while (position > 0 && newestFirst.size() < count) {
        const size_t size = static_cast<size_t>(std::min<off_t>(position, chunkBytes));
        position -= static_cast<off_t>(size);
        ssize_t got;
        do {
            got = pread(fd, chunk.data(), size, position);
        } while (got < 0 && errno == EINTR);
        if (got != static_cast<ssize_t>(size)) break;
        std::string_view piece(chunk.data(), size);
        while (newestFirst.size() < count) {
            const size_t feed = piece.rfind('\n');
            if (feed == std::string_view::npos) break;
            const std::string_view start = piece.substr(feed + 1);
            if (tail.empty()) {
                finish(start);
            } else {
                tail.insert(0, start);
                finish(tail);
                tail.clear();
            }
            piece = piece.substr(0, feed);
        }
        if (newestFirst.size() >= count) break;
        if (!tooLong) {
            if (tail.size() + piece.size() > maxLineBytes) {
                tooLong = true;
                tail.clear();
            } else {
                tail.insert(0, piece);
            }
        }
    }
    if (position == 0 && newestFirst.size() < count && !tail.empty()) finish(tail);
    close(fd);
    return {std::make_move_iterator(newestFirst.rbegin()), std::make_move_iterator(newestFirst.rend())};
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
