// A job that the user's own service manager (systemd --user) starts on a calendar, even when no
// program of ours runs: a .service unit that runs one command and a .timer unit that starts it,
// both in the user's unit folder, switched with `systemctl --user`. Where no user service
// manager can be reached the job is unavailable, with a sentence saying so.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace quillmar::UserTimer {

struct Job {
    std::string name;          // unit name without suffix ("quillmar-scan")
    std::string description;   // one line, shown by systemctl
    std::string calendar;      // a systemd calendar expression ("Sun *-*-* 11:00:00")
    std::vector<std::string> command;  // an absolute program, then its arguments
};

// $XDG_CONFIG_HOME/systemd/user when that is absolute, else ~/.config/systemd/user.
std::string unitFolder();
std::string timerPath(const std::string& name);
std::string servicePath(const std::string& name);

// Absent when systemctl is on the search path and the user's manager runs for this session (its
// private socket exists in $XDG_RUNTIME_DIR/systemd); otherwise why the job cannot be switched on.
std::optional<std::string> unavailableReason();

// True while the timer is enabled: its unit file exists and timers.target wants it. Reads only
// the file system, so it is cheap enough for a main thread.
bool enabled(const std::string& name);

// The unit texts, in systemd's own quoting: every word reaches the program as it is. A program
// path that systemd refuses to run (one holding a quote or a backslash) is run through env.
// Absent when a word of the command cannot be written into a unit file (a control character,
// text that is not UTF-8, a program that is not absolute, or one that env would take for a
// variable).
std::optional<std::string> serviceUnit(const Job& job);
std::string timerUnit(const Job& job);

// Writes both units, reloads the manager, checks that it loaded both, and enables the timer
// (started now, so a run missed while the machine was off happens at once). Status 0, or 1 with
// a sentence; on failure the written units are removed again.
ChildResult enable(const Job& job);
// Disables and stops the timer and removes both units. Status 0 when the timer is off afterwards,
// else 1 with what systemctl said.
ChildResult disable(const std::string& name);

}  // namespace quillmar::UserTimer
