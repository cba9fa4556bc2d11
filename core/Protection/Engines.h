// The malware scan's two outside engines and their files: YARA-X with the system's own rules
// (compiled into the application data folder), and ClamAV with the signatures it downloads there.
// Tools are looked up on the search path at every use; nothing is cached in memory.
// Also the pieces that read an engine's output: a line reader, the thread that drains a pipe
// into it, and the activity clock the watchdog reads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Model.h"

namespace quillmar {

namespace MalwareEngines {

std::string xprotectRules();  // the system's rule file
std::string compiledPath();   // application data folder + "/xprotect.yarc"
std::string clamDBDir();      // application data folder + "/clamav"
std::string freshclamConfigPath();

std::optional<std::string> yr();
std::optional<std::string> clamscan();
std::optional<std::string> freshclam();

// The commands that install each engine here, shown and copied as they are.
inline constexpr std::string_view installYara = "cargo install yara-x-cli";
inline constexpr std::string_view installClam = "sudo apt install clamav";

// What decides whether a malware scan has an engine to run: YARA-X runs only with the system's
// own rules beside it, ClamAV only with its signatures and while the user has it switched on.
struct EngineFacts {
    bool yaraInstalled = false;
    bool systemRules = false;  // the system's rule file is there for YARA-X to run
    bool clamInstalled = false;
    bool clamReady = false;  // installed, with signatures
    bool useClam = false;    // switched on for scans
    bool yaraRuns() const { return yaraInstalled && systemRules; }
    bool clamRuns() const { return clamReady && useClam; }
    bool anyRuns() const { return yaraRuns() || clamRuns(); }
};
// The facts as this computer has them now, with the user's ClamAV switch.
EngineFacts engineFacts(bool useClam);
bool systemRulesPresent();
// One sentence that says how to get an engine running, for when none would run: the next step
// only (install, download the signatures, or switch ClamAV on).
std::string turnOnSentence(const EngineFacts& facts);
// The command that installs the missing engine, absent when installing is not the next step.
std::optional<std::string> installCommand(const EngineFacts& facts);

std::optional<std::string> xprotectVersion();
int xprotectRuleCount();
std::optional<Date> xprotectDate();

// Exactly one of the two is present: the compiled rules to scan with, or why there are none.
struct CompiledRules {
    std::optional<std::string> path;
    std::optional<std::string> error;
};
// Compiles the system's rules when the compiled copy is missing or older. Blocks up to 120 s.
CompiledRules compiledRules();

std::vector<std::string> clamSignatureFiles();  // *.cvd and *.cld in clamDBDir, listing order
bool clamReady();
std::optional<Date> clamSignatureDate();
uint64_t clamSignatureBytes();

struct UpdateResult {
    bool ok = false;
    std::string message;
};
// Downloads signatures with freshclam (up to 30 minutes). ok is whether this update succeeded;
// whether older signatures are still usable is clamReady().
std::future<UpdateResult> updateClamSignatures();
void removeClamSignatures();
// Writes freshclam's configuration and returns its path. Nothing is written when the application
// data folder's path holds a line break, since each setting is one line.
std::string writeFreshclamConfig();
// The configuration's text for a data folder; absent when the folder's path holds a line break.
std::optional<std::string> freshclamConfigText(const std::string& dataFolder);

// The engines' sandbox rules in the desktop system's profile language: read anything, no
// network, write only "/dev/null" and, with a folder, everything below it. A folder whose path
// holds a line break is left out (the base rules alone).
std::string sandboxProfile(const std::optional<std::string>& tempDir);
// A new, empty, private folder for one scan, its path with links resolved.
std::string makeTempDir();

}  // namespace MalwareEngines

// Splits a byte stream into lines. Empty lines are dropped; a carriage return is kept; invalid
// UTF-8 is replaced. feed() may be called from one thread while finish() comes after it.
class LineReader final {
public:
    explicit LineReader(std::function<void(const std::string&)> onLine) : onLine_(std::move(onLine)) {}
    void feed(std::string_view chunk);
    void finish();

private:
    std::mutex lock_;
    std::string pending_;
    std::function<void(const std::string&)> onLine_;
};

// Reads a pipe to its end on a thread of its own and hands every chunk to a line reader. Owns
// the descriptor; wait() (or the destructor) returns once everything has been delivered.
class PipeDrain final {
public:
    PipeDrain(int fd, LineReader& reader);
    ~PipeDrain();
    PipeDrain(const PipeDrain&) = delete;
    PipeDrain& operator=(const PipeDrain&) = delete;
    void wait();

private:
    std::thread thread_;
};

// When an engine last showed a sign of life (output, or reading its input).
class ActivityClock final {
public:
    using Clock = std::chrono::steady_clock;
    void touch();
    Clock::duration silence() const;

private:
    mutable std::mutex lock_;
    Clock::time_point last_ = Clock::now();
};

namespace EngineOutput {
// A rule identifier as a signature name: "XProtect_MACOS_", "XProtect_" and "MACOS_" removed
// once each, in that order, then "_" shown as a space.
std::string friendly(std::string_view identifier);
// An engine error line that names a file the engine could not read.
bool isUnreadable(std::string_view line);
// Escapes every regular-expression metacharacter, so the text matches only itself.
std::string escapedPattern(std::string_view text);
}  // namespace EngineOutput

}  // namespace quillmar
