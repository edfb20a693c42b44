// The command-line front end: korvane [OPTIONS] INPUT, for scripts and
// pipelines. It never asks a question; its exit status (options.h) says how
// the run ended.
#ifndef KORVANE_COMMAND_LINE_H
#define KORVANE_COMMAND_LINE_H

// Parse argv (argc > 1) and run; returns the exit status.
int korvane_command_line(int argc, char** argv);

#endif
