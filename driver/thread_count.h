// How many threads a run of the program solves with.
#ifndef KORVANE_THREAD_COUNT_H
#define KORVANE_THREAD_COUNT_H

// One per core the process may run on, or fewer when the environment
// variable KORVANE_THREADS holds a whole number from 1 up: the program uses
// at most that many. Any other value (empty, "abc", "0", "-1", "2x") is
// ignored, without a message, so the console stays the dialogue's own.
int threads_from_environment();

// The same for the text of the variable, null when it is not set.
int threads_from(const char* variable);

#endif
