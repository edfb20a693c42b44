// A stand-in for the collective reader and the .npy writer of
// distributed_io.h, with the same contracts but not their scaling: rank 0
// reads the whole matrix with the exact program's readers and sends each
// rank its part, and gathers the whole matrix to write the .npy file.
#include "distributed_io.h"

#include "distributed_gather.h"
#include "scalapack.h"

#include "matrix_input.h"
#include "replace_file.h"

#include <cstring>
#include <sstream>

// local_rows and local_cols come from numroc_ with the first block on process 0. For example, n =
// 10, nb = 4 and nprow = 2 give row blocks 0-3, 4-7 and 8-9, so process row 0 holds 6 rows and
// process row 1 holds 4.
BlockCyclic block_cyclic(int n, int nb, int nprow, int npcol, int myrow, int mycol)
{
    BlockCyclic L;
    L.n = n;
    L.nb = nb;
    L.nprow = nprow;
    L.npcol = npcol;
    L.myrow = myrow;
    L.mycol = mycol;
    const int zero = 0;
    L.local_rows = numroc_(&n, &nb, &myrow, &zero, &nprow);
    L.local_cols = numroc_(&n, &nb, &mycol, &zero, &npcol);
    L.lld = std::max(1, L.local_rows);
    return L;
}

// Rank 0 reads the whole matrix, shares the status and the order, collects every rank's grid
// place, and then builds and sends each rank its block-cyclic part.
IoOutcome read_distributed(MPI_Comm comm, const std::string& path, BlockCyclic* layout, std::vector<double>* local)
{
    int rank = 0, size = 1;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &size);
    IoOutcome outcome;
    int n = 0;
    OwnedMatrix A;
    if (rank == 0) {
        std::ostringstream messages;
        switch (read_matrix_from(path.c_str(), read_any_matrix, messages, &n, &A, true)) {
        case ReadOutcome::read:
            break;
        case ReadOutcome::no_memory:
            outcome.status = 5;
            break;
        case ReadOutcome::cannot_open:
        case ReadOutcome::not_a_matrix:
            outcome.status = 1;
            break;
        }
        outcome.message = messages.str();
    }
    // The status and n travel in one broadcast, so on failure every rank returns before any
    // further collective call; only rank 0's n counts.
    int head[2] = {outcome.status, n};
    MPI_Bcast(head, 2, MPI_INT, 0, comm);
    outcome.status = head[0];
    // Only rank 0 keeps the message text.
    if (outcome.status != 0) {
        return outcome;
    }
    *layout = block_cyclic(head[1], layout->nb, layout->nprow, layout->npcol, layout->myrow, layout->mycol);
    const BlockCyclic& L = *layout;
    local->assign(static_cast<std::size_t>(L.lld) * L.local_cols, 0.0);
    const int place[2] = {L.myrow, L.mycol};
    std::vector<int> places(2 * static_cast<std::size_t>(size));
    // Rank 0 learns each rank's (myrow, mycol), because a rank's number need not give its place in
    // the grid.
    MPI_Gather(place, 2, MPI_INT, places.data(), 2, MPI_INT, 0, comm);
    if (rank != 0) {
        // The receiver sizes the message from its own layout, which matches what rank 0 computes
        // for it from the same n, nb and grid.
        MPI_Recv(local->data(), static_cast<int>(local->size()), MPI_DOUBLE, 0, 0, comm, MPI_STATUS_IGNORE);
        return outcome;
    }
    std::vector<double> part;
    // Rank 0's own part goes straight into *local. Every other rank's part is built in one reused
    // buffer, which the blocking send has released before it is refilled.
    for (int r = size - 1; r >= 0; --r) {
        const BlockCyclic R = block_cyclic(L.n, L.nb, L.nprow, L.npcol, places[2 * r], places[2 * r + 1]);
        std::vector<double>& into = r == 0 ? *local : part;
        into.assign(static_cast<std::size_t>(R.lld) * R.local_cols, 0.0);
        for (int lj = 0; lj < R.local_cols; ++lj) {
            const int j = global_index(lj, R.nb, R.npcol, R.mycol);
            for (int li = 0; li < R.local_rows; ++li) {
                // A is indexed row first, and each entry goes to li + lj * lld, column by column.
                into[li + static_cast<std::size_t>(lj) * R.lld] = A[global_index(li, R.nb, R.nprow, R.myrow)][j];
            }
        }
        if (r != 0) {
            MPI_Send(part.data(), static_cast<int>(part.size()), MPI_DOUBLE, r, 0, comm);
        }
    }
    return outcome;
}

// The whole matrix is collected on rank 0 in column-major order, which is the Fortran order the
// header declares.
IoOutcome write_distributed_npy(MPI_Comm comm, const std::string& path, const BlockCyclic& L, const double* local)
{
    int rank = 0;
    MPI_Comm_rank(comm, &rank);
    std::vector<double> whole;
    if (rank == 0) {
        whole.resize(static_cast<std::size_t>(L.n) * L.n);
    }
    gather_on_root(comm, L, local,
                   [&](int i, int j, double v) { whole[i + static_cast<std::size_t>(j) * L.n] = v; });
    IoOutcome outcome;
    if (rank == 0) {
        std::string header = "{'descr': '<f8', 'fortran_order': True, 'shape': (" + std::to_string(L.n) + ", " +
                             std::to_string(L.n) + "), }";
        // The header is padded so that the 10-byte prefix, the header and the newline end on a
        // multiple of 64. For n = 3 the dictionary has 58 characters, and 10 + 58 + 1 = 69, so it
        // is padded to 117 characters and the data starts at byte 128.
        while ((10 + header.size() + 1) % 64 != 0) {
            header += ' ';
        }
        header += '\n';
        const auto produce = [&](std::streambuf& sink) {
            std::string head = "\x93NUMPY\x01";
            head += '\0';
            // The header length is stored low byte first.
            head += static_cast<char>(header.size() & 0xff);
            head += static_cast<char>(header.size() >> 8);
            head += header;
            const std::streamsize bytes = static_cast<std::streamsize>(whole.size() * sizeof(double));
            // This is true only when both the prefix and every data byte are accepted in full.
            return sink.sputn(head.data(), static_cast<std::streamsize>(head.size())) ==
                       static_cast<std::streamsize>(head.size()) &&
                   sink.sputn(reinterpret_cast<const char*>(whole.data()), bytes) == bytes;
        };
        switch (write_replacing(path.c_str(), produce, nullptr, -1)) {
        case WriteOutcome::written:
            break;
        case WriteOutcome::cannot_open:
            outcome.status = 4;
            outcome.message = "korvane-mpi: " + path + ": cannot be opened for writing\n";
            break;
        case WriteOutcome::cannot_write:
            outcome.status = 4;
            outcome.message = "korvane-mpi: " + path + ": cannot be written in full\n";
            break;
        }
    }
    // Only the status is shared; the message stays on rank 0.
    MPI_Bcast(&outcome.status, 1, MPI_INT, 0, comm);
    return outcome;
}
