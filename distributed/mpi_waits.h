// korvane-mpi's waits: the MPI calls that wait point to point (sends,
// receives, waits) are defined in mpi_waits.cpp over the MPI profiling
// interface, so that a rank waiting long gives its core to the work of
// others instead of polling without pause.
#pragma once

#include <mpi.h>

// Settles, before MPI_Init, what the waits rely on: the process's timer
// slack is 1 ns, so that a short sleep ends on time.
void prepare_mpi_waits();

// MPI_Bcast, waited for as the point-to-point calls are: for the program's
// broadcasts that may wait long (on rank 0 writing the results).
int patient_bcast(void* buffer, int count, MPI_Datatype type, int root, MPI_Comm comm);
