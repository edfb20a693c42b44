// korvane-mpi: the command line of korvane on a matrix spread over the ranks
// of an MPI run. Every rank parses the command line, reads its part, takes
// part in the solve and in the writes; rank 0 alone prints, and every rank
// ends with rank 0's exit status.
#include "distributed_gather.h"
#include "distributed_io.h"
#include "distributed_solve.h"
#include "mpi_options.h"
#include "scalapack.h"

#include "command_line.h"
#include "results_file.h"
#include "tuning.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

namespace {

// A stream buffer that drops everything: what ranks other than 0 would print.
class Silent : public std::streambuf {
protected:
    int overflow(int c) override { return c == traits_type::eof() ? 0 : c; }
};

bool ends_with(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A matrix too small for its blocks to reach every rank is laid out again
// in smaller blocks, of at least the smallest the Schur form takes, so that
// the work is shared and no rank is left without a part where it can be had.
void fit_blocks(int context, BlockCyclic* layout, std::vector<double>* A)
{
    const BlockCyclic& L = *layout;
    const int widest = std::max(L.nprow, L.npcol);
    const int nb = std::max(korvane::tuning::mpi_min_block_size, std::min(L.nb, (L.n + widest - 1) / widest));
    if (nb == L.nb) {
        return;
    }
    const BlockCyclic F = block_cyclic(L.n, nb, L.nprow, L.npcol, L.myrow, L.mycol);
    std::vector<double> B(static_cast<std::size_t>(F.lld) * F.local_cols + 1);
    Descriptor from, to;
    const int zero = 0, one = 1;
    int info = 0;
    descinit_(from, &L.n, &L.n, &L.nb, &L.nb, &zero, &zero, &context, &L.lld, &info);
    descinit_(to, &F.n, &F.n, &F.nb, &F.nb, &zero, &zero, &context, &F.lld, &info);
    A->resize(A->size() + 1);
    pdgemr2d_(&L.n, &L.n, A->data(), &one, &one, from, B.data(), &one, &one, to, &context);
    B.pop_back();
    *A = std::move(B);
    *layout = F;
}

// The run on the grid, from the matrix to its results; its exit status on
// rank 0 (the others' does not count), messages for rank 0 on `messages`.
int run(const Options& options, const MpiOptions& mpi, int context, int rank, std::ostream& messages)
{
    const MPI_Comm comm = MPI_COMM_WORLD;
    BlockCyclic layout;
    layout.nb = mpi.nb;
    Cblacs_gridinfo(context, &layout.nprow, &layout.npcol, &layout.myrow, &layout.mycol);
    std::vector<double> A;
    const IoOutcome read = read_distributed(comm, options.input.path, &layout, &A);
    if (read.status != 0) {
        messages << read.message;
        return read.status;
    }
    const int n = layout.n;
    fit_blocks(context, &layout, &A);
    DistributedJob job;
    job.vectors = options.job.vectors;
    job.balance = mpi.balance;
    DistributedEigen eigen = solve_distributed(comm, context, layout, &A, job);
    if (eigen.status != 0) {
        messages << eigen.message;
        return eigen.status;
    }
    int status = 0;
    const std::string source = options.input.path == "-" ? "standard input" : options.input.path;
    if (eigen.ierr != -1) {
        messages << "korvane-mpi: " << source << ": ierr = " << eigen.ierr
                 << ": the QR iteration did not converge; the eigenvalues it did not reach are nan (null in "
                    "JSON), and no eigenvectors are written.\n";
        status = 3;
    }
    const bool with_vectors = job.vectors && eigen.ierr == -1;
    Output output = options.output;
    // The eigenvectors to a .npy file written by all ranks, the eigenvalues
    // to standard output.
    if (with_vectors && ends_with(output.path, ".npy")) {
        const IoOutcome written = write_distributed_npy(comm, output.path, layout, eigen.B.data());
        if (written.status != 0) {
            messages << written.message;
            return written.status;
        }
        output.path = "-";
        if (rank == 0) {
            const Results results{n, eigen.ierr, eigen.wr.data(), eigen.wi.data(), nullptr};
            return write_results(output, results, nullptr, -1, messages) ? status : 4;
        }
        return status;
    }
    // Otherwise rank 0 writes the whole matrix, gathered.
    OwnedMatrix B;
    int allocated = 1;
    if (with_vectors) {
        if (rank == 0 && !allocate_named(&B, n, "B", messages)) {
            allocated = 0;
        }
        MPI_Bcast(&allocated, 1, MPI_INT, 0, comm);
        if (allocated == 0) {
            return 5;
        }
        double** rows = B.get();
        gather_on_root(comm, layout, eigen.B.data(), [rows](int i, int j, double v) { rows[i][j] = v; });
    }
    if (rank != 0) {
        return status;
    }
    const bool from_standard_input = options.input.path == "-";
    const Results results{n, eigen.ierr, eigen.wr.data(), eigen.wi.data(), with_vectors ? B.get() : nullptr};
    if (!write_results(output, results, from_standard_input ? nullptr : options.input.path.c_str(),
                       from_standard_input ? STDIN_FILENO : -1, messages)) {
        return 4;
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    MPI_Init(&argc, &argv);
    int rank = 0, ranks = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    // Only rank 0 speaks.
    Silent silent;
    if (rank != 0) {
        std::cout.rdbuf(&silent);
        std::cerr.rdbuf(&silent);
    }
    Options options;
    MpiOptions mpi;
    int status = 2;
    if (argc > 1 && parse_mpi_options(argc, argv, ranks, &options, &mpi, &status)) {
        int context = 0;
        Cblacs_get(-1, 0, &context);
        Cblacs_gridinit(&context, "Row", mpi.nprow, mpi.npcol);
        std::ostringstream messages;
        messages.imbue(std::locale::classic());
        status = run(options, mpi, context, rank, messages);
        std::cerr << usual_form(messages.str(), "korvane-mpi") << std::flush;
        Cblacs_gridexit(context);
    } else if (argc <= 1) {
        std::cerr << "korvane-mpi: an INPUT is required\nTry 'korvane-mpi --help' for more information.\n";
    }
    MPI_Bcast(&status, 1, MPI_INT, 0, MPI_COMM_WORLD);
    // BLACS leaves MPI to be finalised here.
    Cblacs_exit(1);
    MPI_Finalize();
    return status;
}
