// The distributed engine's input and output on the ranks the test runs on
// (mpirun -n 1, 2 and 4): every rank's part of the matrix against the whole
// matrix as the exact program reads the same file, the faults of a file as
// the exact program tells them, and the .npy output as numpy loads it.
#include "distributed_io.h"

#include "block_cyclic_index.h"
#include "matrix_file.h"
#include "matrix_input.h"

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int rank_in_world()
{
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    return rank;
}

int ranks_in_world()
{
    int size = 1;
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    return size;
}

// A folder all ranks see, made by rank 0 for the whole run.
std::string scratch;

std::string scratch_path(const std::string& name)
{
    return scratch + "/" + name;
}

// Rank 0 writes the file; every rank then finds it there.
void write_file(const std::string& path, const std::string& bytes)
{
    if (rank_in_world() == 0) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    MPI_Barrier(MPI_COMM_WORLD);
}

// ---- The formats, written from a matrix

using Dense = std::vector<std::vector<double>>;

std::string number(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Entries over many magnitudes and both signs, some zero.
Dense random_matrix(int n, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    Dense A(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n)));
    for (auto& row : A) {
        for (double& a : row) {
            a = random() % 7 == 0 ? 0.0 : std::ldexp(mantissa(random), exponent(random));
        }
    }
    return A;
}

std::string text_layout(const Dense& A)
{
    const int n = static_cast<int>(A.size());
    std::string out = std::to_string(n) + "\n";
    for (const auto& row : A) {
        for (double a : row) {
            out += number(a) + " ";
        }
        out += "\n";
    }
    return out;
}

// Array: the columns, each from the first row its symmetry gives.
std::string market_array(const Dense& A, const std::string& symmetry)
{
    const int n = static_cast<int>(A.size());
    const int skip = symmetry == "general" ? -n : symmetry == "symmetric" ? 0 : 1;
    std::string out = "%%MatrixMarket matrix array real " + symmetry + "\n% a comment\n" + std::to_string(n) + " " +
                      std::to_string(n) + "\n";
    for (int j = 0; j < n; ++j) {
        for (int i = std::max(0, j + skip); i < n; ++i) {
            out += number(A[i][j]) + "\n";
        }
    }
    return out;
}

// Coordinate: the entries the symmetry gives, shuffled, each nonzero one
// split in two entries that the reader sums, the row written with leading
// zeros now and then.
std::string market_coordinate(const Dense& A, const std::string& symmetry, unsigned seed)
{
    const int n = static_cast<int>(A.size());
    const int skip = symmetry == "general" ? -n : symmetry == "symmetric" ? 0 : 1;
    std::vector<std::string> lines;
    for (int j = 0; j < n; ++j) {
        for (int i = std::max(0, j + skip); i < n; ++i) {
            if (A[i][j] != 0.0) {
                const std::string at = (i % 3 == 0 ? "00" : "") + std::to_string(i + 1) + " " + std::to_string(j + 1);
                lines.push_back(at + " " + number(A[i][j] / 4) + "\n");
                lines.push_back(at + " " + number(A[i][j] - A[i][j] / 4) + "\n");
            }
        }
    }
    std::shuffle(lines.begin(), lines.end(), std::mt19937(seed));
    std::string out = "%%MatrixMarket matrix coordinate real " + symmetry + "\n" + std::to_string(n) + " " +
                      std::to_string(n) + " " + std::to_string(lines.size()) + "\n";
    for (const std::string& line : lines) {
        out += line;
    }
    return out;
}

std::string npy_header(const std::string& descr, bool fortran_order, int n, int columns = -1)
{
    std::string dict = "{'descr': '" + descr + "', 'fortran_order': " + (fortran_order ? "True" : "False") +
                       ", 'shape': (" + std::to_string(n) + ", " + std::to_string(columns < 0 ? n : columns) +
                       "), }";
    dict += std::string((64 - (10 + dict.size() + 1) % 64) % 64, ' ') + "\n";
    return std::string("\x93NUMPY\x01\x00", 8) + static_cast<char>(dict.size() & 0xff) +
           static_cast<char>(dict.size() >> 8) + dict;
}

