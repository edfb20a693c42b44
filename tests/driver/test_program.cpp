// The built program as a user meets it: a separate process in a fresh folder,
// the answers on standard input, the console and KorvaneRes.txt compared byte
// for byte.
#include "console_text.h"
#include "korvane_solver.h"
#include "scratch_folder.h"
#include "test_matrix.h"
#include "thread_count.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace console_text;

// What a successful run shows, whichever answers it had.
const std::string computed = banner + second_question + normal_end + done + closing_pause;

// diag(3, -1): balancing isolates both rows, so the results are exact.
const std::string diagonal = "2\n3 0\n0 -1\n";
const std::string diagonal_values = "The eigenvalues are:\n\n3 + 0i \n-1 + 0i \n\n";
const std::string diagonal_vectors = diagonal_values + "The eigenvector Matrix is:\n\n1   0   \n0   1   \n\n";

// Far beyond any run of these tests, also on a loaded machine.
constexpr unsigned hang_limit_seconds = 60;

// What the program's process meets beyond its folder and its input.
struct Limits {
    rlim_t address_space = 0; // bytes; 0 for no limit; makes large allocations fail
    rlim_t file_size = 0;     // bytes; 0 for no limit
    bool file_size_signal_ignored = false;
    bool console_closed = false; // standard output a pipe that nobody reads
};

struct Outcome {
    int status = -1; // the exit status, or -1 when the program did not exit normally
    std::string console;
    std::string errors;
    std::optional<std::string> results;
};

// A fresh folder with the program's working folder `work` inside it; the
// answers and the console stay beside `work`, out of the program's sight.
class ProgramFolder {
public:
    ProgramFolder() { std::filesystem::create_directory(work()); }

    std::filesystem::path work() const { return scratch_.path() / "work"; }

    void put_matrix_file(const std::string& content) const { write_file(work() / "KorvaneIn.txt", content); }

    // Runs the program with `answers` as its whole standard input.
    Outcome run(const std::string& answers, const Limits& limits = {}) const
    {
        const std::filesystem::path in = scratch_.path() / "answers.txt";
        const std::filesystem::path out = scratch_.path() / "console.txt";
        const std::filesystem::path err = scratch_.path() / "errors.txt";
        const std::filesystem::path work_folder = work();
        write_file(in, answers);

        Outcome run;
        const pid_t child = fork();
        if (child == 0) {
            // Only async-signal-safe calls between fork and exec.
            const int in_fd = open(in.c_str(), O_RDONLY);
            const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in_fd < 0 || out_fd < 0 || err_fd < 0 || dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 ||
                dup2(err_fd, 2) < 0 || chdir(work_folder.c_str()) != 0) {
                _exit(126);
            }
            if (limits.console_closed) {
                int ends[2];
                if (pipe(ends) != 0 || close(ends[0]) != 0 || dup2(ends[1], 1) < 0) {
                    _exit(126);
                }
            }
            const rlimit address_space{limits.address_space, limits.address_space};
            const rlimit file_size{limits.file_size, limits.file_size};
            if ((limits.address_space != 0 && setrlimit(RLIMIT_AS, &address_space) != 0) ||
                (limits.file_size != 0 && setrlimit(RLIMIT_FSIZE, &file_size) != 0) ||
                (limits.file_size_signal_ignored && signal(SIGXFSZ, SIG_IGN) == SIG_ERR)) {
                _exit(126);
            }
            // A run that hangs is killed and fails its test instead of
            // holding up the whole suite. The bound is loose on purpose: it
            // catches a hang, it does not time the program.
            alarm(hang_limit_seconds);
            execl(KORVANE_EXE, KORVANE_EXE, static_cast<char*>(nullptr));
            _exit(127);
        }
        if (child < 0) {
            ADD_FAILURE() << "fork failed";
            return run;
        }
        int status = 0;
        if (waitpid(child, &status, 0) == child) {
            if (WIFEXITED(status)) {
                run.status = WEXITSTATUS(status);
            } else if (WIFSIGNALED(status)) {
                ADD_FAILURE() << "the program was killed by signal " << WTERMSIG(status)
                              << (WTERMSIG(status) == SIGALRM ? " (it ran too long: a hang?)" : "");
            }
        }
        run.console = read_file(out).value_or("");
        run.errors = read_file(err).value_or("");
        run.results = read_file(work_folder / "KorvaneRes.txt");
        return run;
    }

