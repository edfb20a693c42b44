// The sizes of the distributed engine korvane-mpi, apart from the solver's
// (solver/tuning.h): the block size of its block-cyclic layout when --block
// is not given, as measured on it (docs/cluster.md, Block size), and the
// smallest block its Schur form takes.
#ifndef KORVANE_MPI_TUNING_H
#define KORVANE_MPI_TUNING_H

namespace korvane {
namespace tuning {

constexpr int mpi_block_size = 64;
constexpr int mpi_min_block_size = 6;

} // namespace tuning
} // namespace korvane

#endif
