// The signals of the program's process, all set up here: once for the whole
// run, and while a file is being replaced (replace_file.h).
#ifndef KORVANE_SIGNALS_H
#define KORVANE_SIGNALS_H

#include <limits.h>
#include <signal.h>

#include <cstddef>

#include "interrupts.h"

// The program's signals, set once at the start, before any thread exists:
// a reader that has gone away (SIGPIPE) or a file beyond the size limit
// (SIGXFSZ) makes a write fail instead of ending the run, so the results
// are still written, or the user is told that they could not be.
void set_up_signals();

// While it lives, SIGXFSZ is ignored, so that a write beyond the file size
// limit fails like any other; and an interrupt (SIGHUP, SIGINT, SIGQUIT,
// SIGTERM) that the process does not ignore first removes the pending file,
// if there is one, then takes the effect it had before. An interrupt that
// the process ignores stays ignored. One at a time: the signal handling is
// the process's.
class SignalsWhileWriting {
public:
    SignalsWhileWriting();
    ~SignalsWhileWriting();
    SignalsWhileWriting(const SignalsWhileWriting&) = delete;
    SignalsWhileWriting& operator=(const SignalsWhileWriting&) = delete;

private:
    struct sigaction file_size_before_ {};
    bool ignored_[korvane::interrupt_count] = {};
};

// The file that an interrupt removes, named in static storage so that the
// handler may reach it. Set, cleared and removed only while the interrupts
// are held (korvane::InterruptsHeld, interrupts.h).
constexpr std::size_t pending_file_capacity = PATH_MAX; // bytes, the final NUL included
// name must fit in pending_file_capacity.
void set_pending_file(const char* name);
// The pending file's name, or null when there is none.
const char* pending_file();
// There is no pending file any more: it has taken another name.
void clear_pending_file();
// Remove the pending file, if there is one, and clear it.
void unlink_pending_file();

#endif
