// One run of the program, from the matrix to its results, which every front
// end (the dialogue, the command line) goes through: read the matrix,
// allocate the workspace, solve, write the results. The front end says
// where the matrix comes from, what is wanted and where the results go, and
// hears through a RunObserver how far the run has come.
#ifndef KORVANE_PIPELINE_H
#define KORVANE_PIPELINE_H

#include "matrix_file.h"
#include "results_file.h"

#include "korvane_solver.h"
#include "solve_plan.h"

#include <iosfwd>
#include <string>

// What is wanted of the solve besides the eigenvalues (solve_plan.h).
using Job = korvane::SolveJob;

// What a front end hears of a run, in this order, and where it may take
// part: reading, read, then the solve plan's solving, solved and
// conditioning (solve_plan.h), then writing and written. A run that ends
// early is told no more.
class RunObserver : public korvane::SolveObserver {
public:
    // Before the input is opened.
    virtual void reading() {}
    // The matrix of order n is read and nothing else is allocated yet: the
    // front end may still settle what is wanted.
    virtual void read(int /*n*/, Job* /*job*/) {}
    // Before the output is opened.
    virtual void writing() {}
    // The results are written; the workspace is still held.
    virtual void written() {}
};

// How a run ended. Every way but `written` has told the user why on the
// messages stream.
enum class RunEnd { cannot_read, no_memory, cannot_write, written };

// The whole run: the matrix read, solve_plan on it, the results written.
// For the command line (output.message_form) every file of the run is checked
// first (check_run_files): one refused ends the run as cannot_write before
// the input is opened. Messages for the user go to `messages`, those of
// the reading in input.message_form and the rest in output.message_form; the
// workspace is released before the run returns, whichever way it ends. The
// eigenvectors are written only when they are wanted and the solve
// converged, the condition numbers likewise.
RunEnd run_pipeline(const Input& input, Job job, const Output& output, std::ostream& messages,
                    RunObserver& observer);

#endif
