// What runs behind a start-up item's program and arguments: launchers and interpreters looked
// through, the program's signature, and the grade from where it lies and how it is signed.
#include "Protection/Persistence.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "Format.h"
#include "Paths.h"
#include "Platform/SystemRoot.h"
#include "Protection/Persistence/Collecting.h"
#include "Text.h"

namespace quillmar::PersistenceAudit {

using namespace Collecting;

namespace {

// Programs that only start another one. "env" is also listed in isInterpreter: it is looked
// through when an absolute path follows, and otherwise treated as an interpreter.
constexpr std::array<std::string_view, 5> launchers{"caffeinate", "nohup", "env", "nice", "arch"};
constexpr std::array<std::string_view, 18> allowedHiddenFolders{
    ".local", ".cargo", ".bun", ".nvm", ".volta", ".deno", ".docker", ".orbstack", ".colima",
    ".rd", ".venv", ".pyenv", ".rbenv", ".asdf", ".config", ".t3", ".claude", ".codex"};
// The closing slash keeps a sibling such as /tmpfiles from matching.
constexpr std::array<std::string_view, 5> temporaryPrefixes{"/tmp/", "/private/tmp/", "/var/tmp/", "/private/var/tmp/",
                                                            "/Users/Shared/"};
constexpr std::array<std::string_view, 4> homebrewPrefixes{"/opt/homebrew/", "/usr/local/Cellar/", "/usr/local/opt/",
                                                           "/usr/local/bin/"};

// The prefixes are system locations, so a test root moves them like every other.
template <size_t N>
bool startsWithAny(std::string_view text, const std::array<std::string_view, N>& prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view p) { return text.starts_with(SystemRoot::path(p)); });
}

// Looks only at folders below home, and leaves the last piece, the file itself, out. So
// ~/.hidden/run is true, ~/.local/bin/run is false because .local is allowed, and ~/.run is false
// because it has no folder between.
bool inHiddenFolder(const std::string& target) {
    const std::string& home = Paths::home();
    if (!target.starts_with(home + "/")) return false;
    const auto pieces = Text::pieces(std::string_view(target).substr(home.size() + 1), '/');
    if (pieces.size() < 2) return false;
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        const std::string_view piece = pieces[i];
        if (piece.front() == '.' &&
            std::find(allowedHiddenFolders.begin(), allowedHiddenFolders.end(), piece) == allowedHiddenFolders.end())
            return true;
    }
    return false;
}

}  // namespace

bool isInterpreter(std::string_view name) {
    // std::less<> lets a string_view be looked up without making a string of it. The prefix test
    // below covers versioned names such as python3.12.
    static const std::set<std::string, std::less<>> interpreters{"sh",   "bash",   "zsh",  "dash",      "ksh",
                                                                 "tcsh", "csh",    "python", "python3", "perl",
                                                                 "ruby", "osascript", "node", "env",     "php"};
    return interpreters.count(name) > 0 || name.starts_with("python");
}

