// The command line of korvane-mpi: korvane's own options that apply to the
// distributed engine, and its own (--grid, --block, --balance none|scale).
#ifndef KORVANE_MPI_OPTIONS_H
#define KORVANE_MPI_OPTIONS_H

#include "options.h"

// What korvane-mpi takes besides korvane's options.
struct MpiOptions {
    int nprow = 0, npcol = 0; // --grid RxC; 0 when not given
    int nb = 0;               // --block NB; 0 when not given
    bool balance = true;      // --balance scale (the default) or none
};

// The near-square grid of `ranks` processes: R x C with R <= C, R * C = ranks,
// R as large as possible.
void default_grid(int ranks, int* nprow, int* npcol);

// parse_options with korvane-mpi's changes. `ranks` is the number of MPI
// processes, which --grid must use exactly.
bool parse_mpi_options(int argc, char** argv, int ranks, Options* options, MpiOptions* mpi, int* status);

#endif
