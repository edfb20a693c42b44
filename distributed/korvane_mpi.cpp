// korvane-mpi: the command line of korvane on a matrix spread over the ranks
// of an MPI run. Every rank parses the command line, reads its part, takes
// part in the solve and in the writes; rank 0 alone prints, and every rank
// ends with rank 0's exit status.
#include "distributed_gather.h"
#include "distributed_io.h"
#include "distributed_solve.h"
#include "mpi_options.h"
#include "mpi_waits.h"
#include "scalapack.h"

#include "message_form.h"
#include "results_file.h"
#include "run_files.h"
#include "mpi_tuning.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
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

// The parent of process `pid`, from /proc (0 when it cannot be told): the
// fourth field of its stat line, after the name in parentheses.
pid_t parent_of(pid_t pid)
{
    std::ifstream stat_line("/proc/" + std::to_string(pid) + "/stat");
    const std::string line((std::istreambuf_iterator<char>(stat_line)), std::istreambuf_iterator<char>());
    const std::size_t name_end = line.rfind(')');
    if (name_end == std::string::npos) {
        return 0;
    }
    std::istringstream fields(line.substr(name_end + 1));
    char state = 0;
    long parent = 0;
    return fields >> state >> parent ? static_cast<pid_t>(parent) : 0;
}

// The launcher (mpirun) reads the file after `<` itself and passes it on to
// rank 0 through a pipe or a socket, which no name leads to. A name for that
// file: the standard input of the nearest ancestor that is a regular file
// ("/proc/PID/fd/0"), passing at most two that get theirs the same way (a
// launcher and its proxy); "" when standard input is no pipe or socket or
// no such ancestor is found.
std::string launcher_input()
{
    const auto passed_on = [](const struct stat& s) { return S_ISFIFO(s.st_mode) || S_ISSOCK(s.st_mode); };
    struct stat own {};
    if (fstat(STDIN_FILENO, &own) != 0 || !passed_on(own)) {
        return "";
    }
    pid_t pid = getppid();
    for (int up = 0; up < 2 && pid > 1; ++up, pid = parent_of(pid)) {
        const std::string name = "/proc/" + std::to_string(pid) + "/fd/0";
        struct stat theirs {};
        if (stat(name.c_str(), &theirs) != 0 || !(S_ISREG(theirs.st_mode) || passed_on(theirs))) {
            return "";
        }
        if (S_ISREG(theirs.st_mode)) {
            return name;
        }
    }
    return "";
}

// Whether every file of the run may be written as asked (check_run_files),
// on every rank: rank 0, which writes the results and makes the .npy file,
// checks them, the file the launcher reads among the inputs, and tells the
// others. Collective.
bool files_apart(const Options& options, bool vectors_apart, const std::string& launcher_file, int rank,
                 std::ostream& messages)
{
    int apart = 1;
    if (rank == 0) {
        Output results = options.output;
        results.path = vectors_apart ? "-" : results.path;
        RunFiles files = files_of(options.input, results, vectors_apart ? options.output.path : "");
        if (!launcher_file.empty()) {
            files.inputs.push_back(launcher_file);
        }
        apart = check_run_files(files, messages, options.output.message_form) ? 1 : 0;
    }
    MPI_Bcast(&apart, 1, MPI_INT, 0, MPI_COMM_WORLD);
    return apart != 0;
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
    // The eigenvectors to a .npy file written by all ranks, the eigenvalues
    // to standard output.
    const bool vectors_apart = options.job.vectors && ends_with(options.output.path, ".npy");
    const bool from_standard_input = options.input.path == "-";
    const std::string launcher_file = rank == 0 && from_standard_input ? launcher_input() : "";
    if (!files_apart(options, vectors_apart, launcher_file, rank, messages)) {
        return 4;
    }
    // The writers check again that they never write over the input.
    const char* const keep_apart = !from_standard_input    ? options.input.path.c_str()
                                   : !launcher_file.empty() ? launcher_file.c_str()
                                                            : nullptr;
    const int keep_apart_fd = from_standard_input ? STDIN_FILENO : -1;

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
        messages << options.output.message_form.line(eigen.message);
        return eigen.status;
    }
    int status = 0;
    const std::string source = options.input.path == "-" ? "standard input" : options.input.path;
    if (eigen.ierr != -1) {
        messages << options.output.message_form.line(source + ": ierr = " + std::to_string(eigen.ierr) +
                                             ": the QR iteration did not converge; the eigenvalues it did not "
                                             "reach are nan (null in JSON), and no eigenvectors are written.");
        status = 3;
    }
    const bool with_vectors = job.vectors && eigen.ierr == -1;
    Output output = options.output;
    if (with_vectors && vectors_apart) {
        const IoOutcome written =
            write_distributed_npy(comm, output.path, layout, eigen.B.data(), keep_apart, keep_apart_fd);
        if (written.status != 0) {
            messages << written.message;
            return written.status;
        }
        output.path = "-";
        if (rank == 0) {
            const Results results{n, eigen.ierr, eigen.wr.data(), eigen.wi.data(), nullptr};
            return write_results(output, results, keep_apart, keep_apart_fd, messages) ? status : 4;
        }
        return status;
    }
    // Otherwise rank 0 writes the whole matrix, gathered.
    OwnedMatrix B;
    int allocated = 1;
    if (with_vectors) {
        if (rank == 0 && !allocate_named(&B, n, "B", options.output.message_form, messages)) {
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
    const Results results{n, eigen.ierr, eigen.wr.data(), eigen.wi.data(), with_vectors ? B.get() : nullptr};
    if (!write_results(output, results, keep_apart, keep_apart_fd, messages)) {
        return 4;
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    prepare_mpi_waits();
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
        std::cerr << messages.str() << std::flush;
        Cblacs_gridexit(context);
    } else if (argc <= 1) {
        std::cerr << "korvane-mpi: an INPUT is required\nTry 'korvane-mpi --help' for more information.\n";
    }
    // The other ranks wait here while rank 0 writes the results.
    patient_bcast(&status, 1, MPI_INT, 0, MPI_COMM_WORLD);
    // BLACS leaves MPI to be finalised here.
    Cblacs_exit(1);
    MPI_Finalize();
    return status;
}