// The bytes of v as descr stores it ('<f8', '>f8', '<f4', '>i4', ...).
std::string npy_value(const std::string& descr, double v)
{
    const int size = descr[2] - '0';
    std::uint64_t bits = 0;
    if (descr[1] == 'f' && size == 8) {
        std::memcpy(&bits, &v, 8);
    } else if (descr[1] == 'f') {
        const float f = static_cast<float>(v);
        std::uint32_t b = 0;
        std::memcpy(&b, &f, 4);
        bits = b;
    } else {
        bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
    }
    std::string out;
    for (int k = 0; k < size; ++k) {
        const int shift = 8 * (descr[0] == '>' ? size - 1 - k : k);
        out += static_cast<char>((bits >> shift) & 0xff);
    }
    return out;
}

std::string npy(const Dense& A, const std::string& descr, bool fortran_order)
{
    const int n = static_cast<int>(A.size());
    std::string out = npy_header(descr, fortran_order, n);
    for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b) {
            const double v = fortran_order ? A[b][a] : A[a][b];
            out += npy_value(descr, descr[1] == 'f' ? v : std::round(v * 1e9));
        }
    }
    return out;
}

// ---- The exact program's reading, and the distributed one

struct ExactRead {
    int status = 0;
    int n = 0;
    OwnedMatrix A;
    std::string message; // as the command line prints it, "korvane-mpi: " first
};

ExactRead read_exactly(const std::string& path)
{
    ExactRead read;
    std::ostringstream messages;
    const ReadOutcome outcome = read_matrix_from(path.c_str(), read_any_matrix, messages, &read.n, &read.A,
                                                 MessageForm::command_line("korvane-mpi"));
    read.status = outcome == ReadOutcome::read ? 0 : outcome == ReadOutcome::no_memory ? 5 : 1;
    read.message = messages.str();
    return read;
}

struct GridCase {
    int nprow, npcol;
    bool by_columns; // ranks placed down the columns of the grid rather than along its rows
};

BlockCyclic layout_on(const GridCase& grid, int nb)
{
    const int r = rank_in_world();
    const int myrow = grid.by_columns ? r % grid.nprow : r / grid.npcol;
    const int mycol = grid.by_columns ? r / grid.nprow : r % grid.npcol;
    BlockCyclic layout;
    layout.nb = nb;
    layout.nprow = grid.nprow;
    layout.npcol = grid.npcol;
    layout.myrow = myrow;
    layout.mycol = mycol;
    return layout;
}

// The grids of the ranks the test runs on.
std::vector<GridCase> grids()
{
    const int p = ranks_in_world();
    std::vector<GridCase> all{{1, p, false}};
    if (p > 1) {
        all.push_back({p, 1, false});
    }
    if (p == 4) {
        all.push_back({2, 2, false});
        all.push_back({2, 2, true});
    }
    return all;
}

// Every value of this rank's part is the value of the whole matrix at its
// place, to the bit.
void expect_part_of(const double* const* A, int n, const BlockCyclic& layout, const std::vector<double>& local)
{
    ASSERT_EQ(layout.n, n);
    ASSERT_EQ(local.size(), static_cast<std::size_t>(layout.lld) * static_cast<std::size_t>(layout.local_cols));
    int wrong = 0;
    for (int lc = 0; lc < layout.local_cols; ++lc) {
        for (int lr = 0; lr < layout.local_rows; ++lr) {
            const long long i = global_of(lr, layout.nb, layout.myrow, layout.nprow);
            const long long j = global_of(lc, layout.nb, layout.mycol, layout.npcol);
            const double a = local[static_cast<std::size_t>(lr) + static_cast<std::size_t>(lc) * layout.lld];
            wrong += std::memcmp(&a, &A[i][j], sizeof a) != 0;
        }
    }
    EXPECT_EQ(wrong, 0) << "of " << layout.local_rows * layout.local_cols << " values";
}

