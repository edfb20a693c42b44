// interrupt_safe_writes: the interrupts and the file size signal while a
// file is being replaced, and the pending file an interrupt removes.
#include "write_guard.h"

#include "thread/interrupts.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

using korvane::interrupt_count;
using korvane::interrupt_set;
using korvane::interrupts;

namespace {

// What the handler needs, in static storage: it may use only
// async-signal-safe calls. The name is written only while the interrupts
// are blocked.
struct sigaction interrupt_before[interrupt_count];
char pending_name[pending_file_capacity];
volatile std::sig_atomic_t pending_named = 0;

void remove_pending_file(int signal)
{
    const int saved_errno = errno;
    if (pending_named) {
        unlink(pending_name);
        pending_named = 0;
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

class SignalsWhileWriting : public WriteGuard::Scope {
public:
    SignalsWhileWriting();
    ~SignalsWhileWriting() override;
    SignalsWhileWriting(const SignalsWhileWriting&) = delete;
    SignalsWhileWriting& operator=(const SignalsWhileWriting&) = delete;

private:
    struct sigaction file_size_before_ {};
    bool ignored_[interrupt_count] = {};
};

SignalsWhileWriting::SignalsWhileWriting()
{
    ignore_signal(SIGXFSZ, &file_size_before_);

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

class InterruptSafeWrites : public WriteGuard {
public:
    std::unique_ptr<Scope> while_writing() override { return std::make_unique<SignalsWhileWriting>(); }

    int make_pending(const char* name, int flags, mode_t mode) override
    {
        const korvane::InterruptsHeld held;
        const int fd = open(name, flags, mode);
        if (fd >= 0) {
            std::memcpy(pending_name, name, std::strlen(name) + 1);
            pending_named = 1;
        }
        return fd;
    }

    const char* pending() const override { return pending_named ? pending_name : nullptr; }

    bool rename_pending(const char* target) override
    {
        const korvane::InterruptsHeld held;
        if (!pending_named || rename(pending_name, target) != 0) {
            return false;
        }
        pending_named = 0;
        return true;
    }

    void remove_pending() override
    {
        const korvane::InterruptsHeld held;
        if (pending_named) {
            unlink(pending_name);
            pending_named = 0;
        }
    }
};

} // namespace

WriteGuard& interrupt_safe_writes()
{
    static InterruptSafeWrites guard;
    return guard;
}

void ignore_signal(int signal, struct sigaction* before)
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(signal, &ignore, before);
}
