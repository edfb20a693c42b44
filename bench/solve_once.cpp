// korvane_solve_once N [progress] [THREADS]: one solve with eigenvectors of
// the benchmark matrix of order N on THREADS threads (default 1), for
// profilers (callgrind counts every instruction of a run, so one run is
// enough). With `progress` the solve keeps its progress record and a thread
// of its own reads it four times a second and writes what it reads, as the
// command line's progress line does on a terminal (here to /dev/null, from
// the start). Prints ierr, the wall time of the solve and the processor
// time of the whole process in it, the reader's thread included.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "korvane_progress.h"
#include "korvane_solver.h"

using namespace korvane;

namespace {

// The progress record of a solve, read and written to fd every 250 ms by a
// thread of its own until stop(): what the command line's progress line
// costs a solve.
class ProgressReader {
public:
    explicit ProgressReader(int fd) : fd_(fd), thread_(&ProgressReader::read_until_stopped, this) {}
    ~ProgressReader() { stop(); }
    Progress* progress() { return &progress_; }

    void stop()
    {
        if (!thread_.joinable())
            return;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

private:
    void read_until_stopped()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        do {
            const std::string line = "\rstage " +
                                     std::to_string(static_cast<int>(progress_.stage.load(std::memory_order_relaxed))) +
                                     ", " + std::to_string(progress_.found.load(std::memory_order_relaxed)) + " found";
            if (::write(fd_, line.data(), line.size()) < 0)
                return;
        } while (!wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stopping_; }));
    }

    const int fd_;
    Progress progress_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 200;
    bool with_progress = false;
    int threads = 1;
    bool usage = n < 2;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "progress") == 0)
            with_progress = true;
        else if ((threads = std::atoi(argv[i])) < 1)
            usage = true;
    }
    if (usage) {
        std::fprintf(stderr, "usage: korvane_solve_once N [progress] [THREADS] (N at least 2)\n");
        return 1;
    }
    bench::RowMatrix A(n), B(n);
    bench::fill_random(A, bench::seed_for(n));
    std::vector<double> scale(n), wr(n), wi(n);
    std::vector<int> pivots(n);
    int ierr = 0;

    const int sink = open("/dev/null", O_WRONLY);
    std::unique_ptr<ProgressReader> reader;
    SolveSettings settings;
    settings.threads = threads;
    if (with_progress) {
        reader = std::make_unique<ProgressReader>(sink);
        settings.progress = reader->progress();
    }
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu_start = std::clock();
    solve_eigen(n, A.get(), B.get(), scale.data(), pivots.data(), wr.data(), wi.data(), true, &ierr, settings);
    if (reader) {
        reader->stop();
    }
    const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    std::printf("n = %d, threads = %d, ierr = %d, %s, wall %.3f s, cpu %.3f s\n", n, threads, ierr,
                with_progress ? "with progress" : "without progress", wall.count(), cpu);
    return 0;
}
