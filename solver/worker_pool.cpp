// WorkerPool: start, hand out and wait for the jobs of one solve.
//
// A member waiting for a job, and the caller waiting for the members, spin
// for a short while first: the jobs of a stage follow each other within
// microseconds, and a sleep and a wake-up would cost more than most of
// them. Past that they sleep, so a pool between stages, or on a machine with
// fewer free cores than members, takes no processor time.
#include "worker_pool.h"

#include <new>
#include <system_error>

namespace korvane {

namespace {

// Polls of a flag before a waiting thread goes to sleep: some tens of
// microseconds.
const int spin_polls = 1 << 14;

inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

WorkerPool::WorkerPool(int threads, double min_flops) : min_flops_(min_flops)
{
    const int others = std::max(0, threads - 1);
    workers_.reserve(static_cast<size_t>(others));
    for (int member = 1; member <= others; ++member) {
        try {
            workers_.emplace_back(&WorkerPool::work, this, member);
        } catch (const std::system_error&) {
            break;
        } catch (const std::bad_alloc&) {
            break;
        }
    }
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_.store(true);
    }
    wake_.notify_all();
    for (std::thread& t : workers_)
        t.join();
}

void WorkerPool::run_job(Job job, const void* context, int members)
{
    job_ = job;
    context_ = context;
    members_ = members;
    unfinished_.store(size() - 1);
    generation_.fetch_add(1);
    // A member that found no new generation before it went to sleep counted
    // itself first, so it is either seen here or sees the new generation.
    if (sleeping_.load() > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        wake_.notify_all();
    }
    job(context, 0);
    for (int i = 0; i < spin_polls && unfinished_.load(std::memory_order_acquire) != 0; ++i)
        relax();
    if (unfinished_.load(std::memory_order_acquire) != 0) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return unfinished_.load(std::memory_order_acquire) == 0; });
    }
}

void WorkerPool::work(int member)
{
    unsigned seen = 0;
    for (;;) {
        unsigned now = generation_.load(std::memory_order_acquire);
        for (int i = 0; i < spin_polls && now == seen && !stop_.load(std::memory_order_relaxed);
             ++i) {
            relax();
            now = generation_.load(std::memory_order_acquire);
        }
        if (now == seen) {
            std::unique_lock<std::mutex> lock(mutex_);
            sleeping_.fetch_add(1);
            wake_.wait(lock, [&] { return generation_.load() != seen || stop_.load(); });
            sleeping_.fetch_sub(1);
            now = generation_.load();
        }
        if (now == seen)
            return;  // stopped
        seen = now;
        if (member < members_)
            job_(context_, member);
        // The last member to finish wakes the caller, should it sleep.
        if (unfinished_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_one();
        }
    }
}

} // namespace korvane
