// The program's signal dispositions and masks: set_up_signals, and the
// interrupts and the file size signal while a file is being replaced.
#include "signals.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <unistd.h>

using korvane::interrupt_count;
using korvane::interrupt_set;
using korvane::interrupts;

namespace {

// The signal ignored from now on; its disposition before goes to *before
// unless that is null.
void ignore(int signal, struct sigaction* before)
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(signal, &ignore, before);
}

// ---- Interrupts while a file is being replaced

// What the handler needs, in static storage: it may use only
// async-signal-safe calls. The name is written only while the interrupts
// are blocked.
struct sigaction interrupt_before[interrupt_count];
char pending_name[pending_file_capacity];
volatile std::sig_atomic_t pending = 0;

void remove_pending_file(int signal)
{
    const int saved_errno = errno;
    if (pending) {
        unlink(pending_name);
        pending = 0;
    }
    // The signal is blocked until the handler returns; it then takes the
    // effect it had before: the end of the process by default.
    for (int k = 0; k < interrupt_count; ++k) {
        if (interrupts[k] == signal) {
            sigaction(signal, &interrupt_before[k], nullptr);
        }
    }
    raise(signal);
    errno = saved_errno;
}

} // namespace

void set_up_signals()
{
    ignore(SIGPIPE, nullptr);
    ignore(SIGXFSZ, nullptr);
}

SignalsWhileWriting::SignalsWhileWriting()
{
    ignore(SIGXFSZ, &file_size_before_);

    struct sigaction remove {};
    remove.sa_handler = remove_pending_file;
    remove.sa_mask = interrupt_set();
    remove.sa_flags = SA_RESTART;
    for (int k = 0; k < interrupt_count; ++k) {
        sigaction(interrupts[k], nullptr, &interrupt_before[k]);
        // An interrupt ignored (as nohup and background jobs have them)
        // stays ignored.
        ignored_[k] = (interrupt_before[k].sa_flags & SA_SIGINFO) == 0 &&
                      interrupt_before[k].sa_handler == SIG_IGN;
        if (!ignored_[k]) {
            sigaction(interrupts[k], &remove, nullptr);
        }
    }
}

SignalsWhileWriting::~SignalsWhileWriting()
{
    for (int k = 0; k < interrupt_count; ++k) {
        if (!ignored_[k]) {
            sigaction(interrupts[k], &interrupt_before[k], nullptr);
        }
    }
    sigaction(SIGXFSZ, &file_size_before_, nullptr);
}

void set_pending_file(const char* name)
{
    std::memcpy(pending_name, name, std::strlen(name) + 1);
    pending = 1;
}

const char* pending_file()
{
    return pending ? pending_name : nullptr;
}

void clear_pending_file()
{
    pending = 0;
}

void unlink_pending_file()
{
    if (pending) {
        unlink(pending_name);
        pending = 0;
    }
}
