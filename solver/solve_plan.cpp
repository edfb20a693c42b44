// solve_plan: check, allocate, solve, condition, phase and sort (contract in
// solve_plan.h).
#include "solve_plan.h"

#include <cmath>
#include <initializer_list>
#include <string>

#include "korvane_progress.h"

namespace korvane {

namespace {

// The first entry of A, row by row, that is infinite or NaN; none, and
// PlanEnd::solved, when every entry is finite.
PlanOutcome check_entries(int n, Matrix A)
{
    PlanOutcome outcome;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (!std::isfinite(A[i][j])) {
                outcome.end = PlanEnd::not_finite;
                outcome.row = i;
                outcome.column = j;
                return outcome;
            }
        }
    }
    return outcome;
}

// The job's enumerations hold one of their enumerators: a value cast from
// an integer may not.
PlanEnd check_job(const SolveJob& job)
{
    const Balancing b = job.settings.balancing;
    if (b != Balancing::classic && b != Balancing::careful && b != Balancing::none)
        return PlanEnd::unknown_balancing;
    if (job.sort != SortOrder::none && job.sort != SortOrder::real && job.sort != SortOrder::magnitude)
        return PlanEnd::unknown_sort;
    if (job.phase != Phase::program && job.phase != Phase::canonical)
        return PlanEnd::unknown_phase;
    return PlanEnd::solved;
}

// Order 1 needs none of the stages, nor a phase or an order: the entry is
// the eigenvalue, a negative zero keeping its sign, 1 its right and left
// vector, so kappa = 1 and the bound eps |A|_F kappa = 2^-52 |a|, exactly
// as condition_numbers forms it.
int solve_order_one(const SolveJob& job, Workspace* w)
{
    const double a = w->A[0][0];
    w->wr[0] = a;
    w->wi[0] = 0.0;
    if (w->B != nullptr)
        w->B[0][0] = 1.0;
    if (job.condition) {
        w->Y[0][0] = 1.0;
        w->condition[0] = 1.0;
        w->error_bound[0] = std::ldexp(std::fabs(a), -52);
    }
    return -1;
}

// The stages on w for what the job asks, and ierr.
int solve_stages(const SolveJob& job, Workspace* w)
{
    int ierr = 0;
    // The condition numbers need the right and the left vectors, asked for or not.
    if (job.condition) {
        solve_eigen_left(w->n, w->A.get(), w->B.get(), w->Y.get(), w->W.get(), w->work.get(), w->scale.get(),
                         w->pivots.get(), w->wr.get(), w->wi.get(), &ierr, job.settings);
    } else {
        solve_eigen(w->n, w->A.get(), w->B.get(), w->scale.get(), w->pivots.get(), w->wr.get(), w->wi.get(),
                    job.vectors, &ierr, job.settings);
    }
    return ierr;
}

// The phase and the order the job asks for, after a normal end, on every
// array that holds results: the right vectors when they are wanted, the
// left vectors, the condition numbers and the bounds. pivots and scale, no
// longer needed, are the sort's workspace.
void arrange(const SolveJob& job, Workspace* w)
{
    arrange_eigensystem(w->n, job.phase, job.sort, w->wr.get(), w->wi.get(), job.vectors ? w->B.get() : nullptr,
                        job.condition ? w->Y.get() : nullptr, w->condition.get(), w->error_bound.get(),
                        w->pivots.get(), w->scale.get());
}

} // namespace

PlanOutcome solve_plan(const SolveJob& job, Workspace* w, SolveObserver* observer)
{
    SolveObserver unheard;
    SolveObserver& told = observer != nullptr ? *observer : unheard;
    const int n = w->n;
    PlanOutcome outcome = check_entries(n, w->A.get());
    if (outcome.end == PlanEnd::solved)
        outcome.end = check_job(job);
    if (outcome.end != PlanEnd::solved)
        return outcome;
    if (n == 0) {
        outcome.ierr = -1;
        return outcome;
    }
    if (!allocate_workspace(n, job.vectors || job.condition || job.hold_B, job.condition, w, &outcome.missing)) {
        outcome.end = PlanEnd::no_memory;
        return outcome;
    }

    told.solving(n);
    if (n == 1) {
        outcome.ierr = solve_order_one(job, w);
        told.solved(outcome.ierr);
        if (job.condition)
            told.conditioning();
        return outcome;
    }
    // The bounds scale with the norm of the matrix as given, which the solve
    // overwrites.
    double anorm = 0.0;
    if (job.condition)
        frobenius_norm(n, w->A.get(), &anorm);
    outcome.ierr = solve_stages(job, w);
    if (cancelled(job.settings.progress)) {
        outcome.end = PlanEnd::cancelled;
        return outcome;
    }
    told.solved(outcome.ierr);
    if (outcome.ierr != -1)
        return outcome;
    if (job.condition) {
        told.conditioning();
        condition_numbers(n, w->B.get(), w->Y.get(), w->wi.get(), anorm, w->condition.get(),
                          w->error_bound.get());
    }
    arrange(job, w);
    return outcome;
}

std::string plan_problem(const PlanOutcome& outcome, const SolveJob& job)
{
    switch (outcome.end) {
    case PlanEnd::not_finite:
        return "entry (" + std::to_string(outcome.row) + ", " + std::to_string(outcome.column) +
               ") is not a finite number";
    case PlanEnd::unknown_balancing:
        return "unknown balancing " + std::to_string(static_cast<int>(job.settings.balancing));
    case PlanEnd::unknown_sort:
        return "unknown sort order " + std::to_string(static_cast<int>(job.sort));
    case PlanEnd::unknown_phase:
        return "unknown phase " + std::to_string(static_cast<int>(job.phase));
    case PlanEnd::cancelled:
        return "cancelled";
    case PlanEnd::solved:
    case PlanEnd::no_memory:
        break;
    }
    return std::string();
}

} // namespace korvane
