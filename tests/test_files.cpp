// The matrix file reader and the results file writer, called in process in a
// fresh folder of their own.
#include "arrays.h"
#include "matrix_file.h"
#include "results_file.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <limits>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Both files have fixed names in the current folder, so every test runs in a
// new empty folder of its own.
class InScratchFolder : public ::testing::Test {
private:
    ScratchFolder folder_{ScratchFolder::current};
};

// What std::cout received while the object lived.
class ConsoleCapture {
public:
    ConsoleCapture() : previous_(std::cout.rdbuf(text_.rdbuf())) {}
    ~ConsoleCapture() { std::cout.rdbuf(previous_); }
    std::string text() const { return text_.str(); }

private:
    std::ostringstream text_;
    std::streambuf* previous_;
};

// A locale that writes one and a half as 1,5 and groups thousands with dots,
// made the global one for the life of the object: the files must not follow
// it.
class CommaLocale {
public:
    CommaLocale() : previous_(std::locale::global(std::locale(std::locale::classic(), new Punct))) {}
    ~CommaLocale() { std::locale::global(previous_); }

private:
    struct Punct : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    std::locale previous_;
};

struct ReadOutcome {
    bool ok = false;
    int n = 0;
    std::vector<double> entries; // row order
    std::string console;
};

ReadOutcome read_from(const std::string& content)
{
    write_file("KorvaneIn.txt", content);
    ReadOutcome outcome;
    // Values that a failed read must leave as they are.
    int n = -7;
    Matrix A = nullptr;
    {
        ConsoleCapture console;
        outcome.ok = read_matrix_file(&n, &A);
        outcome.console = console.text();
    }
    if (outcome.ok) {
        outcome.n = n;
        for (int i = 0; i < n; ++i) {
            outcome.entries.insert(outcome.entries.end(), A[i], A[i] + n);
        }
        release_matrix(n, A);
    } else {
        EXPECT_EQ(n, -7);
        EXPECT_EQ(A, nullptr);
    }
    return outcome;
}

// Doubles of every magnitude, straight from random bit patterns; not-a-number
// and infinities included unless only finite values are wanted.
class AnyDoubles {
public:
    explicit AnyDoubles(std::uint64_t seed) : random_(seed) {}
    double next(bool finite_only)
    {
        double value = 0;
        do {
            const std::uint64_t bits = random_();
            std::memcpy(&value, &bits, sizeof value);
        } while (finite_only && !std::isfinite(value));
        return value;
    }
    int digits() { return 1 + static_cast<int>(random_() % 17); }

private:
    std::mt19937_64 random_;
};

using ReaderTest = InScratchFolder;

// The forms a number may take and the whitespace between numbers are the
// number scanner's, tested in test_number_text.cpp; these tests are of what
// the reader makes of the numbers.
TEST_F(ReaderTest, ReadsTheOrderThenTheEntriesRowByRowWhateverTheLines)
{
    // Lines carry no meaning; CR LF is whitespace like any other.
    const ReadOutcome r = read_from("+3\r\n-1.5e-3\t+2 .25\r\n1E5 7. 8\v-0\f\n2.5E+2 1e-2\r\n");
    ASSERT_TRUE(r.ok) << r.console;
    EXPECT_EQ(r.console, "");
    EXPECT_EQ(r.n, 3);
    const std::vector<double> expected = {-1.5e-3, 2, 0.25, 1e5, 7, 8, -0.0, 250, 0.01};
    EXPECT_EQ(r.entries, expected);
}

TEST_F(ReaderTest, IgnoresWhatFollowsTheLastEntry)
{
    const ReadOutcome r = read_from("2 1 2 3 4 5 not-read 1e400\n");
    ASSERT_TRUE(r.ok) << r.console;
    EXPECT_EQ(r.entries, (std::vector<double>{1, 2, 3, 4}));
}

