/*
 * Supports malware scans with two engines: YARA-X running the system's XProtect rules, and ClamAV
 * with signatures kept in the app's data folder. One part finds the tools, reports what is
 * installed or ready, and compiles rules or downloads signatures when needed. Another prepares a
 * scan's surroundings, a sandbox profile and a private temporary folder. The rest handles a
 * child's output: PipeDrain reads a pipe on its own thread and feeds LineReader, which hands whole
 * lines to a callback, while ActivityClock measures the time since the last touch.
 */
#include "Protection/Engines.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <limits>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "ActivityLog.h"
#include "Bulk.h"
#include "Paths.h"
#include "Platform/AtomicFile.h"
#include "Platform/PropertyList.h"
#include "Platform/ResolvedPath.h"
#include "Platform/SmallFile.h"
#include "Platform/SystemRoot.h"
#include "ChildProcess.h"
#include "Text.h"

namespace quillmar {
namespace {

// The ClamAV project's public signature mirror.
constexpr std::string_view signatureMirror = "database.clamav.net";

// Reads the entry itself, so for a link it is the link's own time. Fractions of a second are
// dropped, which makes two changes within the same second look equal.
std::optional<int64_t> lstatSeconds(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return std::nullopt;
    return static_cast<int64_t>(info.st_mtim.tv_sec);
}

std::string firstNonEmptyLine(std::string_view text) {
    for (std::string_view line : Text::pieces(text, '\n')) {
        if (!line.empty()) return std::string(line);
    }
    return "";
}

// Used for freshclam's output, where the last line is the one shown to explain a failed run.
std::string lastNonEmptyLine(std::string_view text) {
    std::string last;
    for (std::string_view line : Text::pieces(text, '\n')) {
        if (!line.empty()) last = std::string(line);
    }
    return last;
}

// The per-user temporary folder: $TMPDIR when it is an absolute path, else /tmp.
std::string temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    if (folder != nullptr && folder[0] == '/') return folder;
    return "/tmp";
}

}  // namespace