private:
    ScratchFolder scratch_;
};

// Every run ends with status 0 and writes nothing to standard error.
void expect_clean_end(const Outcome& run)
{
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "") << "nothing goes to standard error";
}

// One run of the program: the matrix file (none when absent), the answers,
// and what must come of them (no results file when absent); the results file
// of an earlier run may be there before it.
struct Case {
    const char* name;
    std::optional<std::string> matrix_file;
    std::string answers;
    std::string console;
    std::optional<std::string> results;
    std::optional<std::string> earlier_results = std::nullopt;
};

void expect_run(const Case& c)
{
    SCOPED_TRACE(c.name);
    const ProgramFolder folder;
    if (c.matrix_file) {
        folder.put_matrix_file(*c.matrix_file);
    }
    if (c.earlier_results) {
        write_file(folder.work() / "KorvaneRes.txt", *c.earlier_results);
    }
    const Outcome run = folder.run(c.answers);
    expect_clean_end(run);
    EXPECT_EQ(run.console, c.console);
    EXPECT_EQ(run.results, c.results);
}

std::string missing_entry(int entry, int row, int column)
{
    return "Entry " + std::to_string(entry) + " (row " + std::to_string(row) + ", column " +
           std::to_string(column) + ") of KorvaneIn.txt is missing or is not a number. Program terminated. \n";
}

// The paths that end before the solver runs: no results file on any of them,
// and the closing pause only after a first answer that is not yes.
TEST(Program, EndsBeforeComputingWithTheRightMessage)
{
    const Case cases[] = {
        {"end of input at the first question", diagonal, "", banner + not_ready + closing_pause, std::nullopt},
        {"first answer other than yes", diagonal, "n\ny\n", banner + not_ready + closing_pause, std::nullopt},
        {"first answer is a word starting with another letter", diagonal, "ok\n",
         banner + not_ready + closing_pause, std::nullopt},
        {"no input file", std::nullopt, "y\ny\n", banner + "Cannot open the input file.\n", std::nullopt},
        {"order of 1", "1\n5\n", "y\ny\n", banner + invalid_dimension, std::nullopt},
        {"empty file", "", "y\ny\n", banner + invalid_dimension, std::nullopt},
        {"byte-order mark", "\xEF\xBB\xBF" "2\n3 0\n0 -1\n", "y\ny\n", banner + invalid_dimension, std::nullopt},
        {"file too short", "3\n1 2 3\n4 5 6\n", "y\ny\n", banner + missing_entry(7, 3, 1), std::nullopt},
        {"entry that is a word", "2\n1 2\nthree 4\n", "y\ny\n", banner + missing_entry(3, 2, 1), std::nullopt},
    };
    for (const Case& c : cases) {
        expect_run(c);
    }
}

TEST(Program, ComputesForEveryFormOfTheAnswers)
{
    const Case cases[] = {
        {"y and y", diagonal, "y\ny\n", computed, diagonal_vectors},
        {"Y and Y", diagonal, "Y\nY\n", computed, diagonal_vectors},
        {"blanks, tabs and empty lines before the answers", diagonal, "\n\n \t y\n\n   \nY\n", computed,
         diagonal_vectors},
        {"both answers on one line", diagonal, "y y\n", computed, diagonal_vectors},
        {"no eigenvectors wanted", diagonal, "y\nn\n", computed, diagonal_values},
        {"end of input at the second question", diagonal, "y\n", computed, diagonal_values},
        // y answers the first question, e the second, s the closing pause.
        {"the word yes", diagonal, "yes\n", computed, diagonal_values},
        {"CR LF line ends everywhere", "2\r\n3 0\r\n0 -1\r\n", "y\r\ny\r\n", computed, diagonal_vectors},
        {"matrix on one line with numbers after it", "2 3 0 0 -1 7 8 junk", "y\ny\n", computed,
         diagonal_vectors},
        {"conjugate pair", "2\n0 -1\n1 0\n", "y\nn\n", computed,
         "The eigenvalues are:\n\n0 + 1i \n0 + -1i \n\n"},
    };
    for (const Case& c : cases) {
        expect_run(c);
    }
}

