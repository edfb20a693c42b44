// korvane-mpi as a user runs it, under mpirun on 1, 2 and 4 ranks: its
// results are not the exact engine's bits, so they are held to what they
// must be instead. Each eigenpair must satisfy A v = lambda v to rounding on
// the matrix as given (the residual ratio |A V - V W|_1 / (|A|_1 |V|_1 n eps)
// below 20), and each eigenvalue must agree with the exact engine's within
// the error bound its condition number gives, times the 2n that two
// backward-stable solves can differ by.
#include "matrix_file.h"
#include "matrix_input.h"
#include "scratch_folder.h"

#include "korvane.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cplx = std::complex<double>;
using Rows = std::vector<std::vector<double>>;

struct MpiRun {
    int status;
    std::string out, err;
};

// korvane-mpi on `ranks` ranks, one thread each, in `folder`.
MpiRun run_mpi(const ScratchFolder& folder, int ranks, const std::string& arguments)
{
    const std::string dir = folder.path().string();
    const std::string command = "cd '" + dir + "' && OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 '" KORVANE_MPIEXEC
                                "' --allow-run-as-root --oversubscribe -n " +
                                std::to_string(ranks) + " '" KORVANE_MPI_EXE "' " + arguments +
                                " > stdout.txt 2> stderr.txt";
    const int raw = std::system(command.c_str());
    MpiRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", ""};
    run.out = read_file(folder.path() / "stdout.txt").value_or("");
    run.err = read_file(folder.path() / "stderr.txt").value_or("");
    return run;
}

void write_matrix(const std::filesystem::path& file, const Rows& A)
{
    std::ostringstream text;
    text.precision(17);
    text << A.size() << "\n";
    for (const auto& row : A) {
        for (double x : row) {
            text << x << ' ';
        }
        text << "\n";
    }
    write_file(file, text.str());
}

Rows random_matrix(int n, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::normal_distribution<double> normal;
    Rows A(n, std::vector<double>(n));
    for (auto& row : A) {
        for (double& x : row) {
            x = normal(random);
        }
    }
    return A;
}

// Entries falling from 1 to 1e-12 across the matrix: balancing matters.
Rows graded_matrix(int n, unsigned seed)
{
    Rows A = random_matrix(n, seed);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            A[i][j] *= std::pow(10.0, -6.0 * (i + j) / n);
        }
    }
    return A;
}

// The Frank matrix: upper Hessenberg, real eigenvalues, the small ones
// ill-conditioned.
Rows frank_matrix(int n)
{
    Rows A(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i) {
        for (int j = std::max(0, i - 1); j < n; ++j) {
            A[i][j] = n - std::max(i, j);
        }
    }
    return A;
}

// 2 x 2 rotation blocks a +- ib on the diagonal under a random upper
// triangle: every eigenvalue a complex pair, known exactly.
Rows pairs_matrix(int n, unsigned seed)
{
    Rows A = random_matrix(n, seed);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < i; ++j) {
            A[i][j] = 0.0;
        }
    }
    for (int k = 0; k + 1 < n; k += 2) {
        const double a = 0.1 * k, b = 1.0 + 0.05 * k;
        A[k][k] = a;
        A[k + 1][k + 1] = a;
        A[k][k + 1] = b;
        A[k + 1][k] = -b;
    }
    return A;
}

// The second difference -1 2 -1: symmetric, eigenvalues 2 - 2 cos(k pi / (n + 1)).
Rows second_difference(int n)
{
    Rows A(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i) {
        A[i][i] = 2.0;
        if (i > 0) {
            A[i][i - 1] = A[i - 1][i] = -1.0;
        }
    }
    return A;
}

double norm1(const Rows& A)
{
    double most = 0.0;
    for (std::size_t j = 0; j < A.size(); ++j) {
        double s = 0.0;
        for (const auto& row : A) {
            s += std::fabs(row[j]);
        }
        most = std::max(most, s);
    }
    return most;
}

