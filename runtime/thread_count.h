// How many threads a run of the program solves with.
#ifndef KORVANE_THREAD_COUNT_H
#define KORVANE_THREAD_COUNT_H

// The threads of a run: one per core the process may run on, or fewer. A
// limit from the command line (--threads N, requested > 0) comes first;
// otherwise the environment variable KORVANE_THREADS, when it holds a whole
// number from 1 up. Neither raises the count above the cores. Any other
// value of the variable (empty, "abc", "0", "-1", "2x") is ignored, without
// a message, so the console stays the dialogue's own.
int program_threads(int requested);

// The count that KORVANE_THREADS gives when it holds `variable`, null when
// it is not set.
int variable_threads(const char* variable);

#endif
