// The child process that serves OpenBLAS to a benchmark (openblas_process.h):
// started with OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE removed from its
// environment, or with the environment as it is, and asked over pipes.
// Shared by bench_peers and bench_orthogonal.
#ifndef KORVANE_BENCH_OPENBLAS_CHILD_H
#define KORVANE_BENCH_OPENBLAS_CHILD_H

#include <cstdint>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "openblas_process.h"

extern char** environ;

namespace bench {

// OpenBLAS in a child process (openblas_process.h), with OPENBLAS_CORETYPE
// and OPENBLAS_L2_SIZE removed from its environment (own_kernels) or the
// environment as it is. One child for each solver; it ends with it.
class OpenblasProcess {
public:
    explicit OpenblasProcess(bool own_kernels)
    {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const bool forcing = entry.rfind("OPENBLAS_CORETYPE=", 0) == 0 ||
                                 entry.rfind("OPENBLAS_L2_SIZE=", 0) == 0;
            if (!(own_kernels && forcing)) {
                env.push_back(entry);
            }
        }
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        int to_child[2], from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0) {
            about_ = "not started: no pipe";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, to_child[1]);
        posix_spawn_file_actions_addclose(&actions, from_child[0]);
        const std::string path = program_path();
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        const int spawned = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(to_child[0]);
        close(from_child[1]);
        to_ = to_child[1];
        from_ = from_child[0];
        if (spawned != 0) {
            about_ = "not started: " + path;
            pid_ = -1;
            return;
        }
        running_ = true;
        uint32_t length = 0;
        if (!get(&length, sizeof length) || length > 4096) {
            about_ = "not started: " + path;
            return;
        }
        about_.resize(length);
        if (!get(about_.data(), length)) {
            about_ = "not started: " + path;
        }
        running_ = running_ && about_.rfind("not loaded", 0) != 0;
    }
    ~OpenblasProcess()
    {
        close(to_);
        close(from_);
        if (pid_ > 0) {
            waitpid(pid_, nullptr, 0);
        }
    }
    OpenblasProcess(const OpenblasProcess&) = delete;
    OpenblasProcess& operator=(const OpenblasProcess&) = delete;

    bool running() const { return running_; }
    const std::string& about() const { return about_; }

    // A request, then its answer's ok; data follows the request when given.
    bool ask(const bench::Request& r, const void* data = nullptr, size_t size = 0)
    {
        int32_t ok = 0;
        return running_ && put(&r, sizeof r) && (data == nullptr || put(data, size)) &&
               get(&ok, sizeof ok) && ok == 1;
    }
    bool get(void* data, size_t size)
    {
        return running_ = running_ && bench::read_all(from_, data, size);
    }

private:
    bool put(const void* data, size_t size)
    {
        return running_ = running_ && bench::write_all(to_, data, size);
    }
    // Beside this program.
    static std::string program_path()
    {
        std::string self(4096, '\0');
        const ssize_t len = readlink("/proc/self/exe", self.data(), self.size() - 1);
        self.resize(len > 0 ? static_cast<size_t>(len) : 0);
        return self.substr(0, self.rfind('/') + 1) + "bench_openblas_process";
    }

    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    bool running_ = false;
    std::string about_;
};

} // namespace bench

#endif
