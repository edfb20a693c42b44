// WorkerPool: the threads of one solve.
//
// solve_eigen makes one pool and hands it to the stages; no stage starts a
// thread of its own. The calling thread is one member of the pool; the
// others are started once, wait between jobs (spinning briefly, then asleep)
// and are joined when the pool goes. A job is a function of a part index,
// cut into parts by the stage; every member, the caller included, takes the
// next part nobody has taken until none is left, and run() returns when all
// parts are done, so what one part wrote is seen by every part of the next
// job. A member that the system has not scheduled in time leaves its share
// to the others instead of holding the job up; only a job whose parts wait
// for one another (run_at_once) needs every part under way at once.
//
// Beside the jobs, the pool has two lanes: tasks the caller posts and goes on
// without waiting for. A lane's tasks run one at a time, in the order posted,
// on whichever member is free (the caller too, when it waits for them), so a
// stage can hand the work outside what it is busy with to another core; the
// two lanes are independent of each other, and a free member takes the first
// lane's tasks before the second's. A stage posts only tasks that touch
// nothing it touches itself until it has waited for their ticket. With no
// member but the caller a task runs at once.
//
// The bits: the stages give a part whole elements (rows, columns, vectors)
// to update, never a share of a sum, so every element takes the same
// operations in the same order whoever takes its part, and however many
// parts there are.
#ifndef KORVANE_WORKER_POOL_H
#define KORVANE_WORKER_POOL_H

#include <algorithm>
#include <atomic>
#include <cassert>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>
#include <vector>

#include "tuning.h"

namespace korvane {

class WorkerPool {
public:
    // threads members, the caller among them: threads <= 1 starts none. When
    // the system refuses a thread, the pool keeps the members it has. A job
    // is cut into one part per min_flops of its work, at most one per member
    // (the tests take 0, which cuts every job). The members have SIGHUP,
    // SIGINT, SIGQUIT and SIGTERM blocked from their start: those go to the
    // caller's threads.
    explicit WorkerPool(int threads, double min_flops = tuning::min_part_flops);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int size() const { return static_cast<int>(workers_.size()) + 1; }

    // How many parts a job of the given flops is worth: 1 when threads do
    // not pay for it.
    int parts_for(double flops) const
    {
        if (flops >= min_flops_ * size())
            return size();
        return std::max(1, static_cast<int>(flops / min_flops_));
    }

    // f(part) for part = 0..parts-1, each once, on whichever members take
    // them; back when every part is done. One part runs on the caller alone.
    template <typename F>
    void run(int parts, const F& f)
    {
        if (parts <= 1 || size() == 1) {
            for (int p = 0; p < parts; ++p)
                f(p);
            return;
        }
        // A ticket counts up to ticket_parts; beyond, each takes several.
        const int per = (parts + ticket_parts - 1) / ticket_parts;
        if (per > 1) {
            const auto several = [&](int q) {
                for (int p = q * per; p < std::min(parts, (q + 1) * per); ++p)
                    f(p);
            };
            run_job(&call<decltype(several)>, &several, (parts + per - 1) / per);
            return;
        }
        run_job(&call<F>, &f, parts);
    }

    // f(part) for part = 0..parts-1, parts at most size(), for parts that
    // wait for one another: every part is under way at once, so a part may
    // wait for any other that does not wait for it in turn. A member keeps
    // the part it took until the part is done, so one the system has not
    // scheduled holds the job up rather than leave its share to the others.
    // One part runs on the caller alone.
    template <typename F>
    void run_at_once(int parts, const F& f)
    {
        assert(parts <= size());
        if (parts <= 1) {
            if (parts == 1)
                f(0);
            return;
        }
        run_job(&call<F>, &f, parts);
    }

    // Items first..last cut into parts contiguous ranges of nearly equal
    // size, each starting a multiple of align items after first (whole
    // cache lines or tiles, so that no two parts share one): part p is
    // part_start(.., p, ..) .. part_start(.., p+1, ..) - 1, and may be empty.
    static int part_start(int first, int last, int part, int parts, int align = 1)
    {
        if (part >= parts)
            return last + 1;
        const long long count = static_cast<long long>(last) - first + 1;
        const long long start = count * part / parts / align * align;
        return first + static_cast<int>(std::min(start, count));
    }

