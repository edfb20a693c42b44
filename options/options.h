// The options of korvane [OPTIONS] INPUT and the exit statuses its help
// lists, for any front end that takes them from a command line.
#ifndef KORVANE_OPTIONS_H
#define KORVANE_OPTIONS_H

#include "matrix_file.h"
#include "results_file.h"

#include "solve_plan.h"

#include <functional>

namespace CLI {
class App;
}

// How a run from the command line ended.
enum ExitStatus {
    exit_success = 0,
    exit_input_failed = 1,   // the input cannot be opened or read
    exit_usage = 2,          // the command line is wrong
    exit_not_converged = 3,  // ierr > 0: results written without the eigenvalues not reached
    exit_output_failed = 4,  // the output cannot be opened or written
    exit_no_memory = 5,      // memory for the arrays cannot be had
};

// What the command line asks for.
struct Options {
    Input input;
    Output output;
    korvane::SolveJob job; // its threads still 1: see `threads`
    bool quiet = false;
    int threads = 0; // --threads N; 0 when not given
};

// The front end whose command line is parsed: its name, which begins its
// help, its version line and its messages, the text its help opens with
// (null: korvane's own), and what it changes of korvane's options once they
// are declared: it may add its own to the app, replace one with another of
// the same name, or take one away. Its options are read from the app's
// results by the caller once parse_options returns true.
struct FrontEnd {
    const char* name = "korvane";
    const char* description = nullptr;
    std::function<void(CLI::App& app)> adapt;
};

// The options in argv (argc > 1). False when the run ends here, with
// *status its exit status: help or the version printed on standard output,
// or a wrong command line told on standard error.
bool parse_options(int argc, char** argv, Options* options, int* status, const FrontEnd& front_end = FrontEnd());

#endif