namespace MalwareEngines {

std::string xprotectRules() { return SystemRoot::path(SystemRoot::Location::xprotectRules); }
std::string compiledPath() { return Paths::dataFolder() + "/xprotect.yarc"; }
std::string clamDBDir() { return Paths::dataFolder() + "/clamav"; }
std::string freshclamConfigPath() { return Paths::dataFolder() + "/freshclam.conf"; }

std::optional<std::string> yr() { return ChildProcess::which("yr"); }
std::optional<std::string> clamscan() { return ChildProcess::which("clamscan"); }
std::optional<std::string> freshclam() { return ChildProcess::which("freshclam"); }

bool systemRulesPresent() { return access(xprotectRules().c_str(), F_OK) == 0; }

// Gathers the state afresh at each call, looking up the tools and listing the signature folder.
// Only useClam comes from the caller.
EngineFacts engineFacts(bool useClam) {
    EngineFacts facts;
    facts.yaraInstalled = yr().has_value();
    facts.systemRules = systemRulesPresent();
    facts.clamInstalled = clamscan().has_value();
    facts.clamReady = clamReady();
    facts.useClam = useClam;
    return facts;
}

// The cases run from the first missing step to the last: install an engine, download signatures,
// switch on. With system rules present but neither YARA-X nor a ready ClamAV, YARA-X is suggested;
// with YARA-X installed, the advice moves on to ClamAV.
std::string turnOnSentence(const EngineFacts& facts) {
    // Where the system's rules are there, YARA-X is the engine the scan is built around.
    if (facts.systemRules && !facts.yaraInstalled && !facts.clamReady) {
        return "Malware scans run the system's own rules with YARA-X. Install it with \"" + std::string(installYara) +
               "\" (or a release from its project page), then come back here.";
    }
    if (!facts.clamInstalled) {
        return "Install ClamAV with \"" + std::string(installClam) +
               "\", then download its signatures on the ClamAV card and switch on \"Use in scans\".";
    }
    if (!facts.clamReady) {
        return "Download ClamAV's signatures on the ClamAV card; scans use it as soon as they are in.";
    }
    return "Switch on \"Use in scans\" on the ClamAV card to scan with ClamAV.";
}

// Tests the same install conditions in the same order as turnOnSentence, so the command matches
// the sentence shown. Change them together. Absent means the next step is not an installation.
std::optional<std::string> installCommand(const EngineFacts& facts) {
    if (facts.systemRules && !facts.yaraInstalled && !facts.clamReady) return std::string(installYara);
    if (!facts.clamInstalled) return std::string(installClam);
    return std::nullopt;
}

// The metadata file is asked first; the info file serves when the first cannot be read or has no
// "Version".
std::optional<std::string> xprotectVersion() {
    if (auto metadata = Platform::PropertyList::read(SystemRoot::path(SystemRoot::Location::xprotectMetadata))) {
        if (auto version = metadata->scalarText("Version")) return version;
    }
    if (auto info = Platform::PropertyList::read(SystemRoot::path(SystemRoot::Location::xprotectInfo))) {
        return info->string("CFBundleShortVersionString");
    }
    return std::nullopt;
}

// A count by text, without parsing: only lines that begin with the keyword are counted, so
// indented ones are passed over. The result is 0 when the file cannot be read.
int xprotectRuleCount() {
    const auto text = Platform::readSmallFile(xprotectRules(), 256u << 20);
    if (!text) return 0;
    int count = 0;
    for (std::string_view line : Text::pieces(*text, '\n')) {
        if (line.starts_with("rule ") || line.starts_with("private rule ")) ++count;
    }
    return count;
}

std::optional<Date> xprotectDate() {
    if (auto seconds = lstatSeconds(xprotectRules())) return dateFromSeconds(*seconds);
    return std::nullopt;
}

// Returns either the path of usable compiled rules or a sentence saying why there are none. The
// compiled file is a cache, rebuilt when the source is newer.
CompiledRules compiledRules() {
    const auto compiler = yr();
    if (!compiler) return {std::nullopt, "YARA-X is not installed. Install it with: " + std::string(installYara)};
    const std::string source = xprotectRules();
    if (access(source.c_str(), F_OK) != 0) return {std::nullopt, "The system's malware rules were not found on this computer."};
    // An unreadable source time becomes the smallest value, so an existing compiled file is then
    // accepted as current.
    const int64_t sourceTime = lstatSeconds(source).value_or(std::numeric_limits<int64_t>::min());
    const std::string compiled = compiledPath();
    // Equal times count as current. With a source time of 100, a file compiled at 100 or 105 is
    // reused and one from 99 is rebuilt.
    if (const auto compiledTime = lstatSeconds(compiled); compiledTime && *compiledTime >= sourceTime) {
        return {compiled, std::nullopt};
    }
    const ChildResult result = ChildProcess::run(*compiler, {"compile", source, "-o", compiled, "-w"}, std::nullopt, 120);
    // Exit status and file are both checked, so a run that reports success without leaving a file
    // is still a failure.
    if (result.status == 0 && Paths::exists(compiled)) return {compiled, std::nullopt};
    std::string reason = firstNonEmptyLine(result.stderr);
    if (reason.empty()) reason = "unknown error";
    return {std::nullopt, "Could not compile Apple's rules: " + reason};
}

// freshclam stores a database as .cvd when downloaded whole and as .cld once updated in place. The
// filter also leaves out the log kept in the same folder.
std::vector<std::string> clamSignatureFiles() {
    std::vector<std::string> files;
    for (std::string& path : Paths::children(clamDBDir())) {
        if (path.ends_with(".cvd") || path.ends_with(".cld")) files.push_back(std::move(path));
    }
    return files;
}

// Signatures without the clamscan tool do not count as ready, nor does the tool without
// signatures.
bool clamReady() {
    if (!clamscan()) return false;
    for (const std::string& path : clamSignatureFiles()) {
        if (path.find("main") != std::string::npos || path.find("daily") != std::string::npos) return true;
    }
    return false;
}

// The newest file decides, as the databases are not all renewed at the same time. Files whose time
// cannot be read are skipped, and the result is absent when none is left.
std::optional<Date> clamSignatureDate() {
    std::optional<int64_t> newest;
    for (const std::string& path : clamSignatureFiles()) {
        if (const auto seconds = lstatSeconds(path); seconds && (!newest || *seconds > *newest)) newest = seconds;
    }
    if (newest) return dateFromSeconds(*newest);
    return std::nullopt;
}

uint64_t clamSignatureBytes() {
    uint64_t total = 0;
    for (const std::string& path : clamSignatureFiles()) total += Sizer::size(path).bytes;
    return total;
}

// Runs on a thread of its own. The future comes from std::async, so destroying it waits for the
// download to end; a caller that drops it at once blocks there.
std::future<UpdateResult> updateClamSignatures() {
    return std::async(std::launch::async, []() -> UpdateResult {
        const auto tool = freshclam();
        if (!tool) return {false, "ClamAV is not installed. Install it with: " + std::string(installClam)};
        // Must come before writeFreshclamConfig, which returns its path without writing anything
        // when the folder holds a line break.
        if (Paths::dataFolder().find('\n') != std::string::npos) {
            return {false, "The signatures could not be downloaded because the path of Quillmar's data folder holds a "
                           "line break. Rename the folder that holds it and try again."};
        }
        const std::string config = writeFreshclamConfig();
        const ChildResult result = ChildProcess::run(
            *tool, {"--config-file=" + config, "--datadir=" + clamDBDir(), "--stdout"}, std::nullopt, 1800);
        if (result.status == 0) return {true, "Signatures are up to date."};
        // The --stdout option sends freshclam's messages to standard output, so the reason is
        // looked for there first and in stderr only when that is empty.
        std::string message = lastNonEmptyLine(result.stdout);
        if (message.empty()) message = result.stderr;
        // A failed download is a failure even when older signatures are still there.
        return {false, message};
    });
}

// Takes the whole folder, freshclam's log included; the configuration file lies beside it and
// stays. A folder that is already gone is no error.
void removeClamSignatures() {
    std::error_code ignored;
    std::filesystem::remove_all(clamDBDir(), ignored);
}

std::optional<std::string> freshclamConfigText(const std::string& dataFolder) {
    // Each setting is one line: a folder path with a line break could add settings of its own.
    if (dataFolder.find('\n') != std::string::npos) return std::nullopt;
    // The "/clamav" here must agree with clamDBDir, which is the folder that gets created, listed
    // and passed as --datadir.
    return "# Written by Quillmar\n"
           "DatabaseDirectory " + dataFolder + "/clamav\n"
           "DatabaseMirror " + std::string(signatureMirror) + "\n"
           "UpdateLogFile " + dataFolder + "/clamav/freshclam.log\n"
           "LogTime yes\n"
           "Checks 1\n"
           "ConnectTimeout 30\n"
           "ReceiveTimeout 120\n";
}

std::string writeFreshclamConfig() {
    const std::string path = freshclamConfigPath();
    const auto text = freshclamConfigText(Paths::dataFolder());
    if (!text) return path;
    std::error_code ignored;
    // The configuration names this folder for both the database and the log, so it is made before
    // freshclam runs.
    std::filesystem::create_directories(clamDBDir(), ignored);
    Platform::AtomicFile::write(path, *text);
    return path;
}

// Without a usable folder the profile denies all file writes except data to /dev/null, so a
// rejected tempDir gives the stricter result.
std::string sandboxProfile(const std::optional<std::string>& tempDir) {
    // Later rules override earlier ones: everything is allowed, then network and writes are
    // denied, then single exceptions are opened. The order must stay.
    std::string profile = "(version 1)\n"
                          "(allow default)\n"
                          "(deny network*)\n"
                          "(deny file-write*)\n"
                          "(allow file-write-data (literal \"/dev/null\"))";
    if (!tempDir || tempDir->find('\n') != std::string::npos) return profile;
    std::string folder = *tempDir;
    // The rule has to name the folder's real path, so links are resolved. The resolved path can
    // hold a line break that the given one did not, hence the second check.
    if (auto resolved = Platform::resolvedPath(folder)) folder = std::move(*resolved);
    if (folder.find('\n') != std::string::npos) return profile;
    std::string escaped;
    for (char letter : folder) {
        // The path goes inside a quoted string, where a bare quote would end the string early: a"b
        // is written as a\"b.
        if (letter == '\\') escaped += "\\\\";
        else if (letter == '"') escaped += "\\\"";
        else escaped += letter;
    }
    return profile + "\n(allow file-write* (subpath \"" + escaped + "\"))";
}

std::string makeTempDir() {
    const std::string parent = temporaryFolder();
    std::error_code ignored;
    std::filesystem::create_directories(parent, ignored);
    std::string path;
    // A fresh private folder every time: a name someone else created first is never reused.
    for (int attempt = 0; attempt < 16; ++attempt) {
        path = Paths::join(parent, "quillmar-scan-" + newUUID().substr(0, 8));
        // mkdir fails on any existing name, even a link, so success means this call made the
        // folder, open to the user only. Another name is tried only when this one is taken; other
        // errors would not go away with a new name.
        if (mkdir(path.c_str(), 0700) == 0 || errno != EEXIST) break;
    }
    // Resolved here so that the path handed out is the same one sandboxProfile puts in its rule.
    return Platform::resolvedPath(path).value_or(path);
}

}  // namespace MalwareEngines

