// The solve plan: everything between a matrix in memory and its results in
// memory, the one path that the library (korvane::solve), the program and
// the Python module take, so that they check the same things, lay out the
// arrays alike and give the same bits.
//
// The caller allocates w->A (workspace.h), fills it and calls solve_plan,
// which
//   checks the input: every entry finite, the job's balancing, sort and
//     phase among their values;
//   allocates the rest of the workspace in its fixed order;
//   takes |A|_F of the matrix as given, when condition numbers are wanted;
//   runs solve_eigen, or solve_eigen_left for condition numbers;
//   on a normal end, takes the condition numbers, and gives every vector
//     its phase and every array the order of the eigenvalues: wr, wi, the
//     right vectors, the left vectors, the condition numbers and the
//     bounds move together.
// Orders 0 and 1 run none of the stages: no eigenvalue at all, or the entry
// itself, its unit vector 1 on either side, kappa 1 and the bound eps |a|.
// Nothing is printed; what went wrong comes back in the PlanOutcome, and the
// caller tells its user in its own words (plan_problem has the words for
// the faults of the input).
#ifndef KORVANE_SOLVE_PLAN_H
#define KORVANE_SOLVE_PLAN_H

#include "korvane_solver.h"
#include "workspace.h"

#include <string>

namespace korvane {

// What is wanted of a solve besides the eigenvalues, and how it runs.
struct SolveJob {
    // The unit right eigenvectors, in B.
    bool vectors = false;
    // Each eigenvalue's condition number and error bound, and its unit left
    // eigenvector in Y; the right vectors are computed for them, wanted or
    // not.
    bool condition = false;
    SolveSettings settings;
    // After a normal end: the vectors' phase, then the order of the
    // eigenvalues (korvane_solver.h, canonical_phase and sort_eigenvalues).
    Phase phase = Phase::program;
    SortOrder sort = SortOrder::none;
    // B allocated even for the eigenvalues alone, which never touch it: the
    // program's fixed order of arrays, whose allocation messages its users
    // know.
    bool hold_B = false;
};

// What the plan tells its caller while it runs, in this order; a plan that
// ends early is told no more.
class SolveObserver {
public:
    virtual ~SolveObserver() = default;
    // The workspace is allocated and the solve of order n starts.
    virtual void solving(int /*n*/) {}
    // The solve has ended with ierr as the QR stage left it; -1 is a normal
    // end.
    virtual void solved(int /*ierr*/) {}
    // The condition numbers start: only when they are wanted and ierr is -1.
    virtual void conditioning() {}
};

// How a plan ended.
enum class PlanEnd {
    solved,            // ierr says how: -1 normal, k in 1..n a convergence failure
    not_finite,        // the entry (row, column) of A is infinite or NaN
    unknown_balancing, // job.settings.balancing, sort or phase is none of
    unknown_sort,      // its enumerators
    unknown_phase,
    no_memory,         // `missing` could not be had
    cancelled,         // the progress record's cancel was set: no results
};

struct PlanOutcome {
    PlanEnd end = PlanEnd::solved;
    int ierr = 0;
    int row = 0;
    int column = 0;
    MissingArray missing;
};

// The plan for the job on w->A of order w->n >= 0 (for n >= 1 a Matrix as
// new_matrix makes it, the entries filled; for n = 0 none), which the plan
// overwrites. The checks come first, in the order of PlanEnd, and allocate
// nothing; then allocate_workspace, with B when the job wants vectors or
// condition numbers or holds B, and the left arrays for condition numbers.
// After PlanEnd::solved:
//   wr and wi hold the eigenvalues (NaN where a failure did not reach);
//   with ierr -1 and job.vectors, B holds the unit right eigenvectors by
//   columns in the layout of normalize_vectors;
//   with ierr -1 and job.condition, Y the unit left eigenvectors in the same
//   layout, and condition and error_bound their kappa and bound
//   (condition_numbers);
//   every other array is workspace, and means nothing.
// The observer may be null.
PlanOutcome solve_plan(const SolveJob& job, Workspace* w, SolveObserver* observer = nullptr);

// Why the plan gave no results, for the ends not_finite, unknown_* and
// cancelled, as one phrase: "entry (2, 0) is not a finite number",
// "unknown balancing 7", "cancelled".
std::string plan_problem(const PlanOutcome& outcome, const SolveJob& job);

} // namespace korvane

#endif