struct Accuracy {
    double residual_ratio;  // |A V - V W|_1 / (|A|_1 |V|_1 n eps)
    double eigenvalue_gap;  // the largest |lambda - lambda exact| / bound
    double unit_length_gap; // the largest | |v|_2 - 1 |
};

Accuracy accuracy(const Rows& A, const nlohmann::json& results)
{
    const int n = static_cast<int>(A.size());
    std::vector<cplx> w;
    for (const auto& e : results.at("eigenvalues")) {
        w.emplace_back(e[0].get<double>(), e[1].get<double>());
    }
    std::vector<std::vector<cplx>> V;
    for (const auto& v : results.at("eigenvectors")) {
        std::vector<cplx> column;
        for (const auto& c : v) {
            column.emplace_back(c[0].get<double>(), c[1].get<double>());
        }
        V.push_back(column);
    }
    Accuracy a{0.0, 0.0, 0.0};
    double worst = 0.0, vnorm = 0.0;
    for (int j = 0; j < n; ++j) {
        double r = 0.0, v1 = 0.0, v2 = 0.0;
        for (int i = 0; i < n; ++i) {
            cplx s = 0.0;
            for (int k = 0; k < n; ++k) {
                s += A[i][k] * V[j][k];
            }
            r += std::abs(s - w[j] * V[j][i]);
            v1 += std::abs(V[j][i]);
            v2 += std::norm(V[j][i]);
        }
        worst = std::max(worst, r);
        vnorm = std::max(vnorm, v1);
        a.unit_length_gap = std::max(a.unit_length_gap, std::fabs(std::sqrt(v2) - 1.0));
    }
    a.residual_ratio = worst / (norm1(A) * vnorm * n * DBL_EPSILON);

    // Each exact eigenvalue against the nearest distributed one not yet taken.
    std::vector<double> flat;
    for (const auto& row : A) {
        flat.insert(flat.end(), row.begin(), row.end());
    }
    korvane::Options options;
    options.want_condition = true;
    const korvane::Eigensystem exact = korvane::solve(n, flat.data(), options);
    std::vector<bool> taken(n, false);
    for (int k = 0; k < n; ++k) {
        const cplx lambda(exact.wr()[k], exact.wi()[k]);
        int best = -1;
        for (int j = 0; j < n; ++j) {
            if (!taken[j] && (best < 0 || std::abs(w[j] - lambda) < std::abs(w[best] - lambda))) {
                best = j;
            }
        }
        taken[best] = true;
        const double bound = exact.error_bound()[k];
        if (std::isfinite(bound)) {
            a.eigenvalue_gap = std::max(a.eigenvalue_gap, std::abs(w[best] - lambda) / std::max(bound, DBL_MIN));
        }
    }
    return a;
}

struct Case {
    const char* name;
    std::function<Rows()> matrix;
    const char* why;
};

const Case cases[] = {
    {"random 50", [] { return random_matrix(50, 1); }, "smaller than one block: every rank but one holds nothing"},
    {"random 300", [] { return random_matrix(300, 2); }, "several blocks per rank, mostly complex pairs"},
    {"graded 200", [] { return graded_matrix(200, 3); }, "entries over twelve decades, balancing at work"},
    {"Frank 12", [] { return frank_matrix(12); }, "real eigenvalues, the small ones ill-conditioned"},
    {"pairs 120", [] { return pairs_matrix(120, 4); }, "every eigenvalue a complex pair, the complex path throughout"},
    {"second difference 151", [] { return second_difference(151); }, "symmetric and tridiagonal, an odd order"},
};

class MpiAccuracy : public ::testing::TestWithParam<int> {};