// The eigensystem that a results file with eigenvectors prints, read back
// and checked against the matrix file it came from: every printed pair has
// a residual |A v - lambda v| at the rounding level of the 15 printed
// digits, relative to |A|_F |v|, and every vector has unit length.
void expect_printed_eigensystem(const std::string& matrix_file, const std::string& results)
{
    using cplx = std::complex<double>;
    std::istringstream m(matrix_file);
    int n = 0;
    m >> n;
    std::vector<double> a(static_cast<size_t>(n) * n);
    double norm = 0.0;
    for (double& x : a) {
        m >> x;
        norm = std::hypot(norm, x);
    }
    std::istringstream r(results);
    std::string word;
    r >> word >> word >> word; // The eigenvalues are:
    std::vector<cplx> lambda(n);
    for (cplx& l : lambda) {
        double re = 0.0;
        std::string plus, im;
        r >> re >> plus >> im;
        ASSERT_EQ(plus, "+");
        ASSERT_EQ(im.back(), 'i');
        im.pop_back();
        l = {re, std::stod(im)};
    }
    r >> word >> word >> word >> word; // The eigenvector Matrix is:
    ASSERT_EQ(word, "is:");
    std::vector<double> v(static_cast<size_t>(n) * n);
    for (double& x : v)
        r >> x;
    ASSERT_FALSE(r.fail()) << "the results file is incomplete";
    const double tolerance = 10.0 * n * 1e-15;
    for (int j = 0; j < n; ++j) {
        // A complex pair: columns j and j+1 hold the real and imaginary parts
        // of the vector of line j, the conjugate belongs to line j+1.
        const bool pair = lambda[j].imag() != 0.0;
        std::vector<cplx> x(n);
        for (int i = 0; i < n; ++i)
            x[i] = pair ? cplx(v[i * n + j], v[i * n + j + 1]) : cplx(v[i * n + j], 0.0);
        double residual = 0.0, length = 0.0;
        for (int i = 0; i < n; ++i) {
            cplx ax = 0.0;
            for (int k = 0; k < n; ++k)
                ax += a[i * n + k] * x[k];
            residual = std::hypot(residual, std::abs(ax - lambda[j] * x[i]));
            length = std::hypot(length, std::abs(x[i]));
        }
        EXPECT_LE(residual, tolerance * norm * length) << "eigenpair " << j;
        EXPECT_NEAR(length, 1.0, tolerance) << "eigenvector " << j;
        if (pair) {
            EXPECT_EQ(lambda[j + 1], std::conj(lambda[j])) << "eigenvalue " << j + 1;
            ++j;
        }
    }
}

