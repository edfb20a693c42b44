// korvane-mpi's waits: the MPI calls that wait (point-to-point, waits,
// broadcasts, barriers, reductions) are defined in mpi_waits.cpp over the
// MPI profiling interface, so that a waiting rank gives its core to the
// work of others instead of polling without pause.
#pragma once

// Settles, before MPI_Init, what the waits rely on: Open MPI's own waits
// yield the core between polls unless the user's environment says
// otherwise, and the process's timer slack is 1 ns, so that a short sleep
// ends on time.
void prepare_mpi_waits();
