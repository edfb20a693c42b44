// Replacing a file whole: the new contents go to a new file beside it, which
// takes the old file's place only once every byte of it is on disk. Until
// then an earlier file stays exactly as it was, whatever fails.
#ifndef KORVANE_REPLACE_FILE_H
#define KORVANE_REPLACE_FILE_H

#include <functional>
#include <memory>
#include <streambuf>
#include <string>

#include <sys/stat.h>

#include "write_guard.h"

enum class WriteOutcome { written, cannot_open, cannot_write };

// Writes what `produce` puts into the stream buffer to a new file beside the file `path` names (for a
// symlink, beside its target, and the link stays), checks every write and the close, flushes to disk
// (fsync), renames it over the target keeping the permission bits of the file it replaces, all but the
// set-user-ID and set-group-ID bits, and on any failure removes the new file and leaves an earlier file
// exactly as it was. `produce` returns false when it could not write everything. `keep_apart`, when not
// null, names a file that must not be the same file as the target (the input), and `keep_apart_fd`, when
// not -1, is an open file that must not be it either (standard input, when the input is read from it):
// those cases, and a target that exists and is not a regular file (FIFO, device, socket, folder), give
// cannot_open without blocking and without writing.
//
// cannot_open also covers a target the user may not write, a folder in which the new file cannot be
// made, a chain of symlinks that ends nowhere, and a symlink in a sticky folder that everybody may
// write (/tmp) that belongs neither to the user nor to the folder's owner, which the kernel would not
// follow either; everything that fails once the new file exists is cannot_write. A new target gets the
// permission bits a newly created file gets (0666 less the umask).
//
// While the new file exists, the signals are those of `guard`'s writing (runtime/write_guard.h; the
// programs' interrupt_safe_writes: a write beyond the file size limit fails like any other, and an
// interrupt first removes the new file). The calling thread handles them: every other thread must have
// them blocked (solver/thread/interrupts.h). One call at a time: the signal handling is the process's.
WriteOutcome write_replacing(WriteGuard& guard, const char* path, const std::function<bool(std::streambuf&)>& produce,
                             const char* keep_apart, int keep_apart_fd = -1);

// Whether files of these two statuses are one file that cannot serve two
// purposes of a run: the same device and inode, unless a character device
// such as /dev/null or a terminal, which takes and gives any number of
// streams.
bool one_file(const struct stat& a, const struct stat& b);

// Where write_replacing(path, ...) would put its new file: the target, links
// followed as write_replacing follows them, and the folder it lies in.
struct ReplacedPlace {
    bool exists = false;        // the target is there already
    struct stat target {};      // its status, when it exists
    struct stat folder {};      // the status of the folder the new file goes to
    std::string name;           // the target's name in that folder
};

// Whether write_replacing(path, ..., keep_apart, keep_apart_fd) would get as
// far as writing: every reason it gives cannot_open is checked here, as far
// as it can be without making anything (the folder must be a folder the
// user may make a file in), and *place says where it would write. Nothing
// is opened or made; the check at the time of writing still stands.
bool may_write_replacing(const char* path, const char* keep_apart, int keep_apart_fd, ReplacedPlace* place);

// The steps of write_replacing for a writer that fills the new file its own
// way, such as several processes each at its own offsets. The constructor
// finds and checks the target and makes the new file beside it, as
// write_replacing does: made() false is cannot_open. Then set_bits() (the
// permission bits of the file replaced, before anything is written), the
// writing through fd() or new_path(), and commit(), which syncs, closes and
// renames the new file over the target; a failure of either is
// cannot_write. The new file is removed when the object goes unless it has
// taken the target's place. While the object lives the signals are those
// of the guard's writing, as for write_replacing.
class Replacement {
public:
    Replacement(WriteGuard& guard, const char* path, const char* keep_apart, int keep_apart_fd = -1);
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    bool made() const;
    const char* new_path() const;
    int fd() const;
    bool set_bits();
    bool commit();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// As write_replacing, except where path names an existing file that is not
// a regular file or a folder (a FIFO, a device such as /dev/null, a
// terminal): that one is opened as it is, without creating or truncating
// anything, and written directly, every write and the close checked; a
// FIFO waits for its reader. Such a file is refused (cannot_open) when it is
// the input, by one_file. The command line's output.
WriteOutcome write_output(WriteGuard& guard, const char* path, const std::function<bool(std::streambuf&)>& produce,
                          const char* keep_apart, int keep_apart_fd = -1);

#endif
