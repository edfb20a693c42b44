// run_pipeline: read, solve_plan, write.
#include "pipeline.h"

#include "arrays.h"
#include "run_files.h"

#include <utility>

#include <unistd.h>

namespace {

// What the solve gives to write: the eigenvectors and condition numbers
// only when they were wanted and the solve converged.
Results results_of(const korvane::Workspace& w, const Job& job, int ierr)
{
    const bool converged = ierr == -1;
    Results results{w.n, ierr, w.wr.get(), w.wi.get(), job.vectors && converged ? w.B.get() : nullptr};
    if (job.condition && converged) {
        results.condition = w.condition.get();
        results.error_bound = w.error_bound.get();
        results.Y = w.Y.get();
    }
    return results;
}

} // namespace

RunEnd run_pipeline(const Input& input, Job job, const Output& output, std::ostream& messages,
                    RunObserver& observer)
{
    // The command line's files are checked before the solve that a lost
    // output would waste; the dialogue's two are fixed, and checked as they
    // are written.
    if (output.message_form.is_command_line() &&
        !check_run_files(files_of(input, output), messages, output.message_form)) {
        return RunEnd::cannot_write;
    }
    observer.reading();
    int n = 0;
    OwnedMatrix A;
    switch (read_matrix_from(input.path.c_str(), input.reader, messages, &n, &A, input.message_form)) {
    case ReadOutcome::read:
        break;
    case ReadOutcome::no_memory:
        return RunEnd::no_memory;
    case ReadOutcome::cannot_open:
    case ReadOutcome::not_a_matrix:
        return RunEnd::cannot_read;
    }
    observer.read(n, &job);

    korvane::Workspace w;
    w.n = n;
    w.A = std::move(A);
    // Every array of the program's order, whatever is wanted.
    job.hold_B = true;
    const korvane::PlanOutcome solve = korvane::solve_plan(job, &w, &observer);
    switch (solve.end) {
    case korvane::PlanEnd::solved:
        break;
    case korvane::PlanEnd::no_memory:
        tell_allocation_failed(solve.missing, output.message_form, messages);
        return RunEnd::no_memory;
    case korvane::PlanEnd::not_finite:
    case korvane::PlanEnd::unknown_balancing:
    case korvane::PlanEnd::unknown_sort:
    case korvane::PlanEnd::unknown_phase:
    case korvane::PlanEnd::cancelled:
        // None of these comes from the readers, which refuse what is not
        // finite, nor from the front ends' options; told all the same.
        messages << output.message_form.line(korvane::plan_problem(solve, job));
        return RunEnd::cannot_read;
    }
    const int ierr = solve.ierr;

    observer.writing();
    // The input is never the file replaced, named or as standard input.
    const bool from_standard_input = input.path == "-";
    const char* const keep_apart = from_standard_input ? nullptr : input.path.c_str();
    const int keep_apart_fd = from_standard_input ? STDIN_FILENO : -1;
    const Results results = results_of(w, job, ierr);
    if (!write_results(output, results, keep_apart, keep_apart_fd, messages)) {
        return RunEnd::cannot_write;
    }
    if (!output.plot.empty() && !write_picture(output, results, from_standard_input ? "standard input" : input.path,
                                               keep_apart, keep_apart_fd, messages)) {
        return RunEnd::cannot_write;
    }
    observer.written();
    return RunEnd::written;
}
