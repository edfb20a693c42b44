// The console program: the whole dialogue and run.
#ifndef KORVANE_RUN_H
#define KORVANE_RUN_H

// The whole dialogue and run; returns 0 on every path.
int korvane_run();

#endif