// Whole runs on matrices whose results were checked by hand, each printed
// eigensystem also checked by its residual and lengths.
TEST(Program, WritesTheEigensystemOfRealMatrices)
{
    // The bundled example: a complex pair, then a real eigenvalue.
    const std::string example = "3\n1 2 3\n-2 1 4\n0.5 -1 2\n";
    const std::string example_values =
        "The eigenvalues are:\n\n"
        "0.611663291481728 + 2.78012402863343i \n"
        "0.611663291481728 + -2.78012402863343i \n"
        "2.77667341703655 + 0i \n\n";
    const std::string example_vectors =
        example_values +
        "The eigenvector Matrix is:\n\n"
        "0.165116278182828   0.585239550268421   0.878705908189888   \n"
        "-0.641234267783758   0.40435905013755   0.0729524971783473   \n"
        "-0.136230237544217   -0.192314789475484   0.471756144705745   \n\n";
    // A Jordan block: the repeated eigenvalue's second vector is the first
    // again, up to the tiny component its replaced zero divisor leaves.
    const std::string jordan = "2\n2 1\n0 2\n";
    const std::string jordan_values = "The eigenvalues are:\n\n2 + 0i \n2 + 0i \n\n";
    // Entries from 1e-320 to 1e300: the eigenvalues (1 -+ sqrt 5)/2, and
    // vectors (-1, -1e-300 / (1 - lambda)) whose second components a plain
    // sum of squares would have turned into zeros.
    const std::string wide = "2\n1e-320 1e300\n1e-300 1\n";
    const std::string wide_results = "The eigenvalues are:\n\n"
                                     "-0.618033988749895 + 0i \n"
                                     "1.61803398874989 + 0i \n\n"
                                     "The eigenvector Matrix is:\n\n"
                                     "-1   -1   \n"
                                     "6.18033988749895e-301   -1.61803398874989e-300   \n\n";
    const Case cases[] = {
        {"example with eigenvectors", example, "y\ny\n", computed, example_vectors},
        {"example without eigenvectors", example, "y\nn\n", computed, example_values},
        {"Jordan block with eigenvectors", jordan, "y\ny\n", computed,
         jordan_values + "The eigenvector Matrix is:\n\n1   -1   \n0   5e-18   \n\n"},
        {"Jordan block without eigenvectors", jordan, "y\nn\n", computed, jordan_values},
        {"entries from 1e-320 to 1e300", wide, "y\ny\n", computed, wide_results},
    };
    for (const Case& c : cases) {
        expect_run(c);
        if (c.results->find("The eigenvector Matrix is:") != std::string::npos) {
            SCOPED_TRACE(c.name);
            expect_printed_eigensystem(*c.matrix_file, *c.results);
        }
    }
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// diag(1, ..., n) with eigenvectors: results of about 4 n^2 bytes.
std::string diagonal_of_order(int n)
{
    std::string matrix = std::to_string(n) + "\n";
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            matrix += i == j ? std::to_string(i + 1) + " " : "0 ";
        }
        matrix += "\n";
    }
    return matrix;
}

// A results file that cannot be written whole, or that would be the input
// under another name, or that is no file at all: the program says so instead
// of "Done!", ends without the pause, and leaves the input, an earlier
// results file and the folder as they were. A console that nobody reads
// does not stop the run.
TEST(Program, NeverLosesAnEarlierResultsFileOrTheInput)
{
    namespace fs = std::filesystem;
    const std::string cannot_open = banner + second_question + normal_end + "Cannot open the output file. \n";
    const std::string cannot_write = banner + second_question + normal_end + "Cannot write the output file. \n";
    const std::string earlier = std::string(20000, '7') + " from an earlier run\n";
    const std::string larger = diagonal_of_order(40);
    struct Case {
        const char* name;
        std::string matrix_file;
        std::function<void(const fs::path& work)> setup;
        Limits limits;
        std::string console;
        std::optional<std::string> results; // read through a link
    };
    const Case cases[] = {
        {"symlink to /dev/full", diagonal,
         [](const fs::path& work) { fs::create_symlink("/dev/full", work / "KorvaneRes.txt"); }, {}, cannot_open,
         std::nullopt},
        {"hard link to the input", diagonal,
         [](const fs::path& work) { fs::create_hard_link(work / "KorvaneIn.txt", work / "KorvaneRes.txt"); }, {},
         cannot_open, diagonal},
        {"symlink to the input", diagonal,
         [](const fs::path& work) { fs::create_symlink("KorvaneIn.txt", work / "KorvaneRes.txt"); }, {}, cannot_open,
         diagonal},
        {"FIFO without a reader", diagonal,
         [](const fs::path& work) { ASSERT_EQ(mkfifo((work / "KorvaneRes.txt").c_str(), 0644), 0); }, {},
         cannot_open, std::nullopt},
        {"file size limit", larger, [&](const fs::path& work) { write_file(work / "KorvaneRes.txt", earlier); },
         Limits{0, 4096}, cannot_write, earlier},
        {"file size limit, SIGXFSZ ignored", larger,
         [&](const fs::path& work) { write_file(work / "KorvaneRes.txt", earlier); }, Limits{0, 4096, true},
         cannot_write, earlier},
        {"console a pipe nobody reads", diagonal, [](const fs::path&) {}, Limits{0, 0, false, true}, "",
         diagonal_vectors},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramFolder folder;
        folder.put_matrix_file(c.matrix_file);
        c.setup(folder.work());
        std::vector<std::string> names = names_in(folder.work());
        if (std::find(names.begin(), names.end(), "KorvaneRes.txt") == names.end()) {
            names.push_back("KorvaneRes.txt");
        }
        const Outcome run = folder.run("y\ny\n", c.limits);
        expect_clean_end(run);
        EXPECT_EQ(run.console, c.console);
        EXPECT_EQ(run.results, c.results);
        EXPECT_EQ(read_file(folder.work() / "KorvaneIn.txt"), c.matrix_file);
        EXPECT_EQ(names_in(folder.work()), names) << "nothing left behind";
    }
}

