// The command-line mode: korvane [OPTIONS] INPUT, for scripts and pipelines.
// It never asks a question; its exit status says how the run ended.
#ifndef KORVANE_COMMAND_LINE_H
#define KORVANE_COMMAND_LINE_H

// How a run from the command line ended.
enum ExitStatus {
    exit_success = 0,
    exit_input_failed = 1,   // the input cannot be opened or read
    exit_usage = 2,          // the command line is wrong
    exit_not_converged = 3,  // ierr > 0: results written without the eigenvalues not reached
    exit_output_failed = 4,  // the output cannot be opened or written
    exit_no_memory = 5,      // memory for the arrays cannot be had
};

// Parse argv (argc > 1) and run; returns the exit status.
int korvane_command_line(int argc, char** argv);

#endif
