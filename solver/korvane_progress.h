// How far a solve has come, for a caller that shows it while the solve runs.
//
// The solver only stores into it, with relaxed atomics, a few times per
// stage and once per eigenvalue found: nothing that costs time. Another
// thread may read it at any moment and sees values the solve has recently
// stored; the solve's results do not depend on it.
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

} // namespace korvane

#endif