// Huge orders cost the sanitizers' bookkeeping far more than the program
// itself, and address-space limits leave the address and thread sanitizers
// no room: the tests of both run in the plain builds only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_SANITIZER() GTEST_SKIP() << "needs the address space the sanitizers take"
#else
#define SKIP_UNDER_SANITIZER() static_cast<void>(0)
#endif

// diag(2, ..., 2) of order n.
std::string twos_on_the_diagonal(int n)
{
    std::string matrix = std::to_string(n) + "\n";
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            matrix += i == j ? "2 " : "0 ";
        }
        matrix += '\n';
    }
    return matrix;
}

// Orders whose matrices cannot be had, whole or in part, with the message of
// each. A nonzero limit holds the program's address space to it. Without one,
// the message depends on how much address space the system promises: the
// block of all rows is allocated before the first entry is read, but not
// cleared, and the reading stops at the first missing entry. Either comes at
// once, and rows never filled cost no memory (bench/huge_order.sh measures
// both).
TEST(Program, ReportsTheMatrixItCannotAllocate)
{
    SKIP_UNDER_SANITIZER();
    const rlim_t no_limit = 0;
    const rlim_t one_gib = rlim_t{1} << 30;
    const std::string no_A = banner + "Allocation for A failed. \n";
    const std::string no_rows_of_A = banner + "Allocation for columns of A failed.\n";
    struct Huge {
        const char* why;
        std::string matrix_file;
        rlim_t address_space;
        std::vector<std::string> consoles; // any one of these
    };
    const Huge cases[] = {
        {"under 1 GiB, no row pointers for an order of a thousand million (8 GB)", "1000000000\n1 2 3 4\n",
         one_gib, {no_A}},
        {"under 1 GiB, the row pointers for an order of a million, but not the block of its rows (8 TB)",
         "1000000\n1 2 3 4\n", one_gib, {no_rows_of_A}},
        {"A of order 3000 (72 MB) fits under 104 MiB; B, as large again, does not", twos_on_the_diagonal(3000),
         rlim_t{104} << 20, {banner + second_question + "Allocation for columns of B failed.\n"}},
        {"16 GiB of row pointers, then rows beyond the size type", "2147483647\n", no_limit, {no_A, no_rows_of_A}},
        // Blocks promised or refused, depending on the memory and the
        // system's overcommit setting.
        {"rows of 12.8 GB in all", "40000\n1 2 3\n", no_limit, {banner + missing_entry(4, 1, 4), no_rows_of_A}},
        {"rows of 80 GB in all", "100000\n1 2 3\n", no_limit, {banner + missing_entry(4, 1, 4), no_rows_of_A}},
        {"rows of 8 TB in all", "1000000\n1 2 3\n", no_limit, {banner + missing_entry(4, 1, 4), no_rows_of_A}},
    };
    for (const Huge& c : cases) {
        SCOPED_TRACE(c.why);
        const ProgramFolder folder;
        folder.put_matrix_file(c.matrix_file);
        const Outcome run = folder.run("y\ny\n", Limits{c.address_space});
        expect_clean_end(run);
        EXPECT_NE(std::find(c.consoles.begin(), c.consoles.end(), run.console), c.consoles.end())
            << run.console.substr(std::min(run.console.size(), banner.size()));
        EXPECT_EQ(run.results, std::nullopt);
    }
}

