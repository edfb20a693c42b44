// The pool's lane: tasks run one at a time, in the order posted, whoever
// runs them, and a wait for a ticket returns only once that task has run.
// A job run at once has every part under way together.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "thread/worker_pool.h"

namespace {

struct Append {
    std::vector<int>* log;
    int value;
    void operator()() const { log->push_back(value); }
};

class Lane : public ::testing::TestWithParam<int> {};

// Far more tasks than the lane has slots, with jobs of the pool in between
// (its members take parts and lane tasks alike), on 1, 2 and 3 members: the
// log is written by whichever member runs a task, without a lock, so tasks
// that overlapped or ran out of order would show (and ThreadSanitizer would
// report them).
TEST_P(Lane, RunsItsTasksInOrderOneAtATime)
{
    std::vector<int> log;
    {
        korvane::WorkerPool pool(GetParam(), 0.0);
        std::atomic<long> parts_sum{0};
        for (int i = 0; i < 2000; ++i) {
            const std::uint64_t ticket = pool.post(Append{&log, i});
            if (i % 7 == 0)
                pool.run(3, [&](int p) { parts_sum += p; });
            if (i % 101 == 0) {
                pool.lane_wait(ticket);
                ASSERT_EQ(log.size(), static_cast<size_t>(i + 1));
                EXPECT_EQ(log.back(), i);
            }
        }
        pool.drain();
        EXPECT_EQ(log.size(), 2000u);
        EXPECT_EQ(parts_sum.load(), 3L * ((2000 + 6) / 7));
        pool.post(Append{&log, 2000});
    }
    // The pool runs what is still posted before it goes.
    ASSERT_EQ(log.size(), 2001u);
    for (int i = 0; i <= 2000; ++i)
        ASSERT_EQ(log[i], i);
}

INSTANTIATE_TEST_SUITE_P(Members, Lane, ::testing::Values(1, 2, 3));

class AtOnce : public ::testing::TestWithParam<int> {};

// Parts that wait for one another: each part arrives, then waits until
// every part has arrived. The job ends only if all its parts are under way
// at the same time, as the back-substitution's wavefront needs; one part
// per member, many jobs in a row, so that a member still finishing the last
// job or asleep would show as a hang.
TEST_P(AtOnce, EveryPartIsUnderWayAtOnce)
{
    korvane::WorkerPool pool(GetParam(), 0.0);
    const int parts = pool.size();
    ASSERT_EQ(parts, GetParam());
    for (int job = 0; job < 200; ++job) {
        std::atomic<int> arrived{0};
        std::atomic<int> finished{0};
        pool.run_at_once(parts, [&](int) {
            arrived.fetch_add(1);
            for (int poll = 0; arrived.load() < parts; ++poll)
                korvane::WorkerPool::relax(poll);
            finished.fetch_add(1);
        });
        ASSERT_EQ(finished.load(), parts);
    }
}

INSTANTIATE_TEST_SUITE_P(Members, AtOnce, ::testing::Values(1, 2, 3));

} // namespace