// Chunks may end anywhere. Fed "ab\ncd" and then "ef\n", it reports "ab" and then "cdef", holding
// "cd" in between. Empty lines are dropped.
void LineReader::feed(std::string_view chunk) {
    if (chunk.empty()) return;
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> guard(lock_);
        pending_.append(chunk);
        size_t start = 0;
        size_t end;
        while ((end = pending_.find('\n', start)) != std::string::npos) {
            // Converted per complete line, never per chunk, so a multi-byte character split
            // between two reads is whole again by now.
            lines.push_back(Text::validUTF8(std::string_view(pending_).substr(start, end - start)));
            start = end + 1;
        }
        pending_.erase(0, start);
    }
    // The callback runs after the lock is released, so it may take its time or call back into this
    // reader without a deadlock.
    for (const std::string& line : lines) {
        if (!line.empty()) onLine_(line);
    }
}

// Reports a last line that had no newline. The swap empties pending_, so a second call reports
// nothing.
void LineReader::finish() {
    std::string rest;
    {
        std::lock_guard<std::mutex> guard(lock_);
        rest.swap(pending_);
    }
    if (!rest.empty()) onLine_(Text::validUTF8(rest));
}

// Takes over fd, which the thread closes when done. The reader is held by reference and must
// outlive the thread, so declare it before the drain.
PipeDrain::PipeDrain(int fd, LineReader& reader) {
    thread_ = std::thread([fd, &reader] {
        std::unique_ptr<char[]> buffer(new char[65536]);
        while (true) {
            const ssize_t count = read(fd, buffer.get(), 65536);
            if (count > 0) {
                reader.feed(std::string_view(buffer.get(), static_cast<size_t>(count)));
            } else if (count < 0 && errno == EINTR) {
                continue;
            } else {
                // Reached at end of file, which comes once every write end of the pipe is closed,
                // or on a read error. Either way finish still delivers the unfinished line.
                break;
            }
        }
        close(fd);
        reader.finish();
    });
}

