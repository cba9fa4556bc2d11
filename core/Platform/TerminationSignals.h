// The signals that ask a program to end: SIGTERM (logout, shutdown, a service manager), SIGINT
// (Ctrl-C in a terminal) and SIGHUP (the terminal went away). Left alone they end the process
// wherever it is, also halfway through removing a folder and before that removal is recorded.
// Once caught here they only note that an end was asked for; the program then ends at a point
// where nothing is half done.
#pragma once

#include <string>

namespace quillmar::Platform::TerminationSignals {

// Catches the three signals for the rest of the process; later calls do nothing more. Calls
// interrupted by them are restarted. False when one could not be caught: that one still ends the
// process at once.
bool catchAll();

// The first of them caught since catchAll, or 0 while none was. Signals that arrive together
// may be caught in any order.
int received();

// Becomes readable each time one of them is caught, for an event loop to watch; -1 before
// catchAll. Once it woke the loop, drain() reads it empty and returns the first signal it held
// (0 when it held none).
int wakeDescriptor();
int drain();

// Ends the process as the signal would have had it not been caught, so that whoever started it
// sees which signal ended it. Nothing else runs: no exit handler, no waiting for other threads.
[[noreturn]] void endAsAsked(int signal);

// "SIGTERM", "SIGINT" or "SIGHUP"; "signal N" for any other.
std::string name(int signal);

}  // namespace quillmar::Platform::TerminationSignals
