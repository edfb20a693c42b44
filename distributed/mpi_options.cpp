// parse_mpi_options: korvane's command line with the distributed engine's
// options in place of those it does not take.
#include "mpi_options.h"

#include "mpi_tuning.h"
#include "number_text.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <limits>
#include <string>
#include <utility>

namespace {

const char* const description =
    "korvane-mpi: the eigenvalues and, with --vectors, the eigenvectors of a real general matrix, on all the\n"
    "ranks of an MPI run (mpirun -n P korvane-mpi ...) by ScaLAPACK. Its results are accurate but are not the\n"
    "bits of korvane, and may change with the grid and the block size.\n";

const char* const exit_statuses =
    "Exit status (the same on every rank):\n"
    "  0  success\n"
    "  1  the input cannot be opened or read\n"
    "  2  the command line is wrong\n"
    "  3  the QR iteration did not converge (ierr > 0): the results are written,\n"
    "     the eigenvalues not reached as nan (text) or null (JSON), no eigenvectors\n"
    "  4  the output cannot be opened or written; an earlier FILE stays as it was\n"
    "  5  memory for the arrays cannot be had\n";

// Takes korvane's option `name` away and puts in its place one that is
// hidden from the help and refused with `why`.
void refuse(CLI::App& app, const std::string& name, bool takes_value, const std::string& why)
{
    app.remove_option(app.get_option(name));
    const std::string message = name + " does not apply: " + why;
    if (takes_value) {
        app.add_option(name, [message](const CLI::results_t&) -> bool { throw CLI::ValidationError(message); })
            ->group("");
    } else {
        app.add_flag_callback(name, [message]() { throw CLI::ValidationError(message); })->group("");
    }
}

// A run's processes are counted in an int.
constexpr long long most_processes = std::numeric_limits<int>::max();

// "RxC" read for a run of `ranks` processes: the empty string and the grid
// when it is R x C of exactly `ranks`, otherwise what is wrong with it, each
// number quoted as typed.
std::string parse_grid(const std::string& text, int ranks, int* nprow, int* npcol)
{
    const std::size_t times = text.find('x');
    const std::string rows = text.substr(0, times), columns = times == std::string::npos ? "" : text.substr(times + 1);
    for (const std::string* side : {&rows, &columns}) {
        if (!decimal_digits(*side) || significant_digits(*side) == "0") {
            return "the grid is RxC, two whole numbers of at least 1";
        }
    }
    long long r = 0, c = 0;
    for (const auto& side : {std::make_pair(&rows, &r), std::make_pair(&columns, &c)}) {
        if (!whole_number(*side.first, most_processes, side.second)) {
            return *side.first + " is out of range: a grid's rows and columns are 1 to " +
                   std::to_string(most_processes);
        }
    }
    // Both sides within an int: their product is exact in a long long.
    if (r * c != ranks) {
        return "the grid has " + std::to_string(r * c) + " processes, the run " + std::to_string(ranks);
    }
    *nprow = static_cast<int>(r);
    *npcol = static_cast<int>(c);
    return std::string();
}

} // namespace

void default_grid(int ranks, int* nprow, int* npcol)
{
    int r = 1;
    for (int d = 1; d * d <= ranks; ++d) {
        if (ranks % d == 0) {
            r = d;
        }
    }
    *nprow = r;
    *npcol = ranks / r;
}

bool parse_mpi_options(int argc, char** argv, int ranks, Options* options, MpiOptions* mpi, int* status)
{
    std::string grid, balance = "scale";
    const auto adapt = [&](CLI::App& app) {
        app.footer(exit_statuses);
        refuse(app, "--condition", false, "condition numbers are computed by korvane alone");
        refuse(app, "--sort", true, "the eigenvalues come in the order of the distributed Schur form");
        refuse(app, "--phase", true, "each eigenvector's phase is as the distributed solve leaves it");
        refuse(app, "--plot", true, "the picture is drawn by korvane alone");
        refuse(app, "--threads", true, "the ranks are set by mpirun -n, each runs one thread");
        app.remove_option(app.get_option("--balance"));
        app.add_option("--balance", balance,
                       "scale: a diagonal scaling by powers of 2 that evens each row's and column's norms (the default); none: no balancing")
            ->check(CLI::IsMember({"scale", "none"}).description(""))
            ->type_name("scale|none");
        app.add_option("--grid", grid,
                       "The process grid, R rows by C columns, R*C the number of ranks (default: the near-square "
                       "grid, R <= C)")
            ->check(CLI::Validator(
                [ranks](std::string& text) {
                    int r = 0, c = 0;
                    return parse_grid(text, ranks, &r, &c);
                },
                ""))
            ->type_name("RxC");
        app.add_option("--block", mpi->nb,
                       "The block size of the block-cyclic layout (default: " + std::to_string(korvane::tuning::mpi_block_size) +
                           ")")
            ->check(CLI::Range(korvane::tuning::mpi_min_block_size, 4096).description(""))
            ->type_name("NB");
    };
    FrontEnd front_end;
    front_end.name = "korvane-mpi";
    front_end.description = description;
    front_end.adapt = adapt;
    if (!parse_options(argc, argv, options, status, front_end)) {
        return false;
    }
    if (grid.empty()) {
        default_grid(ranks, &mpi->nprow, &mpi->npcol);
    } else {
        parse_grid(grid, ranks, &mpi->nprow, &mpi->npcol);
    }
    // ScaLAPACK's Schur form of this library was seen to stall, its ranks
    // waiting on one another for good, on a single row or column of three
    // or more processes once n reaches a few hundred (docs/cluster.md).
    if (std::min(mpi->nprow, mpi->npcol) == 1 && ranks > 2) {
        std::cerr << "korvane-mpi: the grid " << mpi->nprow << "x" << mpi->npcol
                  << " is a single row or column of more than two processes, on which ScaLAPACK's Schur form can "
                     "stall; run on a number of ranks with a grid of at least two rows and two columns (4, 6, 8, "
                     "9, ...), or give one with --grid\nTry 'korvane-mpi --help' for more information.\n";
        *status = exit_usage;
        return false;
    }
    if (mpi->nb == 0) {
        mpi->nb = korvane::tuning::mpi_block_size;
    }
    mpi->balance = balance == "scale";
    return true;
}