// A joinable std::thread ends the program when destroyed, so it is joined here. This blocks for as
// long as the pipe stays open.
PipeDrain::~PipeDrain() { wait(); }

// May be called more than once; after the first join there is nothing left to wait for.
void PipeDrain::wait() {
    if (thread_.joinable()) thread_.join();
}

void ActivityClock::touch() {
    std::lock_guard<std::mutex> guard(lock_);
    last_ = Clock::now();
}

// Takes the same lock as touch, so one thread can record activity while another measures the gap.
ActivityClock::Clock::duration ActivityClock::silence() const {
    std::lock_guard<std::mutex> guard(lock_);
    return Clock::now() - last_;
}

namespace EngineOutput {

// Turns a rule's identifier into a name to show: "XProtect_MACOS_ab12_x" becomes "ab12 x". The
// prefixes are tried in turn without stopping at the first match.
std::string friendly(std::string_view identifier) {
    for (std::string_view prefix : {"XProtect_MACOS_", "XProtect_", "MACOS_"}) {
        if (identifier.starts_with(prefix)) identifier.remove_prefix(prefix.size());
    }
    std::string name(identifier);
    for (char& letter : name) {
        if (letter == '_') letter = ' ';
    }
    return name;
}

bool isUnreadable(std::string_view line) {
    const std::string lower = Text::lowercasedASCII(line);
    // Only lines that begin with "error" qualify, so a finding whose path happens to contain
    // "permission denied" is not taken for an unreadable file.
    if (!lower.starts_with("error")) return false;
    for (std::string_view phrase : {"can't open", "can not open", "could not open", "permission denied",
                                    "no such file", "operation not permitted"}) {
        if (lower.find(phrase) != std::string::npos) return true;
    }
    return false;
}

// Makes text match itself in a regular expression: "a.b" becomes "a\.b", which no longer matches
// "axb".
std::string escapedPattern(std::string_view text) {
    static constexpr std::string_view metacharacters = "\\^$.|?*+()[]{}";
    std::string escaped;
    for (char letter : text) {
        if (metacharacters.find(letter) != std::string_view::npos) escaped += '\\';
        escaped += letter;
    }
    return escaped;
}

}  // namespace EngineOutput
}  // namespace quillmar