    // f(lo, hi) over contiguous ranges of first..last (aligned as above), as
    // many as the work (flops for the whole range) pays for; f(first, last)
    // alone otherwise. Empty ranges are not called.
    template <typename F>
    void split(int first, int last, double flops, const F& f, int align = 1)
    {
        if (last < first)
            return;
        const int parts = std::min(parts_for(flops), last - first + 1);
        run(parts, [&](int p) {
            const int lo = part_start(first, last, p, parts, align);
            const int hi = part_start(first, last, p + 1, parts, align) - 1;
            if (lo <= hi)
                f(lo, hi);
        });
    }

    // The lanes: 0 is taken before 1 by a member looking for work.
    enum LaneName { first_lane = 0, second_lane = 1 };

    // Post f() to a lane; returns its ticket there. f is copied, so it must
    // be a small trivially copyable function object (pointers and numbers).
    template <typename F>
    std::uint64_t post(const F& f, int lane = first_lane)
    {
        static_assert(std::is_trivially_copyable<F>::value && sizeof(F) <= lane_bytes &&
                          alignof(F) <= alignof(std::max_align_t),
                      "a lane task holds a few pointers and numbers");
        if (workers_.empty()) {
            f();
            return 0;
        }
        Lane& q = lanes_[lane];
        const std::uint64_t posted = q.posted.load(std::memory_order_relaxed);
        wait_for_slot(q, posted);
        LaneSlot& slot = q.slots[posted % lane_slots];
        slot.task = &lane_call<F>;
        ::new (static_cast<void*>(slot.data)) F(f);
        publish_task(q, posted + 1);
        return posted + 1;
    }

    // Back when every task of the lane up to the one with this ticket has
    // run; 0 returns at once. The caller runs the lane's tasks meanwhile.
    void lane_wait(std::uint64_t ticket, int lane = first_lane);
    // Back when every task posted to the lane has run.
    void drain(int lane) { lane_wait(lanes_[lane].posted.load(std::memory_order_relaxed), lane); }
    // Back when every task posted to either lane has run.
    void drain()
    {
        drain(first_lane);
        drain(second_lane);
    }

    // The pause of a thread that polls a flag, poll counting its polls:
    // every tuning::polls_per_yield polls it offers its core to others.
    static void relax(int poll)
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        if (poll % tuning::polls_per_yield == tuning::polls_per_yield - 1)
            std::this_thread::yield();
    }

private:
    using Job = void (*)(const void* context, int part);
    using Task = void (*)(const void* data);
    static constexpr int lane_count = 2;
    static constexpr int lane_slots = tuning::lane_slots;
    static constexpr std::size_t lane_bytes = 64;
    struct LaneSlot {
        Task task;
        alignas(std::max_align_t) unsigned char data[lane_bytes];
    };
    // Tasks posted, claimed and run: a task is claimed only when the one
    // before it has run, so a lane's tasks never overlap.
    struct Lane {
        LaneSlot slots[lane_slots];
        std::atomic<std::uint64_t> posted{0};
        std::atomic<std::uint64_t> taken{0};
        std::atomic<std::uint64_t> done{0};
    };

    template <typename F>
    static void lane_call(const void* data)
    {
        (*std::launder(static_cast<const F*>(data)))();
    }

    void wait_for_slot(Lane& q, std::uint64_t posted);
    void publish_task(Lane& q, std::uint64_t posted);
    static bool lane_ready(const Lane& q, std::uint64_t taken);
    static bool lane_ready(const Lane& q);
    bool any_lane_ready() const;
    bool run_lane_task(Lane& q);
    // The parts one ticket counts: its field of 16 bits.
    static constexpr int ticket_parts = 0xffff;

    template <typename F>
    static void call(const void* context, int part)
    {
        (*static_cast<const F*>(context))(part);
    }

    void run_job(Job job, const void* context, int parts);
    void take_parts(std::uint64_t ticket);
    void work();

    double min_flops_;
    std::vector<std::thread> workers_;
    // The job of the current generation, written before its ticket is
    // published and read by a member before it claims a part of it.
    std::atomic<Job> job_{nullptr};
    std::atomic<const void*> context_{nullptr};
    // The generation in the high half, the number of parts and the next part
    // to take in the low.
    std::atomic<std::uint64_t> ticket_{0};
    std::atomic<int> done_{0};
    std::atomic<int> sleeping_{0};
    std::atomic<bool> caller_sleeping_{false};
    std::atomic<bool> stop_{false};
    Lane lanes_[lane_count];
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
};

} // namespace korvane

#endif
