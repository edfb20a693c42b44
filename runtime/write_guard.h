// What a file replaced whole (formats/replace_file.h) asks of the process
// while its new file exists, and the programs' answer: a write beyond the
// file size limit fails like any other, and an interrupt first removes the
// new file.
#ifndef KORVANE_WRITE_GUARD_H
#define KORVANE_WRITE_GUARD_H

#include <limits.h>
#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>

// The longest name, the final NUL included, of a file a guard keeps.
constexpr std::size_t pending_file_capacity = PATH_MAX;

// The guard of a replacement: the scope of its writing, and the steps on
// its new file (the pending file) that no interrupt may come between.
class WriteGuard {
public:
    class Scope {
    public:
        virtual ~Scope() = default;
    };
    virtual ~WriteGuard() = default;

    // While the scope lives, from before the new file is made until it has
    // gone or taken the target's place, the signals are those of the
    // writing. One at a time.
    virtual std::unique_ptr<Scope> while_writing() = 0;
    // open(name, flags, mode), and the file made, when it is, the pending
    // file; nothing comes between the two. The descriptor, or -1 with errno
    // set. name must fit in pending_file_capacity.
    virtual int make_pending(const char* name, int flags, mode_t mode) = 0;
    // The pending file's name, or null when there is none.
    virtual const char* pending() const = 0;
    // The pending file renamed to `target`, after which it is pending no
    // more; false, and still pending, when the rename fails.
    virtual bool rename_pending(const char* target) = 0;
    // The pending file, if there is one, removed.
    virtual void remove_pending() = 0;
};

// The guard of korvane and korvane-mpi. While writing, SIGXFSZ is ignored,
// so that a write beyond the file size limit fails like any other; and an
// interrupt (SIGHUP, SIGINT, SIGQUIT, SIGTERM) that the process does not
// ignore first removes the pending file, if there is one, then takes the
// effect it had before. An interrupt that the process ignores stays
// ignored. The pending file is named in static storage, so that the
// handler may reach it, and set, cleared and removed only while the
// interrupts are held (korvane::InterruptsHeld, solver/thread/interrupts.h).
// The signal handling is the process's: there is one.
WriteGuard& interrupt_safe_writes();

// The signal ignored from now on; its disposition before goes to *before
// unless that is null.
void ignore_signal(int signal, struct sigaction* before = nullptr);

#endif
