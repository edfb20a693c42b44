// write_replacing: a new file beside the target, written and checked, then
// renamed over it.
#include "replace_file.h"

#include "write_all.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool one_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && !S_ISCHR(a.st_mode);
}

namespace {

// ---- The file to replace

struct Target {
    std::string path; // symlinks followed
    bool exists = false;
    struct stat status {};
};

// The folder part of a path, with its slash ("" for a bare name), and the
// name after it.
std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string name_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether the link `link_path`, of status `link`, may be followed as the
// kernel follows links in a sticky folder that everybody may write (/tmp):
// only when it belongs to the caller or to the folder's owner. Anyone may
// make a link there, and the target is resolved here rather than by the
// kernel, so without this another user's link would lead the caller's
// results onto any file the caller may write.
bool may_follow(const std::string& link_path, const struct stat& link)
{
    const std::string folder = folder_of(link_path);
    struct stat holder {};
    if (stat(folder.empty() ? "." : folder.c_str(), &holder) != 0) {
        return false;
    }
    const bool shared = (holder.st_mode & S_ISVTX) != 0 && (holder.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == geteuid() || link.st_uid == holder.st_uid;
}

// Follows path through symlinks to the file it finally names, which need
// not exist yet. False when there is no such name: a loop of links, a folder
// on the way that cannot be searched, a path that ends in a slash; and when
// a link on the way is one the kernel would not follow (may_follow).
bool find_target(const char* path, Target* target)
{
    std::string current = path;
    // As many links as the system itself follows in one path.
    for (int links = 0; links <= 40; ++links) {
        if (name_of(current).empty()) {
            return false;
        }
        struct stat status {};
        if (lstat(current.c_str(), &status) != 0) {
            if (errno != ENOENT) {
                return false;
            }
            target->path = current;
            return true;
        }
        if (!S_ISLNK(status.st_mode)) {
            target->path = current;
            target->exists = true;
            target->status = status;
            return true;
        }
        if (!may_follow(current, status)) {
            return false;
        }
        std::string link(static_cast<std::size_t>(status.st_size) + 1, '\0');
        const ssize_t size = readlink(current.c_str(), link.data(), link.size());
        // A link longer than lstat said has changed in between: no answer.
        if (size <= 0 || static_cast<std::size_t>(size) >= link.size()) {
            return false;
        }
        link.resize(static_cast<std::size_t>(size));
        // A relative link is relative to the folder that holds it.
        current = link[0] == '/' ? link : folder_of(current) + link;
    }
    return false;
}

// Whether the file of `status` is the input, named or open.
bool is_the_input(const struct stat& status, const char* keep_apart, int keep_apart_fd)
{
    struct stat apart {};
    return (keep_apart != nullptr && stat(keep_apart, &apart) == 0 && one_file(apart, status)) ||
           (keep_apart_fd >= 0 && fstat(keep_apart_fd, &apart) == 0 && one_file(apart, status));
}

// Whether the target may be replaced at all: what opening it for writing
// would have refused is refused here too, without opening it; and the
// input, named or open, is never the file replaced.
bool may_replace(const Target& target, const char* keep_apart, int keep_apart_fd)
{
    if (!target.exists) {
        return true;
    }
    // Opening a FIFO would wait for a reader, a device would take the data.
    if (!S_ISREG(target.status.st_mode)) {
        return false;
    }
    if (faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0) {
        return false;
    }
    return !is_the_input(target.status, keep_apart, keep_apart_fd);
}

// ---- The new file

// The new file's name without its random suffix, or "" when the name with
// the suffix would not fit within the longest name a folder entry may have.
std::string new_file_prefix(const Target& target)
{
    const std::string prefix = folder_of(target.path) + name_of(target.path).substr(0, 200) + ".tmp-";
    return prefix.size() + 7 > pending_file_capacity ? std::string() : prefix;
}

// Six characters that no other call is likely to choose at the same time.
std::string random_suffix()
{
    static std::uint64_t calls = 0;
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t x = (static_cast<std::uint64_t>(getpid()) << 32) ^ static_cast<std::uint64_t>(now.tv_nsec) ^
                      (static_cast<std::uint64_t>(now.tv_sec) << 20) ^ (++calls * 0x9E3779B97F4A7C15u);
    // splitmix64's finaliser spreads every input bit over the result.
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    x ^= x >> 31;
    const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string suffix;
    for (int i = 0; i < 6; ++i, x /= 62) {
        suffix += digits[x % 62];
    }
    return suffix;
}

// Takes what it is given to a file descriptor a block at a time; after the
// first failed write it takes nothing more.
class FileSink : public std::streambuf {
public:
    explicit FileSink(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }
    bool failed() const { return failed_; }

protected:
    int_type overflow(int_type c) override
    {
        if (!drain()) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char* text, std::streamsize size) override
    {
        if (size <= epptr() - pptr()) {
            std::memcpy(pptr(), text, static_cast<std::size_t>(size));
            pbump(static_cast<int>(size));
            return size;
        }
        if (!drain()) {
            return 0;
        }
        if (size < epptr() - pptr()) {
            return xsputn(text, size);
        }
        return write_all(text, static_cast<std::size_t>(size)) ? size : 0;
    }

    int sync() override { return drain() ? 0 : -1; }

private:
    bool drain()
    {
        const bool ok = write_all(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        setp(buffer_, buffer_ + sizeof buffer_);
        return ok;
    }

    bool write_all(const char* text, std::size_t size)
    {
        failed_ = failed_ || !::write_all(fd_, text, size);
        return !failed_;
    }

    int fd_;
    bool failed_ = false;
    char buffer_[1 << 16];
};

// The new file beside the target, made with O_EXCL so that it is nobody
// else's. It is removed when the object goes unless it has taken the
// target's place.
class NewFile {
public:
    NewFile(const Target& target, WriteGuard& guard) : guard_(guard)
    {
        const std::string prefix = new_file_prefix(target);
        if (prefix.empty()) {
            return;
        }
        // A replaced file's bits are set once it is made; a new one gets
        // those of any new file.
        const mode_t mode = target.exists ? S_IRUSR | S_IWUSR : 0666;
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            const std::string name = prefix + random_suffix();
            fd_ = guard_.make_pending(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd_ < 0 && errno != EEXIST) {
                break;
            }
        }
    }

    ~NewFile()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
        guard_.remove_pending();
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    bool made() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // The permission bits of the file it replaces, before anything is
    // written.
    bool set_bits(const Target& target)
    {
        // Without the set-user-ID and set-group-ID bits, as a plain copy:
        // the new file is the caller's, and would run as the caller.
        const mode_t bits = target.status.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID);
        return !target.exists || fchmod(fd_, bits) == 0;
    }

    // The contents written, on their way to the disk, every step checked.
    bool sync_and_close()
    {
        const bool synced = sync_to_disk(fd_);
        const int closed = close(fd_);
        fd_ = -1;
        return synced && closed == 0;
    }

    // Renames the new file over the target. An interrupt that comes
    // meanwhile waits until it is done; the replacement is then whole.
    bool replace(const Target& target)
    {
        if (!guard_.rename_pending(target.path.c_str())) {
            return false;
        }
        // The rename itself reaches the disk with the folder; a file system
        // that cannot sync a folder has the new file all the same.
        const std::string folder = folder_of(target.path);
        const int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            fsync(dir);
            close(dir);
        }
        return true;
    }

private:
    WriteGuard& guard_;
    int fd_ = -1;
};