TEST(Program, RefusesOrdersItCannotUse)
{
    const Case cases[] = {
        {"negative order", "-5\n1 2 3 4\n", "y\ny\n", banner + invalid_dimension, std::nullopt},
        {"order just beyond the int range", "2147483648\n1 2 3 4\n", "y\ny\n", banner + invalid_dimension,
         std::nullopt},
        {"order far beyond the int range", "99999999999999999999\n1 2 3 4\n", "y\ny\n",
         banner + invalid_dimension, std::nullopt},
        {"negative order beyond the int range", "-99999999999\n1 2 3 4\n", "y\ny\n",
         banner + invalid_dimension, std::nullopt},
        // Not a whole number on its own: read only as far as its digits go,
        // each would make a matrix the user never wrote.
        {"order written as 3.0", "3.0\n1 2 3\n-2 1 4\n0.5 -1 2\n", "y\ny\n", banner + invalid_dimension,
         std::nullopt},
        {"order written as 3.5", "3.5\n1 2 3\n-2 1 4\n0.5 -1 2\n", "y\ny\n", banner + invalid_dimension,
         std::nullopt},
        {"order written as 2e1", "2e1\n1 2\n3 4\n", "y\ny\n", banner + invalid_dimension, std::nullopt},
        {"order followed by a letter", "3x\n1 2 3\n-2 1 4\n0.5 -1 2\n", "y\ny\n", banner + invalid_dimension,
         std::nullopt},
        {"order followed by a comma", "3,\n1 2 3\n-2 1 4\n0.5 -1 2\n", "y\ny\n", banner + invalid_dimension,
         std::nullopt},
        {"order followed by nothing", "7", "y\ny\n", banner + missing_entry(1, 1, 1), std::nullopt},
        {"order followed by blank lines only", "7\n\n \t\r\n\n", "y\ny\n", banner + missing_entry(1, 1, 1),
         std::nullopt},
    };
    for (const Case& c : cases) {
        expect_run(c);
    }
}

// "2\r\n3 0\r\n0 -1\r\n" as a Windows editor saves it as Unicode: UTF-16,
// little-endian, with a byte-order mark.
std::string utf16_diagonal()
{
    std::string text = "\xFF\xFE";
    for (const char c : std::string("2\r\n3 0\r\n0 -1\r\n")) {
        text += c;
        text += '\0';
    }
    return text;
}

TEST(Program, ReportsHostileContentsClearly)
{
    using namespace std::string_literals;
    const Case cases[] = {
        {"binary garbage", "\x7f" "ELF\x02\x01\x01\0\0\0\xff\xfe\x80"s, "y\ny\n", banner + invalid_dimension,
         std::nullopt},
        {"binary garbage after the order", "2\n\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "y\ny\n",
         banner + missing_entry(1, 1, 1), std::nullopt},
        {"NUL byte before the order", "\0" "2\n3 0\n0 -1\n"s, "y\ny\n", banner + invalid_dimension,
         std::nullopt},
        {"NUL byte among the entries", "2\n3 \0 0\n0 -1\n"s, "y\ny\n", banner + missing_entry(2, 1, 2),
         std::nullopt},
        {"UTF-16 file", utf16_diagonal(), "y\ny\n", banner + invalid_dimension, std::nullopt},
        {"decimal comma", "2\n3,5 0\n0 -1\n", "y\ny\n", banner + missing_entry(2, 1, 2), std::nullopt},
        {"a word for infinity", "2\n3 0\n0 inf\n", "y\ny\n", banner + missing_entry(4, 2, 2), std::nullopt},
        {"entry beyond the range of a double", "2\n3 0\n1e99999 -1\n", "y\ny\n", banner + missing_entry(3, 2, 1),
         std::nullopt},
        {"entry of a thousand digits", "2\n3 " + std::string(1000, '7') + "\n0 -1\n", "y\ny\n",
         banner + missing_entry(2, 1, 2), std::nullopt},
        {"order of a thousand digits", std::string(1000, '2') + "\n3 0\n0 -1\n", "y\ny\n",
         banner + invalid_dimension, std::nullopt},
        // Length alone is no fault: these read as diag(3, -1).
        {"a thousand digits that denote 3", "2\n3." + std::string(1000, '0') + " 0\n0 -1\n", "y\ny\n", computed,
         diagonal_vectors},
        {"a line of a million blanks", "2\n" + std::string(1000000, ' ') + "3 0 0 -1\n", "y\ny\n", computed,
         diagonal_vectors},
    };
    for (const Case& c : cases) {
        expect_run(c);
    }
}