TEST(BlockCyclic, CountsAndPlacesEveryIndexOnce)
{
    struct Case {
        int n, nb, nprocs;
        std::vector<int> counts;
    } const cases[] = {
        {10, 3, 2, {6, 4}},         // the last block short, on the second process
        {10, 3, 4, {3, 3, 3, 1}},   // one block each
        {2, 3, 4, {2, 0, 0, 0}},    // fewer indices than one block: the first process holds them all
        {12, 3, 2, {6, 6}},         // whole blocks, dealt evenly
        {7, 1, 3, {3, 2, 2}},       // one index to a block
        {130, 64, 2, {66, 64}},     // the third block, of two, back on the first
    };
    for (const Case& c : cases) {
        for (int p = 0; p < c.nprocs; ++p) {
            EXPECT_EQ(local_count(c.n, c.nb, p, c.nprocs), c.counts[static_cast<std::size_t>(p)])
                << c.n << " " << c.nb << " " << p;
        }
        for (long long g = 0; g < c.n; ++g) {
            const int p = owner_of(g, c.nb, c.nprocs);
            const int l = local_of(g, c.nb, c.nprocs);
            EXPECT_LT(l, local_count(c.n, c.nb, p, c.nprocs));
            EXPECT_EQ(global_of(l, c.nb, p, c.nprocs), g);
        }
    }
    const BlockCyclic layout = block_cyclic(10, 3, 2, 4, 1, 3);
    EXPECT_EQ(layout.local_rows, 4);
    EXPECT_EQ(layout.local_cols, 1);
    EXPECT_EQ(layout.lld, 4);
    EXPECT_EQ(block_cyclic(2, 3, 2, 2, 1, 1).lld, 1); // no rows, leading dimension 1
}

// Each format of a random matrix, on every grid, with blocks of 1, 3 and 64,
// orders below the grid, between, and beyond a block: each rank's part is
// the exact program's matrix there.
TEST(ReadDistributed, GivesEveryRankItsPartOfTheMatrixTheExactReaderReads)
{
    struct Format {
        const char* name;
        std::string (*write)(const Dense&);
    } const formats[] = {
        {"text", [](const Dense& A) { return text_layout(A); }},
        {"array general", [](const Dense& A) { return market_array(A, "general"); }},
        {"array symmetric", [](const Dense& A) { return market_array(A, "symmetric"); }},
        {"array skew", [](const Dense& A) { return market_array(A, "skew-symmetric"); }},
        {"coordinate general", [](const Dense& A) { return market_coordinate(A, "general", 1); }},
        {"coordinate symmetric", [](const Dense& A) { return market_coordinate(A, "symmetric", 2); }},
        {"coordinate skew", [](const Dense& A) { return market_coordinate(A, "skew-symmetric", 3); }},
        {"npy C <f8", [](const Dense& A) { return npy(A, "<f8", false); }},
        {"npy Fortran <f8", [](const Dense& A) { return npy(A, "<f8", true); }},
        {"npy Fortran >f8", [](const Dense& A) { return npy(A, ">f8", true); }},
        {"npy C >f4", [](const Dense& A) { return npy(A, ">f4", false); }},
        {"npy Fortran <i4", [](const Dense& A) { return npy(A, "<i4", true); }},
    };
    for (const int n : {1, 2, 7, 70}) {
        const Dense A = random_matrix(n, static_cast<unsigned>(n));
        for (const Format& format : formats) {
            const std::string path = scratch_path("matrix");
            write_file(path, format.write(A));
            const ExactRead exact = read_exactly(path);
            ASSERT_EQ(exact.status, 0) << format.name << ": " << exact.message;
            for (const GridCase& grid : grids()) {
                for (const int nb : {1, 3, 64}) {
                    SCOPED_TRACE(std::string(format.name) + ", n " + std::to_string(n) + ", grid " +
                                 std::to_string(grid.nprow) + "x" + std::to_string(grid.npcol) +
                                 (grid.by_columns ? " by columns" : "") + ", nb " + std::to_string(nb));
                    BlockCyclic layout = layout_on(grid, nb);
                    std::vector<double> local;
                    const IoOutcome outcome = read_distributed(MPI_COMM_WORLD, path, &layout, &local);
                    ASSERT_EQ(outcome.status, 0) << outcome.message;
                    expect_part_of(exact.A.get(), n, layout, local);
                }
            }
            MPI_Barrier(MPI_COMM_WORLD);
        }
    }
}

