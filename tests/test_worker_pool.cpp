// The pool's lane: tasks run one at a time, in the order posted, whoever
// runs them, and a wait for a ticket returns only once that task has run.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "worker_pool.h"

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

} // namespace