// The results file is opened only after the computation, so a run that
// stops before it leaves an earlier one as it was; a run that computes
// replaces it entirely, however long it was.
TEST(Program, ReplacesAnEarlierResultsFileOnlyWithNewResults)
{
    const std::string earlier = "results of an earlier run\n";
    const Case cases[] = {
        {"first answer other than yes", diagonal, "n\n", banner + not_ready + closing_pause, earlier, earlier},
        {"invalid dimension", "1\n5\n", "y\ny\n", banner + invalid_dimension, earlier, earlier},
        {"entry missing", "3\n1 2 3\n", "y\ny\n", banner + missing_entry(4, 2, 1), earlier, earlier},
        {"computed", diagonal, "y\nn\n", computed, diagonal_values, std::string(5000, '9') + "\n"},
    };
    for (const Case& c : cases) {
        expect_run(c);
    }
}

// Tests may run as root, whom a read-only file does not stop; a folder in a
// file's place stops anyone. The folder stays as it was.
TEST(Program, ReportsAFolderInPlaceOfEitherFile)
{
    struct InPlace {
        const char* file;
        std::optional<std::string> matrix_file;
        std::string console;
    };
    const InPlace cases[] = {
        // A folder opens for reading on Linux and fails only when read; it
        // must not pass for an empty file.
        {"KorvaneIn.txt", std::nullopt, banner + "Cannot open the input file.\n"},
        // The run stops there, without the closing pause.
        {"KorvaneRes.txt", diagonal, banner + second_question + normal_end + "Cannot open the output file. \n"},
    };
    for (const InPlace& c : cases) {
        SCOPED_TRACE(c.file);
        const ProgramFolder folder;
        if (c.matrix_file) {
            folder.put_matrix_file(*c.matrix_file);
        }
        std::filesystem::create_directory(folder.work() / c.file);
        const Outcome run = folder.run("y\ny\n");
        expect_clean_end(run);
        EXPECT_EQ(run.console, c.console);
        EXPECT_EQ(run.results, std::nullopt);
        EXPECT_TRUE(std::filesystem::is_directory(folder.work() / c.file));
        EXPECT_TRUE(std::filesystem::is_empty(folder.work() / c.file));
    }
}

// Entries from 1e-234 to 1e288 are too wide for any power-of-two scaling:
// products overflow in the QR stage and the iteration never converges. The
// stage stops with ierr = 3, before it has found any eigenvalue, and those it
// never reached show as nan.
const std::string not_converging = "3\n"
                                   "0 6.81e114 5.35e-94\n"
                                   "1.72e288 2.24e213 2.78e248\n"
                                   "5.43e144 1.05e242 2.46e-234\n";

TEST(Program, ReportsAQrStageThatDidNotConverge)
{
    const std::string console = banner + second_question + "ierr = 3  \n" + "Eigenvectors not computed. \n" + done +
                                closing_pause;
    const std::string values = "The eigenvalues are:\n\nnan + nani \nnan + nani \nnan + nani \n\n";
    const Case cases[] = {
        {"eigenvectors wanted", not_converging, "y\ny\n", console, values},
        {"eigenvalues only", not_converging, "y\nn\n", console, values},
    };
    for (const Case& c : cases) {
        expect_run(c);
    }
}