// What the exact program refuses, refused with its message, status 1, on
// every rank; the values spread over all ranks, so that a fault may lie on
// any of them.
TEST(ReadDistributed, RefusesWhatTheExactProgramRefusesWithItsMessage)
{
    const std::string nan_value = npy_value("<f8", std::nan("")), inf_value = npy_value("<f8", -INFINITY);
    const std::string one = npy_value("<f8", 1.0);
    auto repeated = [](const std::string& value, int times) {
        std::string out;
        for (int k = 0; k < times; ++k) {
            out += value;
        }
        return out;
    };
    struct Case {
        const char* why;
        std::string bytes;
    } const cases[] = {
        {"text: the file ends early", "3\n1 2 3\n4 5\n"},
        {"text: an entry is no number", "2\n1 2\n3 x\n"},
        {"text: more numbers than N x N", "2\n1 2\n3 4\n5\n"},
        {"text: no order", "0\n"},
        {"Matrix Market: complex", "%%MatrixMarket matrix array complex general\n1 1\n1 0\n"},
        {"Matrix Market: array ends early", "%%MatrixMarket matrix array real general\n2 2\n1\n2\n3\n"},
        {"Matrix Market: an index beyond the order",
         "%%MatrixMarket matrix coordinate real general\n3 3 2\n1 1 1\n4 1 2\n"},
        {"Matrix Market: more entries than declared",
         "%%MatrixMarket matrix coordinate real general\n3 3 1\n1 1 1\n2 2 2\n"},
        // The sum leaves the range at entry 2 (its row and column as
        // written), before the bad entry 3 is read.
        {"Matrix Market: a sum beyond range, then a bad entry",
         "%%MatrixMarket matrix coordinate real general\n3 3 3\n3 2 1e308\n03 002 1e308\n1 1 x\n"},
        // Entry 2's mirror image, at (1, 4), is where the sum leaves the range.
        {"Matrix Market: a mirrored sum beyond range",
         "%%MatrixMarket matrix coordinate real symmetric\n4 4 3\n4 1 1e308\n1 4 1e308\n2 2 1\n"},
        {"Matrix Market: an entry on the skew diagonal",
         "%%MatrixMarket matrix coordinate real skew-symmetric\n2 2 1\n2 2 1\n"},
        // The first value not finite in the order of the file is told,
        // though a later one may lie on another rank.
        {".npy C: nan before -inf",
         npy_header("<f8", false, 4) + repeated(one, 2) + nan_value + repeated(one, 3) + inf_value + repeated(one, 9)},
        {".npy Fortran: -inf first",
         npy_header("<f8", true, 4) + repeated(one, 9) + inf_value + repeated(one, 3) + nan_value + repeated(one, 2)},
        {".npy: the data ends early", npy_header("<f8", false, 3) + repeated(one, 5) + "abc"},
        {".npy: nan before the data ends", npy_header("<f8", true, 3) + repeated(one, 4) + nan_value + one},
        {".npy: more data than the shape", npy_header("<f8", false, 2) + repeated(one, 4) + "x"},
        {".npy: a complex type", npy_header("<c16", false, 2) + repeated(one, 8)},
        {".npy: not square", npy_header("<f8", false, 2, 3) + repeated(one, 6)},
    };
    for (const Case& c : cases) {
        const std::string path = scratch_path("malformed");
        write_file(path, c.bytes);
        const ExactRead exact = read_exactly(path);
        for (const GridCase& grid : grids()) {
            SCOPED_TRACE(std::string(c.why) + ", grid " + std::to_string(grid.nprow) + "x" +
                         std::to_string(grid.npcol));
            BlockCyclic layout = layout_on(grid, 1);
            std::vector<double> local;
            const IoOutcome outcome = read_distributed(MPI_COMM_WORLD, path, &layout, &local);
            EXPECT_EQ(exact.status, 1);
            EXPECT_EQ(outcome.status, 1);
            EXPECT_EQ(outcome.message, exact.message);
            EXPECT_TRUE(local.empty());
        }
        MPI_Barrier(MPI_COMM_WORLD);
    }
    // A file that is not there, and a folder.
    for (const std::string& path : {scratch_path("no such file"), scratch}) {
        const ExactRead exact = read_exactly(path);
        BlockCyclic layout = layout_on(grids()[0], 3);
        std::vector<double> local;
        const IoOutcome outcome = read_distributed(MPI_COMM_WORLD, path, &layout, &local);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.message, exact.message);
    }
}

