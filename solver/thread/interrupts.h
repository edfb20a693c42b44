// The interrupts: the signals that tell a process from outside to end
// (SIGHUP, SIGINT, SIGQUIT, SIGTERM). A signal sent to the process goes to
// any one of its threads that does not block it, so a thread that holds them
// back for a moment (the program's, around the steps of replacing a file
// that must not be cut in two) is only heard if no other thread takes them
// meanwhile. Every thread started for the solve (worker_pool.h) and by the
// program is therefore started with them blocked, for its whole life, and
// they reach only the threads that were there before.
#ifndef KORVANE_INTERRUPTS_H
#define KORVANE_INTERRUPTS_H

#include <csignal>

#include <pthread.h>

namespace korvane {

inline constexpr int interrupts[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
inline constexpr int interrupt_count = sizeof interrupts / sizeof interrupts[0];

inline sigset_t interrupt_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : interrupts)
        sigaddset(&set, signal);
    return set;
}

// The interrupts held back in the calling thread while it lives; one that
// comes meanwhile is delivered when it goes. A thread started meanwhile
// keeps them blocked.
class InterruptsHeld {
public:
    InterruptsHeld()
    {
        const sigset_t set = interrupt_set();
        pthread_sigmask(SIG_BLOCK, &set, &before_);
    }
    ~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    sigset_t before_;
};

} // namespace korvane

#endif
