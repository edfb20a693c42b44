// WorkerPool: start, hand out and wait for the jobs of one solve.
//
// A job is published as a ticket: its generation, its number of parts and
// the next part to take, in one word. Members take parts by advancing the
// ticket, so a part is taken exactly once, by whoever comes first; a member
// that arrives after the job's parts are gone finds nothing left and waits
// for the next job. The job's function is read before a part is claimed,
// and the next job's is written only once every part of this one is done,
// so a claim that succeeds was made with the function it read.
//
// A member waiting for a job, and the caller waiting for the last parts,
// spin for a short while first: the jobs of a stage follow each other within
// microseconds, and a sleep and a wake-up would cost more than most of them.
// Past that they sleep, so a pool between stages, or on a machine whose
// cores are busy with other work, takes no processor time.
#include "thread/worker_pool.h"

#include <new>
#include <system_error>

#include "interrupts.h"

namespace korvane {

namespace {

using tuning::spin_polls;

inline std::uint32_t generation_of(std::uint64_t ticket)
{
    return static_cast<std::uint32_t>(ticket >> 32);
}

inline int parts_of(std::uint64_t ticket) { return static_cast<int>((ticket >> 16) & 0xffffu); }

inline int part_of(std::uint64_t ticket) { return static_cast<int>(ticket & 0xffffu); }

} // namespace

WorkerPool::WorkerPool(int threads, double min_flops) : min_flops_(min_flops)
{
    const int others = std::max(0, threads - 1);
    workers_.reserve(static_cast<size_t>(others));
    // The members never take an interrupt meant for the caller's threads.
    const InterruptsHeld held;
    for (int i = 0; i < others; ++i) {
        try {
            workers_.emplace_back(&WorkerPool::work, this);
        } catch (const std::system_error&) {
            break;
        } catch (const std::bad_alloc&) {
            break;
        }
    }
}

WorkerPool::~WorkerPool()
{
    drain();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_.store(true);
    }
    wake_.notify_all();
    for (std::thread& t : workers_)
        t.join();
}

void WorkerPool::run_job(Job job, const void* context, int parts)
{
    job_.store(job, std::memory_order_relaxed);
    context_.store(context, std::memory_order_relaxed);
    // No part of the last job is still running: run_job waited for them.
    done_.store(0, std::memory_order_relaxed);
    const std::uint64_t ticket =
        (static_cast<std::uint64_t>(generation_of(ticket_.load()) + 1u) << 32) |
        (static_cast<std::uint64_t>(parts) << 16);
    ticket_.store(ticket);
    // A member that found no new job before it went to sleep counted itself
    // first, so it is either seen here or sees the new ticket.
    if (sleeping_.load() > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        wake_.notify_all();
    }
    take_parts(ticket);
    for (int i = 0; i < spin_polls && done_.load(std::memory_order_acquire) != parts; ++i)
        relax(i);
    if (done_.load(std::memory_order_acquire) != parts) {
        std::unique_lock<std::mutex> lock(mutex_);
        caller_sleeping_.store(true);
        finished_.wait(lock, [&] { return done_.load() == parts; });
        caller_sleeping_.store(false);
    }
}

void WorkerPool::take_parts(std::uint64_t ticket)
{
    const std::uint32_t generation = generation_of(ticket);
    const int parts = parts_of(ticket);
    const Job job = job_.load(std::memory_order_relaxed);
    const void* context = context_.load(std::memory_order_relaxed);
    while (generation_of(ticket) == generation && part_of(ticket) < parts) {
        if (!ticket_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acq_rel,
                                           std::memory_order_acquire))
            continue;
        job(context, part_of(ticket));
        // The last part done wakes the caller, should it sleep.
        if (done_.fetch_add(1) + 1 == parts && caller_sleeping_.load()) {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_.notify_one();
        }
        ticket = ticket_.load(std::memory_order_acquire);
    }
}

// The lane's next task can be claimed: posted, and the one before it run.
bool WorkerPool::lane_ready(const Lane& q, std::uint64_t taken)
{
    return taken != q.posted.load() && q.done.load() == taken;
}

bool WorkerPool::lane_ready(const Lane& q) { return lane_ready(q, q.taken.load()); }

bool WorkerPool::any_lane_ready() const
{
    for (const Lane& q : lanes_)
        if (lane_ready(q))
            return true;
    return false;
}

// Claim and run the lane's next task, when it can be claimed; returns whether
// this member ran one.
bool WorkerPool::run_lane_task(Lane& q)
{
    std::uint64_t taken = q.taken.load();
    if (!lane_ready(q, taken))
        return false;
    if (!q.taken.compare_exchange_strong(taken, taken + 1))
        return false;
    const LaneSlot& slot = q.slots[taken % lane_slots];
    slot.task(slot.data);
    q.done.store(taken + 1);
    // The next task, if any, is ready now: a sleeping member takes it; and
    // the caller may be waiting for this one.
    if ((taken + 1 != q.posted.load() && sleeping_.load() > 0) || caller_sleeping_.load()) {
        std::lock_guard<std::mutex> lock(mutex_);
        wake_.notify_all();
        finished_.notify_all();
    }
    return true;
}

void WorkerPool::wait_for_slot(Lane& q, std::uint64_t posted)
{
    for (int i = 0; posted - q.done.load() >= lane_slots; ++i)
        if (!run_lane_task(q))
            relax(i);
}

void WorkerPool::publish_task(Lane& q, std::uint64_t posted)
{
    q.posted.store(posted);
    if (sleeping_.load() > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        wake_.notify_all();
    }
}

void WorkerPool::lane_wait(std::uint64_t ticket, int lane)
{
    Lane& q = lanes_[lane];
    // Run what is ready rather than wait for a member to come to it.
    for (int i = 0; q.done.load() < ticket; ++i) {
        if (run_lane_task(q))
            continue;
        if (i < spin_polls) {
            relax(i);
            continue;
        }
        // A member runs the task under way and takes the next one itself.
        std::unique_lock<std::mutex> lock(mutex_);
        caller_sleeping_.store(true);
        finished_.wait(lock, [&] { return q.done.load() >= ticket || lane_ready(q); });
        caller_sleeping_.store(false);
        i = 0;
    }
}

void WorkerPool::work()
{
    std::uint32_t seen = 0;
    for (;;) {
        // The lane first: the caller goes on without it, and the parts of a
        // job are taken by whoever is free.
        if (run_lane_task(lanes_[first_lane]) || run_lane_task(lanes_[second_lane]))
            continue;
        std::uint64_t ticket = ticket_.load(std::memory_order_acquire);
        for (int i = 0; i < spin_polls && generation_of(ticket) == seen && !any_lane_ready() &&
                        !stop_.load(std::memory_order_relaxed);
             ++i) {
            relax(i);
            ticket = ticket_.load(std::memory_order_acquire);
        }
        if (generation_of(ticket) == seen && !any_lane_ready()) {
            std::unique_lock<std::mutex> lock(mutex_);
            sleeping_.fetch_add(1);
            wake_.wait(lock, [&] {
                return generation_of(ticket_.load()) != seen || any_lane_ready() || stop_.load();
            });
            sleeping_.fetch_sub(1);
            ticket = ticket_.load(std::memory_order_acquire);
        }
        if (generation_of(ticket) == seen) {
            if (stop_.load() && !any_lane_ready())
                return;
            continue;  // a lane task, or nothing after all
        }
        seen = generation_of(ticket);
        take_parts(ticket);
    }
}

} // namespace korvane