// Rank 0's standard input from the file at path, from its start.
void standard_input_from(const std::string& path)
{
    if (rank_in_world() == 0) {
        const int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(dup2(fd, STDIN_FILENO), STDIN_FILENO);
        close(fd);
        std::clearerr(stdin);
        std::cin.clear();
    }
}

// "-" is standard input, read by rank 0 and dealt as any other file is,
// a .npy file too; its faults are told as those of "standard input".
TEST(ReadDistributed, ReadsStandardInputOnRankZero)
{
    const Dense A = random_matrix(7, 7u);
    struct Case {
        const char* why;
        std::string bytes;
    } const cases[] = {
        {"text", text_layout(A)},
        {"coordinate symmetric", market_coordinate(A, "symmetric", 4)},
        {"npy Fortran >f8", npy(A, ">f8", true)},
        {"text, short", "3\n1 2 3\n"},
        {"npy, short", npy(A, "<f8", false).substr(0, 200)},
    };
    for (const Case& c : cases) {
        const std::string path = scratch_path("piped");
        write_file(path, c.bytes);
        const ExactRead exact = read_exactly(path);
        std::string expected = exact.message;
        if (!expected.empty()) {
            expected.replace(expected.find(path), path.size(), "standard input");
        }
        for (const GridCase& grid : grids()) {
            SCOPED_TRACE(std::string(c.why) + ", grid " + std::to_string(grid.nprow) + "x" +
                         std::to_string(grid.npcol));
            standard_input_from(path);
            BlockCyclic layout = layout_on(grid, 3);
            std::vector<double> local;
            const IoOutcome outcome = read_distributed(MPI_COMM_WORLD, "-", &layout, &local);
            EXPECT_EQ(outcome.status, exact.status);
            EXPECT_EQ(outcome.message, expected);
            if (exact.status == 0) {
                expect_part_of(exact.A.get(), exact.n, layout, local);
            }
        }
        MPI_Barrier(MPI_COMM_WORLD);
    }
}

// An order whose parts cannot be had: status 5 on every rank, with the
// exact program's message, before any entry is read.
TEST(ReadDistributed, TellsMemoryItCannotHaveOnEveryRank)
{
    const std::string path = scratch_path("huge");
    write_file(path, "%%MatrixMarket matrix coordinate real general\n2147483647 2147483647 1\n1 1 1\n");
    for (const GridCase& grid : grids()) {
        BlockCyclic layout = layout_on(grid, 64);
        std::vector<double> local;
        const IoOutcome outcome = read_distributed(MPI_COMM_WORLD, path, &layout, &local);
        EXPECT_EQ(outcome.status, 5);
        EXPECT_EQ(outcome.message, "korvane-mpi: Allocation for A failed.\n");
        EXPECT_TRUE(local.empty());
    }
}