TEST_F(ReaderTest, OrderWrittenWithAPointTakesTheRestAsFirstEntry)
{
    // 3.0 is the order 3 followed by the entry .0; the last number stays unread.
    const ReadOutcome r = read_from("3.0\n1 2 3\n4 5 6\n7 8 9\n");
    ASSERT_TRUE(r.ok) << r.console;
    EXPECT_EQ(r.n, 3);
    EXPECT_EQ(r.entries, (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(ReaderTest, RejectsAnOrderBelowTwoOrNoIntegerAtAll)
{
    const char* const files[] = {
        "",
        "1\n5\n",
        "0\n",
        "-2 1 2 3 4\n",
        "two 1 2 3 4\n",
    };
    for (const char* file : files) {
        SCOPED_TRACE(testing::PrintToString(file));
        const ReadOutcome r = read_from(file);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.console, "Invalid dimension entered. Program terminated. \n");
    }
}

TEST_F(ReaderTest, NamesTheFirstEntryThatIsMissingOrNoNumber)
{
    struct Case {
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"3\n1 2 3\n4 5 6\n",
         "Entry 7 (row 3, column 1) of KorvaneIn.txt is missing or is not a number. Program terminated. \n"},
        {"2\n1 2\n3\n",
         "Entry 4 (row 2, column 2) of KorvaneIn.txt is missing or is not a number. Program terminated. \n"},
        {"2\n1 2\nthree 4\n",
         "Entry 3 (row 2, column 1) of KorvaneIn.txt is missing or is not a number. Program terminated. \n"},
        // A decimal comma ends the number at 1; the entry after it starts at
        // the comma.
        {"2\n1,5 2\n3 4\n",
         "Entry 2 (row 1, column 2) of KorvaneIn.txt is missing or is not a number. Program terminated. \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const ReadOutcome r = read_from(c.file);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.console, c.message);
    }
}

TEST_F(ReaderTest, ReadsAFileOfManyBlocksAsTheStreamReadsIt)
{
    // A file of a few megabytes, read a large block at a time: numbers of
    // every length fall across the ends of the blocks. The scanner's own
    // tests cross small blocks of a string; this is the file's full-sized
    // block, filled from the file itself.
    const int n = 400;
    AnyDoubles doubles(11);
    std::ostringstream file;
    file << n << '\n';
    for (int k = 0; k < n * n; ++k) {
        // With few digits the largest doubles would round past the range.
        double entry = 0;
        do {
            entry = doubles.next(true);
        } while (std::fabs(entry) > 1e300);
        file << std::setprecision(doubles.digits()) << entry << (k % n == n - 1 ? "\n" : " ");
    }
    std::istringstream stream(file.str());
    int order = 0;
    stream >> order;
    std::vector<double> expected(static_cast<std::size_t>(n) * n);
    for (double& entry : expected) {
        stream >> entry;
    }
    ASSERT_TRUE(stream) << "the stream reads the whole file";

    const ReadOutcome r = read_from(file.str());
    ASSERT_TRUE(r.ok) << r.console;
    EXPECT_EQ(r.n, n);
    ASSERT_EQ(r.entries.size(), expected.size());
    EXPECT_EQ(std::memcmp(r.entries.data(), expected.data(), expected.size() * sizeof(double)), 0);
}

TEST_F(ReaderTest, ReportsAMissingFile)
{
    int n = -7;
    Matrix A = nullptr;
    ConsoleCapture console;
    EXPECT_FALSE(read_matrix_file(&n, &A));
    EXPECT_EQ(console.text(), "Cannot open the input file.\n");
    EXPECT_EQ(A, nullptr);
}

TEST_F(ReaderTest, KeepsTheDecimalPointWhateverTheUserLocale)
{
    CommaLocale comma;
    const ReadOutcome r = read_from("2\n1.5 1000\n-2.25 3\n");
    ASSERT_TRUE(r.ok) << r.console;
    EXPECT_EQ(r.entries, (std::vector<double>{1.5, 1000, -2.25, 3}));
}

const std::string eigenvalues_heading = "The eigenvalues are:\n\n";

std::string write_and_read(int n, const double* wr, const double* wi, Matrix B, bool with_vectors)
{
    ConsoleCapture console;
    EXPECT_TRUE(write_results_file(n, wr, wi, B, with_vectors));
    EXPECT_EQ(console.text(), "");
    return read_file("KorvaneRes.txt").value_or("(no file)");
}

using WriterTest = InScratchFolder;

// How a number is written is the formatter's, tested in
// test_number_text.cpp; these tests are of the layout of the file.
TEST_F(WriterTest, WritesBothPartsWithFifteenSignificantDigits)
{
    const double wr[] = {1.0 / 3.0};
    const double wi[] = {1234567890123456};
    EXPECT_EQ(write_and_read(1, wr, wi, nullptr, false),
              eigenvalues_heading + "0.333333333333333 + 1.23456789012346e+15i \n\n");
}

TEST_F(WriterTest, WritesEigenvaluesOnly)
{
    const double wr[] = {3, -1};
    const double wi[] = {0, 0};
    EXPECT_EQ(write_and_read(2, wr, wi, nullptr, false),
              "The eigenvalues are:\n"
              "\n"
              "3 + 0i \n"
              "-1 + 0i \n"
              "\n");
}

TEST_F(WriterTest, WritesTheEigenvectorMatrixRowByRow)
{
    const double wr[] = {3, -1};
    const double wi[] = {0, 0};
    double row0[] = {0.5, 0.25};
    double row1[] = {1, 0};
    double* B[] = {row0, row1};
    EXPECT_EQ(write_and_read(2, wr, wi, B, true),
              "The eigenvalues are:\n"
              "\n"
              "3 + 0i \n"
              "-1 + 0i \n"
              "\n"
              "The eigenvector Matrix is:\n"
              "\n"
              "0.5   0.25   \n"
              "1   0   \n"
              "\n");
}

TEST_F(WriterTest, ShowsAConjugatePairAndValuesNeverComputed)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double wr[] = {1, 1, nan};
    const double wi[] = {2, -2, nan};
    EXPECT_EQ(write_and_read(3, wr, wi, nullptr, false),
              eigenvalues_heading + "1 + 2i \n1 + -2i \nnan + nani \n\n");
}

TEST_F(WriterTest, ReplacesALongerEarlierFileEntirely)
{
    write_file("KorvaneRes.txt", std::string(10000, 'x') + "\n");
    const double wr[] = {3, -1};
    const double wi[] = {0, 0};
    EXPECT_EQ(write_and_read(2, wr, wi, nullptr, false), eigenvalues_heading + "3 + 0i \n-1 + 0i \n\n");
}

TEST_F(WriterTest, KeepsTheDecimalPointAndNoGroupingWhateverTheUserLocale)
{
    CommaLocale comma;
    const double wr[] = {0.5, 123456789012345};
    const double wi[] = {-1234.5, 0};
    EXPECT_EQ(write_and_read(2, wr, wi, nullptr, false),
              eigenvalues_heading + "0.5 + -1234.5i \n123456789012345 + 0i \n\n");
}

TEST_F(WriterTest, WritesAFileOfManyBlocksAsTheStreamWritesIt)
{
    // Some megabytes: the writer's own tests fill small blocks of a string;
    // this is the file's full-sized block, handed to the file itself.
    const int n = 300;
    AnyDoubles doubles(12);
    std::vector<double> wr(n);
    std::vector<double> wi(n);
    std::vector<std::vector<double>> rows(n, std::vector<double>(n));
    std::vector<double*> B(n);
    for (int i = 0; i < n; ++i) {
        wr[i] = doubles.next(false);
        wi[i] = doubles.next(false);
        for (double& entry : rows[i]) {
            entry = doubles.next(false);
        }
        B[i] = rows[i].data();
    }

    std::ostringstream expected;
    expected.precision(15);
    expected << eigenvalues_heading;
    for (int i = 0; i < n; ++i) {
        expected << wr[i] << " + " << wi[i] << "i \n";
    }
    expected << "\nThe eigenvector Matrix is:\n\n";
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            expected << B[i][j] << "   ";
        }
        expected << "\n";
    }
    expected << "\n";

    EXPECT_EQ(write_and_read(n, wr.data(), wi.data(), B.data(), true), expected.str());
}

TEST_F(WriterTest, ReportsAResultsFileThatCannotBeOpened)
{
    // Tests may run as root, whom no permission bit stops: a folder of that
    // name cannot be opened for writing by anyone.
    std::filesystem::create_directory("KorvaneRes.txt");
    const double wr[] = {3, -1};
    const double wi[] = {0, 0};
    ConsoleCapture console;
    EXPECT_FALSE(write_results_file(2, wr, wi, nullptr, false));
    EXPECT_EQ(console.text(), "Cannot open the output file. \n");
    EXPECT_TRUE(std::filesystem::is_directory("KorvaneRes.txt"));
}

} // namespace
