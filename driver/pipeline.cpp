// run_pipeline: read, allocate, solve, write.
#include "pipeline.h"

#include "run_files.h"
#include "workspace.h"

#include <utility>

#include <unistd.h>

namespace {

// The phase and the order the job asks for, after a normal return: the
// vectors that are written, the condition numbers and the bounds move with
// their eigenvalues. pivots and scale, no longer needed, are the sort's
// workspace.
void arrange(Workspace& w, const Job& job)
{
    const int n = w.n;
    if (job.vectors && job.phase == korvane::Phase::canonical) {
        korvane::canonical_phase(n, w.B.get(), w.wi.get());
    }
    if (job.sort != korvane::SortOrder::none) {
        korvane::sort_eigenvalues(n, job.sort, w.wr.get(), w.wi.get(), job.vectors ? w.B.get() : nullptr, nullptr,
                                  w.condition.get(), w.error_bound.get(), w.pivots.get(), w.scale.get());
    }
}

// Solve w for what `job` asks and return ierr; with condition numbers, and a
// normal return, fill those arrays too.
int solve(Workspace& w, const Job& job, RunObserver& observer)
{
    const int n = w.n;
    // The bounds scale with the norm of the matrix as read, which the solve
    // overwrites.
    double anorm = 0.0;
    if (job.condition) {
        korvane::frobenius_norm(n, w.A.get(), &anorm);
    }
    int ierr = 0;
    // The condition numbers need the right and the left vectors, asked for or not.
    if (job.condition) {
        korvane::solve_eigen_left(n, w.A.get(), w.B.get(), w.Y.get(), w.W.get(), w.work.get(), w.scale.get(),
                                  w.pivots.get(), w.wr.get(), w.wi.get(), &ierr, job.settings);
    } else {
        korvane::solve_eigen(n, w.A.get(), w.B.get(), w.scale.get(), w.pivots.get(), w.wr.get(), w.wi.get(),
                             job.vectors, &ierr, job.settings);
    }
    observer.solved(ierr);
    if (job.condition && ierr == -1) {
        observer.conditioning();
        korvane::condition_numbers(n, w.B.get(), w.Y.get(), w.wi.get(), anorm, w.condition.get(),
                                   w.error_bound.get());
    }
    if (ierr == -1) {
        arrange(w, job);
    }
    return ierr;
}

// What the solve gives to write: the eigenvectors and condition numbers
// only when they were wanted and the solve converged.
Results results_of(const Workspace& w, const Job& job, int ierr)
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
    if (output.usual_form && !check_run_files(files_of(input, output), messages)) {
        return RunEnd::cannot_write;
    }
    observer.reading();
    int n = 0;
    OwnedMatrix A;
    switch (read_matrix_from(input.path.c_str(), input.reader, messages, &n, &A, input.usual_form)) {
    case ReadOutcome::read:
        break;
    case ReadOutcome::no_memory:
        return RunEnd::no_memory;
    case ReadOutcome::cannot_open:
    case ReadOutcome::not_a_matrix:
        return RunEnd::cannot_read;
    }
    observer.read(n, &job);

    Workspace w;
    if (!allocate_workspace(n, std::move(A), job.condition, &w, messages)) {
        return RunEnd::no_memory;
    }
    observer.solving(n);
    const int ierr = solve(w, job, observer);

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
