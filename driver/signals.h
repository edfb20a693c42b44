// The signals of the program's process, set up once for the whole run; while
// a file is being replaced they are the write guard's
// (runtime/write_guard.h).
#ifndef KORVANE_SIGNALS_H
#define KORVANE_SIGNALS_H

// The program's signals, set once at the start, before any thread exists:
// a reader that has gone away (SIGPIPE) or a file beyond the size limit
// (SIGXFSZ) makes a write fail instead of ending the run, so the results
// are still written, or the user is told that they could not be.
void set_up_signals();

#endif