TEST_P(MpiAccuracy, EigenpairsOnTheMatrixAsGivenAndTheExactEigenvalues)
{
    const int ranks = GetParam();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.why);
        ScratchFolder folder;
        const Rows A = c.matrix();
        write_matrix(folder.path() / "A.txt", A);
        // A small block, so that even the small matrices spread over the grid.
        const MpiRun run = run_mpi(folder, ranks, "-v --block 16 --format json A.txt");
        ASSERT_EQ(run.status, 0) << run.err;
        const Accuracy a = accuracy(A, nlohmann::json::parse(run.out));
        std::printf("%-22s %d ranks: residual ratio %.3g, eigenvalue gap / bound %.3g\n", c.name, ranks,
                    a.residual_ratio, a.eigenvalue_gap);
        EXPECT_LT(a.residual_ratio, 20.0);
        // The bound is eps |A|_F kappa; each engine's backward error may
        // reach a modest multiple of n eps |A|, and the two errors add.
        EXPECT_LT(a.eigenvalue_gap, 2.0 * static_cast<double>(A.size()));
        EXPECT_LT(a.unit_length_gap, 1e-13);
    }
}

INSTANTIATE_TEST_SUITE_P(Ranks, MpiAccuracy, ::testing::Values(1, 2, 4));

TEST(MpiProgram, MalformedInputIsToldOnceAndEndsWithStatus1)
{
    ScratchFolder folder;
    write_file(folder.path() / "bad.txt", "2\n1 x\n3 4\n");
    const MpiRun run = run_mpi(folder, 2, "bad.txt");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("korvane-mpi: bad.txt: line 2: entry 2 (row 1, column 2) is not a number\n"),
              std::string::npos)
        << run.err;
}

TEST(MpiProgram, AFolderInPlaceOfTheOutputEndsWithStatus4)
{
    ScratchFolder folder;
    write_matrix(folder.path() / "A.txt", random_matrix(20, 5));
    std::filesystem::create_directory(folder.path() / "out");
    for (const char* output : {"out", "out.npy"}) {
        if (std::string(output) == "out.npy") {
            std::filesystem::create_directory(folder.path() / output);
        }
        const MpiRun run = run_mpi(folder, 2, std::string("-v -o ") + output + " A.txt");
        EXPECT_EQ(run.status, 4) << output;
        EXPECT_NE(run.err.find(std::string("korvane-mpi: ") + output + ": cannot be opened for writing"),
                  std::string::npos)
            << run.err;
    }
}

// The input, the results and the eigenvector file are checked against one
// another before anything is read, as korvane checks its own: an output that
// is the input under any name, through a link or as standard input, is
// refused with status 4 and the input stays as it was; so is an output in
// no folder, before a bad input is even read.
TEST(MpiProgram, NoOutputIsTheInputAndEachIsCheckedFirst)
{
    ScratchFolder folder;
    write_matrix(folder.path() / "m.txt", random_matrix(12, 8));
    write_file(folder.path() / "bad.txt", "2\n1 x\n3 4\n");
    // A .npy matrix to read: the eigenvectors of m.txt.
    ASSERT_EQ(run_mpi(folder, 2, "-v -o X.npy m.txt").status, 0);
    std::filesystem::create_symlink("X.npy", folder.path() / "L.npy");
    const std::string text = read_file(folder.path() / "m.txt").value();
    const std::string npy = read_file(folder.path() / "X.npy").value();
    const struct {
        const char* arguments;
        const char* refused; // the output named in the message
    } runs[] = {
        {"-v -o X.npy X.npy", "X.npy"},
        {"-v -o ./X.npy X.npy", "./X.npy"},
        {"-v -o L.npy X.npy", "L.npy"},
        {"-o m.txt - < m.txt", "m.txt"},
        {"-v -o X.npy - < X.npy", "X.npy"},
        {"-o missing/r.txt bad.txt", "missing/r.txt"},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.arguments);
        write_file(folder.path() / "m.txt", text);
        write_file(folder.path() / "X.npy", npy);
        const MpiRun run = run_mpi(folder, 2, r.arguments);
        EXPECT_EQ(run.status, 4);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(std::string("korvane-mpi: ") + r.refused + ": cannot be opened for writing\n"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(read_file(folder.path() / "m.txt"), text);
        EXPECT_EQ(read_file(folder.path() / "X.npy"), npy);
    }
}