// Ranks that do not fill the grid they are given once each are told so,
// status 1 on every rank, before the file is opened.
TEST(ReadDistributed, RefusesAGridTheRanksDoNotFill)
{
    const std::string path = scratch_path("small.txt");
    write_file(path, "1\n5\n");
    const GridCase grid = grids()[0];
    BlockCyclic too_wide = layout_on(grid, 3);
    too_wide.npcol += 1;
    BlockCyclic all_at_the_start = layout_on(grid, 3);
    all_at_the_start.mycol = 0;
    for (BlockCyclic layout : {too_wide, all_at_the_start}) {
        if (ranks_in_world() == 1 && layout.npcol == 1) {
            continue; // one rank at (0, 0) fills a 1 x 1 grid
        }
        std::vector<double> local;
        const IoOutcome outcome = read_distributed(MPI_COMM_WORLD, path, &layout, &local);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.message, "korvane-mpi: the ranks do not fill the process grid 1 x " +
                                       std::to_string(layout.npcol) + " once each\n");
    }
}

bool has_leftover(const std::string& folder)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().find(".tmp-") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The matrix written by all ranks replaces an earlier file, keeping its
// permission bits, and is the matrix again for the exact reader and for
// numpy, '<f8' in Fortran order with the data at a multiple of 64 bytes.
TEST(WriteDistributedNpy, ReplacesAnEarlierFileWithTheWholeMatrix)
{
    for (const int n : {1, 7, 70}) {
        const Dense A = random_matrix(n, 100u + static_cast<unsigned>(n));
        const std::string input = scratch_path("input.txt");
        write_file(input, text_layout(A));
        const ExactRead exact = read_exactly(input);
        for (const GridCase& grid : grids()) {
            SCOPED_TRACE("n " + std::to_string(n) + ", grid " + std::to_string(grid.nprow) + "x" +
                         std::to_string(grid.npcol));
            const std::string output = scratch_path("output.npy");
            write_file(output, "earlier\n");
            if (rank_in_world() == 0) {
                chmod(output.c_str(), 0640);
            }
            BlockCyclic layout = layout_on(grid, 3);
            std::vector<double> local;
            ASSERT_EQ(read_distributed(MPI_COMM_WORLD, input, &layout, &local).status, 0);
            const IoOutcome outcome = write_distributed_npy(MPI_COMM_WORLD, output, layout, local.data());
            EXPECT_EQ(outcome.status, 0) << outcome.message;
            const ExactRead written = read_exactly(output);
            ASSERT_EQ(written.status, 0) << written.message;
            ASSERT_EQ(written.n, n);
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(std::memcmp(written.A[i], exact.A[i], static_cast<std::size_t>(n) * sizeof(double)), 0)
                    << "row " << i;
            }
            struct stat status {};
            ASSERT_EQ(stat(output.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0640u);
            EXPECT_FALSE(has_leftover(scratch));
            if (rank_in_world() == 0 && std::strlen(KORVANE_NUMPY_PYTHON) > 0) {
                // Rows of %.17g text give back every double.
                std::ofstream(scratch_path("rows.txt")) << text_layout(A).substr(text_layout(A).find('\n') + 1);
                const std::string check =
                    std::string(KORVANE_NUMPY_PYTHON) +
                    " -c \"import numpy, sys; a = numpy.load(sys.argv[1]); b = numpy.loadtxt(sys.argv[2], ndmin=2); "
                    "h = open(sys.argv[1], 'rb').read(10); "
                    "sys.exit(0 if a.dtype.str == '<f8' and a.flags.f_contiguous and a.shape == b.shape and "
                    "(a == b).all() and (10 + h[8] + 256 * h[9]) % 64 == 0 else 1)\" '" +
                    output + "' '" + scratch_path("rows.txt") + "'";
                EXPECT_EQ(std::system(check.c_str()), 0) << check;
            }
            MPI_Barrier(MPI_COMM_WORLD);
        }
    }
}

