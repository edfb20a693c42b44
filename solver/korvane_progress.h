// How far a solve has come, for a caller that shows it while the solve runs,
// and the caller's request that it stop.
//
// The solver only stores into it, with relaxed atomics, a few times per
// stage and once per eigenvalue found: nothing that costs time. Another
// thread may read it at any moment and sees values the solve has recently
// stored; the solve's results do not depend on it. The solver reads cancel
// once per double step of the QR iteration, per step of the reduction and
// per eigenvector of the back-substitution.
#ifndef KORVANE_PROGRESS_H
#define KORVANE_PROGRESS_H

#include <atomic>

namespace korvane {

// The stages in the order they run.
enum class Stage { starting, balancing, reduction, accumulation, qr_iteration, back_substitution,
                   left_substitution, back_transformation, finished };

struct Progress {
    std::atomic<Stage> stage{Stage::starting};
    // Eigenvalues known so far, of the order n: those that balancing
    // isolated and those the QR iteration has split off.
    std::atomic<int> found{0};
    // Set by another thread to stop the solve: it then ends after the step
    // it is in (a few milliseconds at n = 3000) with results that mean
    // nothing. korvane::solve throws Cancelled; solve_eigen comes back with
    // ierr positive or with B unfinished, and its caller must not use them.
    std::atomic<bool> cancel{false};
};

// Both take a null progress, which records nothing.
inline void note_stage(Progress* progress, Stage stage)
{
    if (progress != nullptr)
        progress->stage.store(stage, std::memory_order_relaxed);
}

inline void note_found(Progress* progress, int found)
{
    if (progress != nullptr)
        progress->found.store(found, std::memory_order_relaxed);
}

// Whether the solve is asked to stop; never for a null progress.
inline bool cancelled(const Progress* progress)
{
    return progress != nullptr && progress->cancel.load(std::memory_order_relaxed);
}

} // namespace korvane

#endif
