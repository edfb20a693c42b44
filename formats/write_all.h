// Whole writes and syncs through a file descriptor: a signal that interrupts
// a call (EINTR) makes it be called again, a short write is followed by the
// rest, and a write that takes nothing is a failure, since it would never end.
#ifndef KORVANE_WRITE_ALL_H
#define KORVANE_WRITE_ALL_H

#include <cerrno>
#include <cstddef>

#include <sys/types.h>
#include <unistd.h>

namespace write_whole {

// The loop of both writes: write_some(from, size, done) writes from the
// first of the `size` bytes left, `done` of them written before it.
template <typename WriteSome>
bool all_of(const void* data, std::size_t size, WriteSome write_some)
{
    const char* from = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t wrote = write_some(from + done, size - done, done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

} // namespace write_whole

// Writes all `size` bytes at the file's offset; false at the first failure.
inline bool write_all(int fd, const void* data, std::size_t size)
{
    return write_whole::all_of(data, size, [fd](const char* from, std::size_t left, std::size_t) {
        return ::write(fd, from, left);
    });
}

// Writes all `size` bytes at `offset` in the file, leaving the file's own
// offset alone; false at the first failure.
inline bool write_all_at(int fd, const void* data, std::size_t size, off_t offset)
{
    return write_whole::all_of(data, size, [fd, offset](const char* from, std::size_t left, std::size_t done) {
        return ::pwrite(fd, from, left, offset + static_cast<off_t>(done));
    });
}

// fsync, called again when a signal interrupts it; whether it succeeded.
inline bool sync_to_disk(int fd)
{
    int synced = 0;
    while ((synced = ::fsync(fd)) != 0 && errno == EINTR) {
    }
    return synced == 0;
}

#endif