// Adds up points for where the target lies, how it is signed, what it calls itself and how new it
// is. For a script item.signing is empty, so the signature part is skipped and the folder weighs
// more instead.
void grade(PersistenceItem& item, const std::string& target, bool isScript) {
    int score = 0;
    const bool hidden = inHiddenFolder(target);
    const bool temporary = startsWithAny(target, temporaryPrefixes);
    const bool homebrew = startsWithAny(target, homebrewPrefixes);
    if (temporary) {
        item.flags.emplace_back("Runs from a temporary or shared folder");
        score += 2;
    }
    if (hidden) {
        item.flags.emplace_back("Runs from a hidden folder");
        score += 1;
    }
    if (item.signing) {
        const auto& signing = *item.signing;
        switch (signing.status) {
            case SigningInfo::Status::missing: break;
            case SigningInfo::Status::unsigned_:
                // Homebrew's programs commonly lack a developer signature, so for them this is a
                // detail without points; elsewhere it costs one.
                if (homebrew) {
                    item.details.emplace_back("Installed by Homebrew, which builds programs without a developer signature.");
                } else {
                    item.flags.emplace_back("The program is not signed");
                    score += 1;
                }
                break;
            case SigningInfo::Status::adhoc:
                if (homebrew) {
                    item.details.emplace_back("Installed by Homebrew (ad-hoc signed, which is normal for Homebrew).");
                } else {
                    item.flags.emplace_back("Signed without a developer identity");
                    score += 1;
                }
                break;
            case SigningInfo::Status::invalid:
                item.flags.emplace_back(signing.package
                                            ? "The program was changed after its package " + *signing.package +
                                                  " installed it"
                                            : std::string("The signature is broken, so the program was changed after signing"));
                score += 2;
                break;
            case SigningInfo::Status::signed_:
                // A missing notarization is only mentioned, and only for programs that come
                // neither from a package nor from Apple.
                if (!signing.package && !signing.isApple && !signing.isNotarized)
                    item.details.push_back("Signed by " +
                                           (signing.signer ? *signing.signer
                                                           : signing.teamID ? *signing.teamID : std::string("a developer")) +
                                           ", but not notarized.");
                break;
        }
    }
    // A script in a temporary folder scores 2 + 1 = 3 and is suspicious; one in a hidden folder
    // scores 1 + 1 = 2 and is unusual.
    if (isScript && !homebrew && (hidden || temporary)) score += 1;
    // An empty signing counts as not from Apple, so a script under such a label is flagged too.
    if (item.label && item.label->starts_with("com.apple.") && (!item.signing || !item.signing->isApple)) {
        item.flags.emplace_back("Uses an Apple-style name but isn't from Apple");
        score += 2;
    }
    // 604800 seconds are seven days. Newness only strengthens an existing doubt: a score of 2
    // becomes 3 and turns suspicious, while 0 stays ok. This must therefore come after all the
    // other points.
    if (item.installed && std::chrono::system_clock::now() - *item.installed < std::chrono::seconds(604800)) {
        item.flags.push_back("Added " + Format::ago(item.installed));
        if (score > 0) score += 1;
    }
    item.verdict = verdictFor(score);
}

// Finds what really runs, notes each step in the item's details and then hands the target to
// grade. The arguments must not include the program itself; they are taken by value because the
// loop below shortens them.
void analyzeProgram(PersistenceItem& item, const std::string& program, std::vector<std::string> args) {
    std::string exe = program;
    if (exe.starts_with("~")) exe = Paths::home() + exe.substr(1);
    item.executable = exe;
    const std::string original = exe;
    // With /usr/bin/nice and the arguments "-n", "5", "/opt/x", "run", exe becomes /opt/x and args
    // becomes "run". Each pass removes at least one argument, so the loop ends.
    while (std::find(launchers.begin(), launchers.end(), lastComponent(exe)) != launchers.end()) {
        const auto next = std::find_if(args.begin(), args.end(), [](const std::string& a) { return a.starts_with("/"); });
        if (next == args.end()) break;
        item.details.push_back("Started through " + lastComponent(exe) + ".");
        // Must be copied before args is replaced, since next points into args.
        exe = *next;
        args = std::vector<std::string>(next + 1, args.end());
    }
    if (exe != original) item.executable = exe;

    const std::string name = lastComponent(exe);
    std::string target = exe;
    bool isScript = false;
    // From here target is the file to be judged: the first argument that is an absolute path, or
    // else the interpreter itself. Inline commands are looked for only when there is no such path.
    if (isInterpreter(name)) {
        const auto script = std::find_if(args.begin(), args.end(), [](const std::string& a) {
            return !a.starts_with("-") && a.starts_with("/");
        });
        if (script != args.end()) {
            item.details.push_back("Runs the script " + Paths::pretty(*script) + " with " + name + ".");
            target = *script;
            isScript = true;
        } else if (std::find(args.begin(), args.end(), "-c") != args.end() ||
                   std::find(args.begin(), args.end(), "-e") != args.end()) {
            item.flags.push_back("Runs inline commands with " + name);
            item.details.push_back("Command: " + prefixOf(joined(args, " "), 300));
        }
    }
    if (exe.starts_with("/usr/bin/open") || name == "open") item.details.push_back("Opens: " + joined(args, " "));

    // Checks the script rather than its interpreter, which usually still exists. The early return
    // skips grade, so a leftover gets its flag without a score.
    if (!Paths::exists(target)) {
        item.flags.emplace_back("Leftover: the program it points to no longer exists");
        item.details.emplace_back("Nothing runs. Safe to remove; it is left over from an app that was deleted.");
        item.signing = SigningInfo::missing();
        return;
    }
    if (isScript) {
        item.subtitle = "Script";
    } else {
        item.signing = Signing::check(Signing::bundleRoot(target));
        item.subtitle = item.signing->summary();
    }
    grade(item, target, isScript);
}

}  // namespace quillmar::PersistenceAudit