// Straight into a file that is no regular file: there is nothing to
// replace, only every byte to hand over.
WriteOutcome write_directly(const char* path, const std::function<bool(std::streambuf&)>& produce)
{
    const int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return WriteOutcome::cannot_open;
    }
    bool written = false;
    {
        FileSink sink(fd);
        written = produce(sink) && sink.pubsync() == 0 && !sink.failed();
    }
    return close(fd) == 0 && written ? WriteOutcome::written : WriteOutcome::cannot_write;
}

} // namespace

bool may_write_replacing(const char* path, const char* keep_apart, int keep_apart_fd, ReplacedPlace* place)
{
    Target target;
    if (path == nullptr || !find_target(path, &target) || !may_replace(target, keep_apart, keep_apart_fd) ||
        new_file_prefix(target).empty()) {
        return false;
    }
    // The new file is made in the target's folder: it must be one, and one
    // the user may make files in.
    const std::string folder = folder_of(target.path);
    const char* const holder = folder.empty() ? "." : folder.c_str();
    if (stat(holder, &place->folder) != 0 || !S_ISDIR(place->folder.st_mode) ||
        faccessat(AT_FDCWD, holder, W_OK | X_OK, AT_EACCESS) != 0) {
        return false;
    }
    place->exists = target.exists;
    place->target = target.status;
    place->name = name_of(target.path);
    return true;
}

WriteOutcome write_output(WriteGuard& guard, const char* path, const std::function<bool(std::streambuf&)>& produce,
                          const char* keep_apart, int keep_apart_fd)
{
    struct stat status {};
    if (path != nullptr && stat(path, &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        if (is_the_input(status, keep_apart, keep_apart_fd)) {
            return WriteOutcome::cannot_open;
        }
        return write_directly(path, produce);
    }
    return write_replacing(guard, path, produce, keep_apart, keep_apart_fd);
}

// The new file goes before the signals are put back.
struct Replacement::State {
    explicit State(WriteGuard& guard) : guard(guard) {}
    WriteGuard& guard;
    Target target;
    std::unique_ptr<WriteGuard::Scope> signals;
    std::unique_ptr<NewFile> file;
};

Replacement::Replacement(WriteGuard& guard, const char* path, const char* keep_apart, int keep_apart_fd)
    : state_(new State(guard))
{
    if (path == nullptr || !find_target(path, &state_->target) ||
        !may_replace(state_->target, keep_apart, keep_apart_fd)) {
        return;
    }
    state_->signals = guard.while_writing();
    state_->file = std::make_unique<NewFile>(state_->target, guard);
}

Replacement::~Replacement() = default;

bool Replacement::made() const
{
    return state_->file && state_->file->made();
}

const char* Replacement::new_path() const
{
    return state_->guard.pending();
}

int Replacement::fd() const
{
    return state_->file->fd();
}

bool Replacement::set_bits()
{
    return state_->file->set_bits(state_->target);
}

bool Replacement::commit()
{
    return state_->file->sync_and_close() && state_->file->replace(state_->target);
}

WriteOutcome write_replacing(WriteGuard& guard, const char* path, const std::function<bool(std::streambuf&)>& produce,
                             const char* keep_apart, int keep_apart_fd)
{
    Replacement file(guard, path, keep_apart, keep_apart_fd);
    if (!file.made()) {
        return WriteOutcome::cannot_open;
    }
    if (!file.set_bits()) {
        return WriteOutcome::cannot_write;
    }
    bool produced = false;
    {
        FileSink sink(file.fd());
        produced = produce(sink) && sink.pubsync() == 0 && !sink.failed();
    }
    if (!produced || !file.commit()) {
        return WriteOutcome::cannot_write;
    }
    return WriteOutcome::written;
}
