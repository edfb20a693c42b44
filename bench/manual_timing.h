// How the benchmarks time a call: each iteration lays out the call's inputs
// again before the clocks start and times only the call.
//
// The time handed to Google Benchmark is the CPU time of the calling thread.
// The machine is shared, and on a busy one the wall time of a call counts
// the time it waited for a core; the thread's CPU time does not. This is a
// fair measure only of calls that do all their work in the calling thread,
// as Korvane and the peers do on one thread; the counter "helpers" is the
// CPU time the process's other threads spent during the calls, as a
// fraction of the calling thread's, and shows when they did not. A call on
// several threads is timed by the wall clock instead (Clock::wall), which a
// busy machine lengthens. The counter "wall" is the wall time per
// iteration: on a quiet machine the same as the CPU time of one thread.
#ifndef KORVANE_BENCH_MANUAL_TIMING_H
#define KORVANE_BENCH_MANUAL_TIMING_H

#include <time.h>

#include <benchmark/benchmark.h>

namespace bench {

// The large orders, where one call takes seconds to minutes, run once.
inline void manual_timing(benchmark::internal::Benchmark* b, int n)
{
    b->UseManualTime()->Unit(benchmark::kMillisecond);
    if (n >= 1000) {
        b->Iterations(1);
    } else {
        b->MinTime(0.2);
    }
}

inline double clock_seconds(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

class CallTimer {
public:
    enum class Clock { thread, wall };

    explicit CallTimer(benchmark::State& state, Clock clock = Clock::thread)
        : state_(state), clock_(clock)
    {
    }
    CallTimer(const CallTimer&) = delete;
    CallTimer& operator=(const CallTimer&) = delete;

    // One iteration: prepare() untimed, then call() timed.
    template <typename Prepare, typename Call>
    void iteration(Prepare&& prepare, Call&& call)
    {
        prepare();
        const double wall0 = clock_seconds(CLOCK_MONOTONIC);
        const double process0 = clock_seconds(CLOCK_PROCESS_CPUTIME_ID);
        const double thread0 = clock_seconds(CLOCK_THREAD_CPUTIME_ID);
        call();
        const double thread = clock_seconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
        const double process = clock_seconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
        const double wall = clock_seconds(CLOCK_MONOTONIC) - wall0;
        measured(wall, thread, process);
    }

    // One iteration timed elsewhere, as by a peer in a process of its own:
    // the call's wall time, its thread's CPU time and its process's.
    void measured(double wall, double thread, double process)
    {
        wall_ += wall;
        thread_ += thread;
        others_ += process - thread;
        state_.SetIterationTime(clock_ == Clock::wall ? wall : thread);
    }

    ~CallTimer()
    {
        using benchmark::Counter;
        state_.counters["wall"] = Counter(wall_, Counter::kAvgIterations);
        state_.counters["helpers"] = thread_ > 0.0 ? others_ / thread_ : 0.0;
    }

private:
    benchmark::State& state_;
    Clock clock_;
    double wall_ = 0.0;
    double thread_ = 0.0;
    double others_ = 0.0;
};

}  // namespace bench

#endif