// A write that fails on one rank (the last, held to a file size limit below
// its offsets): status 4 on every rank, the earlier file as it was, and no
// new file left beside it.
TEST(WriteDistributedNpy, KeepsTheEarlierFileWhenOneRankCannotWrite)
{
    const std::string output = scratch_path("kept.npy");
    write_file(output, "earlier\n");
    BlockCyclic layout = layout_on(grids()[0], 3);
    layout = block_cyclic(40, 3, layout.nprow, layout.npcol, layout.myrow, layout.mycol);
    const std::vector<double> local(static_cast<std::size_t>(layout.lld * layout.local_cols), 1.0);
    const bool limited = rank_in_world() == ranks_in_world() - 1;
    rlimit before {};
    getrlimit(RLIMIT_FSIZE, &before);
    void (*file_size_signal)(int) = SIG_DFL;
    if (limited) {
        // A write beyond the limit then fails with EFBIG instead of ending the rank.
        file_size_signal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = before;
        small.rlim_cur = 100;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    const IoOutcome outcome = write_distributed_npy(MPI_COMM_WORLD, output, layout, local.data());
    if (limited) {
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, file_size_signal);
    }
    EXPECT_EQ(outcome.status, 4);
    EXPECT_EQ(outcome.message, "korvane-mpi: " + output + ": cannot be written in full\n");
    std::ifstream kept(output);
    const std::string contents((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(contents, "earlier\n");
    EXPECT_FALSE(has_leftover(scratch));
    MPI_Barrier(MPI_COMM_WORLD);
}

// A folder where the file should go: status 4 on every rank, the folder
// left as it was, nothing left beside it.
TEST(WriteDistributedNpy, RefusesAFolderAndLeavesIt)
{
    const std::string folder = scratch_path("a folder.npy");
    if (rank_in_world() == 0) {
        std::filesystem::create_directory(folder);
        std::ofstream(folder + "/inside") << "kept\n";
    }
    MPI_Barrier(MPI_COMM_WORLD);
    BlockCyclic layout = layout_on(grids()[0], 3);
    layout = block_cyclic(5, 3, layout.nprow, layout.npcol, layout.myrow, layout.mycol);
    const std::vector<double> local(static_cast<std::size_t>(layout.lld * layout.local_cols), 1.0);
    const IoOutcome outcome = write_distributed_npy(MPI_COMM_WORLD, folder, layout, local.data());
    EXPECT_EQ(outcome.status, 4);
    EXPECT_EQ(outcome.message, "korvane-mpi: " + folder + ": cannot be opened for writing\n");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::exists(folder + "/inside"));
    EXPECT_FALSE(has_leftover(scratch));
    MPI_Barrier(MPI_COMM_WORLD);
}

} // namespace

int main(int argc, char** argv)
{
    MPI_Init(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Rank 0 tells the run; the others only their failures.
    if (rank_in_world() != 0) {
        GTEST_FLAG_SET(brief, true);
    }
    char folder[] = "/tmp/korvane-mpi-io-XXXXXX";
    int made = 1;
    if (rank_in_world() == 0) {
        made = mkdtemp(folder) != nullptr;
    }
    MPI_Bcast(&made, 1, MPI_INT, 0, MPI_COMM_WORLD);
    MPI_Bcast(folder, sizeof folder, MPI_CHAR, 0, MPI_COMM_WORLD);
    if (!made) {
        std::fprintf(stderr, "cannot make a folder in /tmp\n");
        MPI_Abort(MPI_COMM_WORLD, 1);
    }
    scratch = folder;
    int failed = RUN_ALL_TESTS();
    int any_failed = 0;
    MPI_Allreduce(&failed, &any_failed, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    if (rank_in_world() == 0) {
        std::filesystem::remove_all(scratch);
    }
    MPI_Finalize();
    return any_failed;
}