TEST(MpiProgram, OptionsThatDoNotApplyAreRefusedWithStatus2)
{
    ScratchFolder folder;
    write_matrix(folder.path() / "A.txt", random_matrix(4, 6));
    const struct {
        const char* arguments;
        const char* told;
    } refused[] = {
        {"--condition A.txt", "--condition does not apply"},
        {"--threads 2 A.txt", "--threads does not apply"},
        {"--sort real A.txt", "--sort does not apply"},
        {"--plot p.svg A.txt", "--plot does not apply"},
        {"--balance classic A.txt", "--balance"},
        {"--grid 3x1 A.txt", "--grid: the grid has 3 processes, the run 2"},
        {"--block 2 A.txt", "--block"},
    };
    for (const auto& r : refused) {
        const MpiRun run = run_mpi(folder, 2, r.arguments);
        EXPECT_EQ(run.status, 2) << r.arguments;
        EXPECT_NE(run.err.find(r.told), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// --grid on 2 ranks. Its numbers are read whole, never wrapped: a side
// beyond any process count is refused as typed, and the grid's processes
// are counted exactly, however many there are.
TEST(MpiProgram, GridsAreReadWithoutWrapping)
{
    ScratchFolder folder;
    write_matrix(folder.path() / "A.txt", random_matrix(4, 8));
    const struct {
        const char* grid;
        int status;
        const char* told; // on standard error; "" when the run succeeds
    } grids[] = {
        {"1x2", 0, ""},
        {"0001x02", 0, ""}, // leading zeros are still whole numbers
        // 2^32 + 2 and 2^32 + 1: once taken as 2 and 1.
        {"4294967298x1", 2, "--grid: 4294967298 is out of range: a grid's rows and columns are 1 to 2147483647"},
        {"1x4294967297", 2, "--grid: 4294967297 is out of range"},
        {"4294967297x2", 2, "--grid: 4294967297 is out of range"},
        // Once told as 1215752191 processes, 99999999999 modulo 2^32.
        {"99999999999x1", 2, "--grid: 99999999999 is out of range"},
        {"00099999999999x1", 2, "--grid: 00099999999999 is out of range"},
        {"123456789012345678901234567890x1", 2, "--grid: 123456789012345678901234567890 is out of range"},
        {"2147483648x1", 2, "--grid: 2147483648 is out of range"},
        // Sides within range whose product is beyond an int.
        {"65536x65536", 2, "--grid: the grid has 4294967296 processes, the run 2"},
        {"2147483647x2147483647", 2, "--grid: the grid has 4611686014132420609 processes, the run 2"},
        // Not two whole numbers.
        {"0x2", 2, "--grid: the grid is RxC, two whole numbers of at least 1"},
        {"+1x2", 2, "--grid: the grid is RxC"},
        {"1x2x1", 2, "--grid: the grid is RxC"},
        {"1x", 2, "--grid: the grid is RxC"},
    };
    for (const auto& g : grids) {
        const MpiRun run = run_mpi(folder, 2, std::string("--grid '") + g.grid + "' A.txt");
        EXPECT_EQ(run.status, g.status) << g.grid << ": " << run.err;
        if (g.status == 0) {
            EXPECT_NE(run.out.find("The eigenvalues are:"), std::string::npos) << g.grid;
        } else {
            EXPECT_NE(run.err.find(std::string("korvane-mpi: ") + g.told), std::string::npos)
                << g.grid << ": " << run.err;
            EXPECT_EQ(run.out, "") << g.grid;
        }
    }
}


// The eigenvectors in the .npy file `file` are those of the JSON `whole`,
// bit for bit, column j of the array column j of B in the real layout.
void expect_npy_holds_the_vectors(const std::filesystem::path& file, const nlohmann::json& whole)
{
    std::ostringstream messages;
    int order = 0;
    OwnedMatrix B;
    ASSERT_EQ(read_matrix_from(file.c_str(), read_any_matrix, messages, &order, &B,
                               MessageForm::command_line()), ReadOutcome::read)
        << messages.str();
    const auto& wi = whole.at("eigenvalues");
    const auto& V = whole.at("eigenvectors");
    const int n = static_cast<int>(wi.size());
    ASSERT_EQ(order, n);
    for (int j = 0; j < n; ++j) {
        // A pair's second column holds the first vector's imaginary part.
        const bool second = wi[j][1].get<double>() < 0.0;
        for (int i = 0; i < n; ++i) {
            const double expected = second ? V[j - 1][i][1].get<double>() : V[j][i][0].get<double>();
            ASSERT_EQ(B[i][j], expected) << "row " << i << ", column " << j;
        }
    }
}

// A rank waiting on another gives its core away instead of polling: while
// rank 0 waits for its input to come down a pipe, rank 1 waits on rank 0.
// Over a second and a half of that wait a polling rank spends all the time
// it is given on the processor, a sleeping one a few percent of it.
TEST(MpiProgram, ARankWaitingOnAnotherLeavesItsCore)
{
    ScratchFolder folder;
    const std::filesystem::path dir = folder.path();
    write_matrix(dir / "A.txt", random_matrix(4, 9));
    ASSERT_EQ(mkfifo((dir / "hold").c_str(), 0600), 0);
    const std::string command = "cd '" + dir.string() +
                                "' && (cat hold | OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 '" KORVANE_MPIEXEC
                                "' --allow-run-as-root --oversubscribe -n 2 '" KORVANE_MPI_EXE
                                "' - > stdout.txt 2> stderr.txt; echo $? > status.txt) &";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The ranks are the program's processes working in the folder.
    const auto ranks = [&] {
        std::vector<std::filesystem::path> found;
        const std::filesystem::path program = std::filesystem::canonical(KORVANE_MPI_EXE);
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::error_code error;
            if (std::filesystem::read_symlink(entry.path() / "exe", error) == program &&
                std::filesystem::read_symlink(entry.path() / "cwd", error) == dir) {
                found.push_back(entry.path());
            }
        }
        return found;
    };
    // The processor time of a process so far, in clock ticks: user and
    // system, the 12th and 13th fields after the name's parenthesis.
    const auto ticks = [](const std::filesystem::path& process) {
        std::istringstream fields(read_file(process / "stat").value_or(""));
        std::string field;
        while (fields >> field && field.back() != ')') {
        }
        long user = 0, system = 0;
        for (int k = 0; k < 11 && fields >> field; ++k) {
        }
        fields >> user >> system;
        return user + system;
    };
    std::vector<std::filesystem::path> running = ranks();
    for (int tries = 0; running.size() < 2 && tries < 600; ++tries) {
        usleep(50'000);
        running = ranks();
    }
    // Past MPI_Init, rank 0 reads the pipe and rank 1 waits for its part.
    usleep(1'000'000);
    std::vector<long> before;
    for (const auto& process : running) {
        before.push_back(ticks(process));
    }
    const auto begun = std::chrono::steady_clock::now();
    usleep(1'500'000);
    std::vector<long> spent;
    for (std::size_t r = 0; r < running.size(); ++r) {
        spent.push_back(ticks(running[r]) - before[r]);
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    {
        std::ofstream input(dir / "hold");
        input << read_file(dir / "A.txt").value_or("");
    }
    for (int tries = 0; !std::filesystem::exists(dir / "status.txt") && tries < 1200; ++tries) {
        usleep(50'000);
    }
    EXPECT_EQ(read_file(dir / "status.txt").value_or(""), "0\n") << read_file(dir / "stderr.txt").value_or("");
    EXPECT_NE(read_file(dir / "stdout.txt").value_or("").find("The eigenvalues are:"), std::string::npos);
    ASSERT_EQ(running.size(), 2u);
    const double ticks_per_second = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (std::size_t r = 0; r < running.size(); ++r) {
        EXPECT_LT(spent[r] / ticks_per_second, 0.25 * elapsed)
            << running[r] << " spent " << spent[r] / ticks_per_second << " s on the processor in " << elapsed
            << " s of waiting";
    }
}

// The eigenvectors written to .npy by all ranks are those the same run
// writes as JSON, bit for bit, column j of the array column j of B.
TEST(MpiProgram, VectorsToNpyAndEigenvaluesToStandardOutput)
{
    ScratchFolder folder;
    const int n = 70;
    write_matrix(folder.path() / "A.txt", random_matrix(n, 7));
    const MpiRun json = run_mpi(folder, 4, "-v --block 8 --format json A.txt");
    ASSERT_EQ(json.status, 0) << json.err;
    const MpiRun npy = run_mpi(folder, 4, "-v --block 8 --format json -o B.npy A.txt");
    ASSERT_EQ(npy.status, 0) << npy.err;
    const nlohmann::json whole = nlohmann::json::parse(json.out), values = nlohmann::json::parse(npy.out);
    EXPECT_EQ(values.at("eigenvalues"), whole.at("eigenvalues"));
    EXPECT_FALSE(values.contains("eigenvectors"));
    expect_npy_holds_the_vectors(folder.path() / "B.npy", whole);
}

// On one grid, the bits of a solve do not depend on how the matrix came
// (text, Matrix Market, .npy read by every rank) or where the results go
// (JSON gathered on rank 0, --fingerprint, the vectors written to .npy by
// all ranks), for each balancing: the agreement docs/cluster.md gives. On 1
// rank and on a 2 x 2 grid; the two grids need not agree with each other.
// The .npy input comes with the vectors to .npy, whose eigenvalues and
// vectors are compared with the JSON's one by one.
TEST(MpiProgram, OneGridGivesTheSameBitsThroughEveryReaderAndWriter)
{
    ScratchFolder folder;
    const int n = 24;
    // The input as .npy in Fortran order, as the program writes it: the
    // eigenvectors of a random matrix, a general matrix of order n. The
    // same doubles then go to the text layout and to Matrix Market.
    write_matrix(folder.path() / "R.txt", random_matrix(n, 8));
    ASSERT_EQ(run_mpi(folder, 1, "-v -q -o A.npy R.txt").status, 0);
    std::ostringstream messages;
    int order = 0;
    OwnedMatrix A;
    ASSERT_EQ(read_matrix_from((folder.path() / "A.npy").c_str(), read_any_matrix, messages, &order, &A,
                               MessageForm::command_line()),
              ReadOutcome::read)
        << messages.str();
    ASSERT_EQ(order, n);
    Rows rows(n, std::vector<double>(n));
    std::ostringstream market;
    market.precision(17);
    market << "%%MatrixMarket matrix array real general\n" << n << " " << n << "\n";
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            rows[i][j] = A[i][j];
            market << A[i][j] << "\n";
        }
    }
    write_matrix(folder.path() / "A.txt", rows);
    write_file(folder.path() / "A.mtx", market.str());

    // Each balancing on one rank; the 2 x 2 grid with the default one.
    const std::pair<int, const char*> runs[] = {{1, "scale"}, {1, "none"}, {4, "scale"}};
    for (const auto& [ranks, balance] : runs) {
        SCOPED_TRACE(std::to_string(ranks) + " ranks, --balance " + balance);
        const std::string options = std::string("-v --block 8 --balance ") + balance;
        const MpiRun json = run_mpi(folder, ranks, options + " --format json A.txt");
        ASSERT_EQ(json.status, 0) << json.err;
        const nlohmann::json whole = nlohmann::json::parse(json.out);
        const MpiRun printed = run_mpi(folder, ranks, options + " --fingerprint A.mtx");
        EXPECT_EQ(printed.status, 0) << printed.err;
        EXPECT_EQ(printed.out, whole.at("fingerprint").get<std::string>() + "\n");
        const MpiRun npy = run_mpi(folder, ranks, options + " --format json -o V.npy A.npy");
        ASSERT_EQ(npy.status, 0) << npy.err;
        EXPECT_EQ(nlohmann::json::parse(npy.out).at("eigenvalues"), whole.at("eigenvalues"));
        expect_npy_holds_the_vectors(folder.path() / "V.npy", whole);
    }
}

} // namespace
