// WorkerPool: the threads of one solve.
//
// solve_eigen makes one pool and hands it to the stages; no stage starts a
// thread of its own. The calling thread is member 0 of the pool; the others
// are started once, wait between jobs (spinning briefly, then asleep) and are
// joined when the pool goes. A job is a function that every member runs once
// with its own index; run() returns when all of them have finished, so what
// one member wrote is seen by every member in the next job.
//
// The bits: the stages give a member whole elements (rows, columns, vectors)
// to update, never a part of a sum, so every element takes the same
// operations in the same order whatever the number of members.
#ifndef KORVANE_WORKER_POOL_H
#define KORVANE_WORKER_POOL_H

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace korvane {

class WorkerPool {
public:
    // Below this many flops a job costs more in waking and waiting than a
    // member gains.
    static constexpr double default_min_flops = 4.0e4;

    // threads members, the caller among them: threads <= 1 starts none. When
    // the system refuses a thread, the pool keeps the members it has. A job
    // takes one member per min_flops of its work (the tests take 0, which
    // shares out every job).
    explicit WorkerPool(int threads, double min_flops = default_min_flops);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int size() const { return static_cast<int>(workers_.size()) + 1; }

    // How many members a job of the given flops should use: 1 when threads
    // do not pay for it.
    int members_for(double flops) const
    {
        if (flops >= min_flops_ * size())
            return size();
        return std::max(1, static_cast<int>(flops / min_flops_));
    }

    // f(member) for member = 0..members-1 (at most size()), member 0 on the
    // calling thread, and back when every one has returned. One member runs
    // f directly.
    template <typename F>
    void run(int members, const F& f)
    {
        members = std::min(members, size());
        if (members <= 1) {
            f(0);
            return;
        }
        run_job(&call<F>, &f, members);
    }

    // Items first..last cut into members contiguous parts of nearly equal
    // size, each starting a multiple of align items after first (align
    // whole cache lines or tiles, so that members share none): part p is
    // part_start(.., p, ..) .. part_start(.., p+1, ..) - 1, and may be empty.
    static int part_start(int first, int last, int part, int members, int align = 1)
    {
        if (part >= members)
            return last + 1;
        const long long count = static_cast<long long>(last) - first + 1;
        const long long start = count * part / members / align * align;
        return first + static_cast<int>(std::min(start, count));
    }

    // f(lo, hi) over contiguous parts of first..last (aligned as above), as
    // many as the work (flops for the whole range) pays for; f(first, last)
    // alone otherwise. Empty parts are not called.
    template <typename F>
    void split(int first, int last, double flops, const F& f, int align = 1)
    {
        if (last < first)
            return;
        const int members = std::min(members_for(flops), last - first + 1);
        run(members, [&](int p) {
            const int lo = part_start(first, last, p, members, align);
            const int hi = part_start(first, last, p + 1, members, align) - 1;
            if (lo <= hi)
                f(lo, hi);
        });
    }

private:
    using Job = void (*)(const void* context, int member);

    template <typename F>
    static void call(const void* context, int member)
    {
        (*static_cast<const F*>(context))(member);
    }

    void run_job(Job job, const void* context, int members);
    void work(int member);

    double min_flops_;
    std::vector<std::thread> workers_;
    // The job of the current generation; written before generation_ moves.
    Job job_ = nullptr;
    const void* context_ = nullptr;
    int members_ = 0;
    std::atomic<unsigned> generation_{0};
    std::atomic<int> unfinished_{0};
    std::atomic<int> sleeping_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
};

} // namespace korvane

#endif