// Entries at the ends of the range of a double: the results may be infinite,
// not a number, or missing after a failed QR stage, but the run finishes and
// says so.
TEST(Program, FinishesOnExtremeEntries)
{
    const char* const matrices[] = {
        "3\n1e308 1e308 1e308\n1e308 1e308 1e308\n1e308 1e308 1e308\n",
        "4\n1.7976931348623157e308 -1.7976931348623157e308 1.7976931348623157e308 0\n"
        "1.7976931348623157e308 1.7976931348623157e308 0 -1.7976931348623157e308\n"
        "0 1.7976931348623157e308 1.7976931348623157e308 1.7976931348623157e308\n"
        "-1.7976931348623157e308 0 1.7976931348623157e308 1.7976931348623157e308\n",
        "3\n4.9e-324 4.9e-324 4.9e-324\n4.9e-324 4.9e-324 4.9e-324\n4.9e-324 4.9e-324 4.9e-324\n",
        "3\n4.9e-324 -4.9e-324 0\n1e-310 4.9e-324 -2.2e-308\n0 2.2e-308 4.9e-324\n",
        "3\n1e308 4.9e-324 1\n-1e-300 1e300 2\n3 4.9e-324 -1e308\n",
        "4\n1e300 1e-300 1e300 1e-300\n1e-300 1e300 1e-300 1e300\n"
        "1e300 1e-300 -1e300 1e-300\n1e-300 -1e300 1e-300 1e300\n",
    };
    for (const char* matrix : matrices) {
        SCOPED_TRACE(matrix);
        const ProgramFolder folder;
        folder.put_matrix_file(matrix);
        const Outcome run = folder.run("y\ny\n");
        expect_clean_end(run);
        const std::string prefix = banner + second_question + "ierr = ";
        const std::string suffix = done + closing_pause;
        EXPECT_EQ(run.console.substr(0, prefix.size()), prefix);
        ASSERT_GE(run.console.size(), suffix.size());
        EXPECT_EQ(run.console.substr(run.console.size() - suffix.size()), suffix);
        ASSERT_TRUE(run.results.has_value());
        EXPECT_EQ(run.results->substr(0, 22), "The eigenvalues are:\n\n");
    }
}

// The threads of a run: --threads N first, else KORVANE_THREADS when it holds
// a whole number from 1 up; either limits the count, never beyond the
// processors there are; anything else leaves one per core.
TEST(Program, TakesItsThreadLimitFromTheCommandLineOrTheEnvironment)
{
    const int cores = korvane::available_cores();
    const struct {
        const char* value;
        int threads;
    } cases[] = {
        {nullptr, cores}, {"", cores},    {"1", 1},          {"01", 1},
        {"abc", cores},   {"0", cores},   {"-1", cores},     {"+1", cores},
        {" 1", cores},    {"1 ", cores},  {"2x", cores},     {"1.5", cores},
        {"99999999999999999999999", cores}, {"1000000", cores},
    };
    for (const auto& c : cases)
        EXPECT_EQ(variable_threads(c.value), c.threads) << (c.value ? c.value : "unset");
    setenv("KORVANE_THREADS", "1", 1);
    EXPECT_EQ(program_threads(0), 1) << "the variable, without --threads";
    EXPECT_EQ(program_threads(1000000), cores) << "--threads above the cores";
    unsetenv("KORVANE_THREADS");
    EXPECT_EQ(program_threads(1), 1) << "--threads 1";
}

// The threads change the time of a run and nothing else: the console and the
// results file are the same bytes whatever KORVANE_THREADS holds, on a matrix
// large enough for the solve to start its threads.
TEST(Program, ThreadLimitChangesNoByte)
{
    const int n = 520;
    const TestMatrix a = random_matrix(n, 520);
    std::string file = std::to_string(n) + "\n";
    char number[32];
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            std::snprintf(number, sizeof number, j + 1 < n ? "%.17g " : "%.17g\n", a[i][j]);
            file += number;
        }
    std::optional<Outcome> first;
    for (const char* value : {static_cast<const char*>(nullptr), "1", "2", "abc", "0", "-1"}) {
        SCOPED_TRACE(value ? value : "unset");
        if (value)
            setenv("KORVANE_THREADS", value, 1);
        else
            unsetenv("KORVANE_THREADS");
        const ProgramFolder folder;
        folder.put_matrix_file(file);
        const Outcome run = folder.run("y\ny\n");
        unsetenv("KORVANE_THREADS");
        expect_clean_end(run);
        EXPECT_EQ(run.console, computed);
        ASSERT_TRUE(run.results.has_value());
        if (!first)
            first = run;
        else
            EXPECT_TRUE(run.results == first->results) << "the results file differs";
    }
}

} // namespace
