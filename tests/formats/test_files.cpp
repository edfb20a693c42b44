// The matrix file reader and the results file writer, called in process in a
// fresh folder of their own.
#include "arrays.h"
#include "thread/interrupts.h"
#include "matrix_file.h"
#include "number_text.h"
#include "progress_line.h"
#include "replace_file.h"
#include "results_file.h"
#include "scratch_folder.h"
#include "thread/worker_pool.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <limits>
#include <optional>
#include <functional>
#include <locale>
#include <map>
#include <optional>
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
    korvane::Matrix A = nullptr;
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
        release_matrix(A);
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
    // An entry ends where the number does, as in columns that other programs
    // print without a blank before a minus sign.
    const ReadOutcome columns = read_from("2\n1.0-2.0\n3e1+4\n");
    ASSERT_TRUE(columns.ok) << columns.console;
    EXPECT_EQ(columns.entries, (std::vector<double>{1, -2, 30, 4}));
}

TEST_F(ReaderTest, IgnoresWhatFollowsTheLastEntry)
{
    const ReadOutcome r = read_from("2 1 2 3 4 5 not-read 1e400\n");
    ASSERT_TRUE(r.ok) << r.console;
    EXPECT_EQ(r.entries, (std::vector<double>{1, 2, 3, 4}));
}

TEST_F(ReaderTest, RejectsAnOrderBelowTwoOrNoIntegerAtAll)
{
    using namespace std::string_literals;
    const std::string files[] = {
        "",
        "1\n5\n",
        "0\n",
        "-2 1 2 3 4\n",
        "two 1 2 3 4\n",
        // No whole number on its own: read as far as the digits go, these
        // would give an order and make the rest the first entry.
        "3.0\n1 2 3\n4 5 6\n7 8 9\n",
        "3.5 1 2 3 4 5 6 7 8 9\n",
        "2e1 1 2 3 4\n",
        "3x 1 2 3 4 5 6 7 8 9\n",
        "3, 1 2 3 4 5 6 7 8 9\n",
        "2-1 2 3 4\n",
        "2\0 1 2 3 4\n"s,
    };
    for (const std::string& file : files) {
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
        // The same comma in the last entry: there is no next entry to
        // refuse it, so the entry itself must end at whitespace or the end.
        {"2\n1 2\n3 4,5\n",
         "Entry 4 (row 2, column 2) of KorvaneIn.txt is missing or is not a number. Program terminated. \n"},
        {"2\n1 2\n3 4x",
         "Entry 4 (row 2, column 2) of KorvaneIn.txt is missing or is not a number. Program terminated. \n"},
        {"2\n1 2\n3 4.5.6\n",
         "Entry 4 (row 2, column 2) of KorvaneIn.txt is missing or is not a number. Program terminated. \n"},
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

// The last entry at the end of the reader's first block, a megabyte into
// the file (read_matrix reads blocks of NumberScanner::default_block): whether it stands alone is told by the next block, or by the end
// of the file right at the block's end.
TEST_F(ReaderTest, TellsWhetherTheLastEntryStandsAloneAcrossABlockEnd)
{
    struct Case {
        const char* before_end; // the end of the first block
        const char* after_end;  // the rest of the file
        bool ok;
        double last;
    };
    const Case cases[] = {
        {"4", "", true, 4},
        {"4", "\n", true, 4},
        {"4", " ,5\n", true, 4},
        {"4", ",5\n", false, 0},
        {"4", "x", false, 0},
        {"4.", "5\n", true, 4.5},
        {"4.", "5,6\n", false, 0},
    };
    const std::size_t block = NumberScanner::default_block;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before_end) + " | " + testing::PrintToString(c.after_end));
        std::string file = "2\n1 2\n3 ";
        file += std::string(block - file.size() - std::strlen(c.before_end), ' ') + c.before_end + c.after_end;
        const ReadOutcome r = read_from(file);
        EXPECT_EQ(r.ok, c.ok) << r.console;
        if (c.ok) {
            EXPECT_EQ(r.entries, (std::vector<double>{1, 2, 3, c.last}));
        } else {
            EXPECT_EQ(r.console,
                      "Entry 4 (row 2, column 2) of KorvaneIn.txt is missing or is not a number. Program terminated. \n");
        }
    }
}

TEST_F(ReaderTest, ReportsAMissingFile)
{
    int n = -7;
    korvane::Matrix A = nullptr;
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

std::string write_and_read(int n, const double* wr, const double* wi, korvane::Matrix B, bool with_vectors)
{
    ConsoleCapture console;
    EXPECT_TRUE(write_results_file(n, wr, wi, B, with_vectors));
    EXPECT_EQ(console.text(), "");
    return read_file("KorvaneRes.txt").value_or("(no file)");
}

using WriterTest = InScratchFolder;

// How a number is written is the formatter's, tested in
// test_number_text.cpp; these cases are of the layout of the file.
TEST_F(WriterTest, LaysOutTheEigenvaluesAndTheVectorsByRows)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* why;
        std::vector<double> wr, wi;
        std::vector<std::vector<double>> vectors;  // by rows; none: eigenvalues only
        std::string expected;
        bool comma_locale = false;
        bool longer_earlier_file = false;
    } cases[] = {
        {"fifteen significant digits", {1.0 / 3.0}, {1234567890123456}, {},
         eigenvalues_heading + "0.333333333333333 + 1.23456789012346e+15i \n\n"},
        {"eigenvalues only: one line each, then an empty line", {3, -1}, {0, 0}, {},
         "The eigenvalues are:\n"
         "\n"
         "3 + 0i \n"
         "-1 + 0i \n"
         "\n"},
        {"the eigenvector matrix row by row, three blanks after each entry", {3, -1}, {0, 0},
         {{0.5, 0.25}, {1, 0}},
         "The eigenvalues are:\n"
         "\n"
         "3 + 0i \n"
         "-1 + 0i \n"
         "\n"
         "The eigenvector Matrix is:\n"
         "\n"
         "0.5   0.25   \n"
         "1   0   \n"
         "\n"},
        {"a conjugate pair, and a value never computed", {1, 1, nan}, {2, -2, nan}, {},
         eigenvalues_heading + "1 + 2i \n1 + -2i \nnan + nani \n\n"},
        {"a longer earlier file replaced entirely", {3, -1}, {0, 0}, {},
         eigenvalues_heading + "3 + 0i \n-1 + 0i \n\n", false, true},
        {"a decimal point and no grouping whatever the user's locale", {0.5, 123456789012345},
         {-1234.5, 0}, {}, eigenvalues_heading + "0.5 + -1234.5i \n123456789012345 + 0i \n\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::optional<CommaLocale> comma;
        if (c.comma_locale)
            comma.emplace();
        if (c.longer_earlier_file)
            write_file("KorvaneRes.txt", std::string(10000, 'x') + "\n");
        std::vector<std::vector<double>> rows = c.vectors;
        std::vector<double*> B;
        for (std::vector<double>& row : rows)
            B.push_back(row.data());
        const int n = static_cast<int>(c.wr.size());
        EXPECT_EQ(write_and_read(n, c.wr.data(), c.wi.data(), B.empty() ? nullptr : B.data(),
                                 !B.empty()),
                  c.expected);
    }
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

// ---- Replacing a file whole

// A file's contents, short enough to show in a failure: the size, a hash of
// all of it and how it begins.
std::string contents_digest(const std::string& contents)
{
    return std::to_string(contents.size()) + " bytes, hash " + std::to_string(std::hash<std::string>()(contents)) +
           ": " + testing::PrintToString(contents.substr(0, 24));
}

// Everything in the current folder, links not followed: for each path its
// kind, permission bits and contents (or where a link points).
std::map<std::string, std::string> folder_contents()
{
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(".")) {
        const std::string path = entry.path().lexically_relative(".").string();
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0) {
            ADD_FAILURE() << "cannot lstat " << path;
            continue;
        }
        std::string& what = contents[path];
        what = std::to_string(status.st_mode & 07777) + " ";
        if (S_ISREG(status.st_mode)) {
            what += "file " + contents_digest(read_file(path).value_or("(unreadable)"));
        } else if (S_ISLNK(status.st_mode)) {
            what += "link to " + std::filesystem::read_symlink(path).string();
        } else if (S_ISDIR(status.st_mode)) {
            what += "folder";
        } else {
            what += "special";
        }
    }
    return contents;
}

// The permission bits a new file gets.
std::string new_file_bits()
{
    const mode_t mask = umask(0);
    umask(mask);
    return std::to_string(0666 & ~mask) + " ";
}

// More than the writer's buffer holds, in pieces of every size it takes
// differently: single characters, short runs and runs longer than the
// buffer.
const std::string new_contents = [] {
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        text += "line " + std::to_string(i) + " of the new results\n";
    }
    return text + std::string(150000, 'x') + "\n";
}();

bool produce_new_contents(std::streambuf& file)
{
    const std::streamsize size = static_cast<std::streamsize>(new_contents.size());
    std::streamsize at = 0;
    for (std::streamsize piece : {1, 1, 10, 70000, 1, 100000, 9}) {
        piece = std::min(piece, size - at);
        if (piece == 1 ? file.sputc(new_contents[at]) == EOF : file.sputn(&new_contents[at], piece) != piece) {
            return false;
        }
        at += piece;
    }
    return file.sputn(&new_contents[at], size - at) == size - at;
}

void make_socket(const char* name)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, name);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(fd);
}

using ReplaceTest = InScratchFolder;

// What each kind of target becomes. A replacement changes exactly the file
// the name finally leads to, keeps its permission bits and leaves every
// link, the input and everything else as it was; every refusal leaves the
// whole folder as it was. No case leaves the new file behind.
TEST_F(ReplaceTest, ReplacesOnlyARegularFileThatIsNotTheInput)
{
    namespace fs = std::filesystem;
    const std::string earlier = "earlier results\n";
    const std::string input = "2\n3 0\n0 -1\n";
    const auto earlier_file = [&](const char* name, fs::perms bits) {
        write_file(name, earlier);
        fs::permissions(name, bits);
    };
    struct Case {
        const char* name;
        std::function<void()> setup;
        WriteOutcome outcome;
        const char* replaced; // the file that then holds the new contents
    };
    const Case cases[] = {
        {"no earlier file", [] {}, WriteOutcome::written, "KorvaneRes.txt"},
        {"earlier file, its bits kept", [&] { earlier_file("KorvaneRes.txt", fs::perms(0640)); },
         WriteOutcome::written, "KorvaneRes.txt"},
        {"earlier file with unusual bits", [&] { earlier_file("KorvaneRes.txt", fs::perms(0705)); },
         WriteOutcome::written, "KorvaneRes.txt"},
        {"symlink to a file in another folder",
         [&] {
             fs::create_directory("elsewhere");
             earlier_file("elsewhere/results.txt", fs::perms(0600));
             fs::create_symlink("elsewhere/results.txt", "KorvaneRes.txt");
         },
         WriteOutcome::written, "elsewhere/results.txt"},
        {"chain of relative symlinks",
         [&] {
             fs::create_directory("sub");
             earlier_file("final.txt", fs::perms(0644));
             fs::create_symlink("../final.txt", "sub/link");
             fs::create_symlink("sub/link", "KorvaneRes.txt");
         },
         WriteOutcome::written, "final.txt"},
        {"symlink to a file not there yet", [] { fs::create_symlink("made-now.txt", "KorvaneRes.txt"); },
         WriteOutcome::written, "made-now.txt"},
        {"symlink to /dev/full", [] { fs::create_symlink("/dev/full", "KorvaneRes.txt"); },
         WriteOutcome::cannot_open, nullptr},
        {"symlink to /dev/null", [] { fs::create_symlink("/dev/null", "KorvaneRes.txt"); },
         WriteOutcome::cannot_open, nullptr},
        {"FIFO without a reader", [] { ASSERT_EQ(mkfifo("KorvaneRes.txt", 0644), 0); }, WriteOutcome::cannot_open,
         nullptr},
        {"socket", [] { make_socket("KorvaneRes.txt"); }, WriteOutcome::cannot_open, nullptr},
        {"folder", [] { fs::create_directory("KorvaneRes.txt"); }, WriteOutcome::cannot_open, nullptr},
        {"hard link to the input",
         [&] {
             write_file("KorvaneIn.txt", input);
             fs::create_hard_link("KorvaneIn.txt", "KorvaneRes.txt");
         },
         WriteOutcome::cannot_open, nullptr},
        {"symlink to the input",
         [&] {
             write_file("KorvaneIn.txt", input);
             fs::create_symlink("KorvaneIn.txt", "KorvaneRes.txt");
         },
         WriteOutcome::cannot_open, nullptr},
        {"input a symlink to the results",
         [&] {
             earlier_file("KorvaneRes.txt", fs::perms(0644));
             fs::create_symlink("KorvaneRes.txt", "KorvaneIn.txt");
         },
         WriteOutcome::cannot_open, nullptr},
        {"loop of symlinks",
         [] {
             fs::create_symlink("b", "a");
             fs::create_symlink("a", "b");
             fs::create_symlink("a", "KorvaneRes.txt");
         },
         WriteOutcome::cannot_open, nullptr},
        {"symlink into a missing folder", [] { fs::create_symlink("missing/results.txt", "KorvaneRes.txt"); },
         WriteOutcome::cannot_open, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(".")) {
            fs::remove_all(entry.path());
        }
        c.setup();
        std::map<std::string, std::string> expected = folder_contents();
        if (c.replaced != nullptr) {
            const auto before = expected.find(c.replaced);
            const std::string bits = before == expected.end() ? new_file_bits()
                                                              : before->second.substr(0, before->second.find(' ') + 1);
            expected[c.replaced] = bits + "file " + contents_digest(new_contents);
        }
        EXPECT_EQ(write_replacing(interrupt_safe_writes(), "KorvaneRes.txt", produce_new_contents, "KorvaneIn.txt"),
                  c.outcome);
        EXPECT_EQ(folder_contents(), expected);
    }
}

// A link in a sticky folder that everybody may write (/tmp, say) is followed
// as the kernel follows one there: only when it is the caller's or the
// folder owner's. Anyone may plant a link there; followed, another user's
// link would turn the caller's results onto a file of the caller's choosing
// elsewhere. The owners are set with lchown, which the tests, run as root,
// may do.
TEST_F(ReplaceTest, FollowsALinkInAStickyFolderForEveryoneOnlyAsTheKernelWould)
{
    namespace fs = std::filesystem;
    const uid_t caller = geteuid();
    const uid_t other = caller + 4321;
    struct Case {
        const char* name;
        mode_t folder_bits;
        uid_t folder_owner;
        uid_t link_owner;
        const char* path; // shared/link, or a link of the caller's to it
        WriteOutcome outcome;
    };
    const Case cases[] = {
        {"another user's link", 01777, caller, other, "shared/link", WriteOutcome::cannot_open},
        {"another user's link reached through the caller's", 01777, caller, other, "mine", WriteOutcome::cannot_open},
        {"the caller's own link", 01777, caller, caller, "shared/link", WriteOutcome::written},
        {"the folder owner's link", 01777, other, other, "shared/link", WriteOutcome::written},
        {"another user's link, the folder not sticky", 0777, caller, other, "shared/link", WriteOutcome::written},
        {"another user's link, the folder not everybody's to write", 01755, caller, other, "shared/link",
         WriteOutcome::written},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(".")) {
            fs::remove_all(entry.path());
        }
        write_file("victim.txt", "the victim's own contents\n");
        fs::permissions("victim.txt", fs::perms(0644));
        fs::create_directory("shared");
        fs::create_symlink("../victim.txt", "shared/link");
        fs::create_symlink("shared/link", "mine");
        if (lchown("shared/link", c.link_owner, static_cast<gid_t>(-1)) != 0 ||
            lchown("shared", c.folder_owner, static_cast<gid_t>(-1)) != 0) {
            GTEST_SKIP() << "giving a file to another user needs root";
        }
        ASSERT_EQ(chmod("shared", c.folder_bits), 0);
        std::map<std::string, std::string> expected = folder_contents();
        if (c.outcome == WriteOutcome::written) {
            expected["victim.txt"] = "420 file " + contents_digest(new_contents);
        }
        EXPECT_EQ(write_replacing(interrupt_safe_writes(), c.path, produce_new_contents, nullptr), c.outcome);
        EXPECT_EQ(folder_contents(), expected);
    }
}

// A replacement made by one user of a file of another's would carry the
// set-user-ID or set-group-ID bit over to a file that runs as the one who
// replaced it (root, say); like a plain copy it keeps every other bit.
TEST_F(ReplaceTest, DropsTheSetIdBitsOfTheFileItReplaces)
{
    struct Case {
        mode_t before;
        mode_t after;
    };
    const Case cases[] = {{06777, 0777}, {04755, 0755}, {02750, 0750}, {07644, 01644}, {0640, 0640}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.before);
        write_file("KorvaneRes.txt", "earlier results\n");
        ASSERT_EQ(chmod("KorvaneRes.txt", c.before), 0);
        EXPECT_EQ(write_replacing(interrupt_safe_writes(), "KorvaneRes.txt", produce_new_contents, nullptr),
                  WriteOutcome::written);
        struct stat status {};
        ASSERT_EQ(stat("KorvaneRes.txt", &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.after) << std::oct << (status.st_mode & 07777);
    }
}

// The guard a caller gives, which makes, renames and removes the new file
// as the programs' does and writes down each step, with "begin" and "end"
// for its scope of writing.
class RecordingGuard : public WriteGuard {
public:
    std::vector<std::string> steps;

    std::unique_ptr<Scope> while_writing() override
    {
        struct Recorded : Scope {
            explicit Recorded(std::vector<std::string>& steps) : steps_(steps) { steps_.push_back("begin"); }
            ~Recorded() override { steps_.push_back("end"); }
            std::vector<std::string>& steps_;
        };
        return std::make_unique<Recorded>(steps);
    }
    int make_pending(const char* name, int flags, mode_t mode) override
    {
        steps.push_back("make");
        const int fd = open(name, flags, mode);
        if (fd >= 0) {
            pending_ = name;
        }
        return fd;
    }
    const char* pending() const override { return pending_.empty() ? nullptr : pending_.c_str(); }
    bool rename_pending(const char* target) override
    {
        steps.push_back("rename");
        if (rename(pending_.c_str(), target) != 0) {
            return false;
        }
        pending_.clear();
        return true;
    }
    void remove_pending() override
    {
        steps.push_back(pending_.empty() ? "nothing to remove" : "remove");
        if (!pending_.empty()) {
            unlink(pending_.c_str());
            pending_.clear();
        }
    }

private:
    std::string pending_;
};

// The replacement makes its new file through the guard it is given and
// ends it through the guard, inside the guard's scope, whichever way it
// ends; a target it refuses opens no scope at all.
TEST_F(ReplaceTest, MakesAndEndsItsNewFileThroughTheGuardItIsGiven)
{
    const auto refused = [](std::streambuf&) { return false; };
    const struct {
        const char* what;
        const char* path;
        std::function<bool(std::streambuf&)> produce;
        WriteOutcome outcome;
        std::vector<std::string> steps;
        std::string contents; // of KorvaneRes.txt afterwards
    } cases[] = {
        {"written: renamed over the target, nothing left to remove", "KorvaneRes.txt", produce_new_contents,
         WriteOutcome::written, {"begin", "make", "rename", "nothing to remove", "end"}, new_contents},
        {"the producer fails: the new file removed, the earlier file kept", "KorvaneRes.txt", refused,
         WriteOutcome::cannot_write, {"begin", "make", "remove", "end"}, "earlier\n"},
        {"a folder in place of the target: refused before any file is made", "folder", produce_new_contents,
         WriteOutcome::cannot_open, {}, "earlier\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("KorvaneRes.txt", "earlier\n");
        std::filesystem::create_directories("folder");
        RecordingGuard guard;
        EXPECT_EQ(write_replacing(guard, c.path, c.produce, nullptr), c.outcome);
        EXPECT_EQ(guard.steps, c.steps);
        EXPECT_EQ(read_file("KorvaneRes.txt"), c.contents);
        EXPECT_EQ(folder_contents().size(), 2u) << "the new file is left behind";
    }
}

// A write that fails part way, or that an interrupt reaches, run in a child
// process: an earlier file stays byte for byte and the new one is gone. An
// interrupt ends the process as it would have without the write; one that
// is handled does not, and one that is ignored lets the write finish.
TEST_F(ReplaceTest, LeavesTheEarlierFileWholeWhenTheWriteIsCutShort)
{
    enum Stop { refused, file_size_limit, raised };
    struct Case {
        const char* name;
        Stop stop;
        int signal;               // the signal that stops the write, and whose disposition is set
        void (*disposition)(int); // that disposition, before the write
        int killed_by;            // 0 when the child exits
        WriteOutcome outcome;     // what write_replacing returns in a child that exits
    };
    static volatile sig_atomic_t handled = 0;
    void (*const own_handler)(int) = [](int) { handled = 1; };
    const Case cases[] = {
        {"the producer cannot write everything", refused, SIGXFSZ, SIG_DFL, 0, WriteOutcome::cannot_write},
        {"file size limit, SIGXFSZ by default", file_size_limit, SIGXFSZ, SIG_DFL, 0, WriteOutcome::cannot_write},
        {"file size limit, SIGXFSZ ignored", file_size_limit, SIGXFSZ, SIG_IGN, 0, WriteOutcome::cannot_write},
        {"SIGINT", raised, SIGINT, SIG_DFL, SIGINT, WriteOutcome::written},
        {"SIGTERM", raised, SIGTERM, SIG_DFL, SIGTERM, WriteOutcome::written},
        {"SIGHUP", raised, SIGHUP, SIG_DFL, SIGHUP, WriteOutcome::written},
        {"SIGQUIT", raised, SIGQUIT, SIG_DFL, SIGQUIT, WriteOutcome::written},
        {"SIGTERM handled by the caller", raised, SIGTERM, own_handler, 0, WriteOutcome::cannot_write},
        {"SIGINT ignored", raised, SIGINT, SIG_IGN, 0, WriteOutcome::written},
    };
    const std::string earlier = std::string(70000, 'e') + "arlier results\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("KorvaneRes.txt", earlier);
        std::map<std::string, std::string> expected = folder_contents();
        if (c.outcome == WriteOutcome::written && c.killed_by == 0) {
            expected["KorvaneRes.txt"] = new_file_bits() + "file " + contents_digest(new_contents + "more\n");
        }
        const pid_t child = fork();
        if (child == 0) {
            // No core file for SIGQUIT.
            const rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            signal(c.signal, c.disposition);
            if (c.stop == file_size_limit) {
                const rlimit limit{50000, 50000};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            const auto produce = [&](std::streambuf& file) {
                if (!produce_new_contents(file) || c.stop == refused) {
                    return false;
                }
                if (c.stop == raised) {
                    raise(c.signal);
                }
                return file.sputn("more\n", 5) == 5;
            };
            const WriteOutcome outcome = write_replacing(interrupt_safe_writes(), "KorvaneRes.txt", produce, nullptr);
            // The caller's disposition is back in place, and its handler ran.
            const bool restored =
                signal(c.signal, SIG_DFL) == c.disposition && (c.disposition != own_handler || handled);
            _exit(restored ? static_cast<int>(outcome) : 100);
        }
        ASSERT_GT(child, 0) << "fork failed";
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (c.killed_by != 0) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.killed_by) << "wait status " << status;
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
            EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(c.outcome));
        }
        EXPECT_EQ(folder_contents(), expected);
    }
}

// Around the steps of a replacement that must not be cut in two (making the
// new file and recording its name; the rename) the writing thread holds the
// interrupts back. One sent to the process meanwhile must wait for that
// thread, whatever other threads are running: the progress line's, or a
// solve's pool. Taken by one of those it would end the run there and then,
// or run the handler beside the rename and throw the finished results away.
TEST(Interrupts, SentToTheProcessTheyWaitForTheThreadThatHoldsThemBack)
{
    enum Threads { none, progress_line, pool, both };
    const struct {
        const char* name;
        Threads threads;
    } cases[] = {
        {"no other thread", none},
        {"the progress line's thread", progress_line},
        {"a pool's members", pool},
        {"both", both},
    };
    for (const auto& c : cases) {
        for (int signal : korvane::interrupts) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << strsignal(signal));
            int report[2];
            ASSERT_EQ(pipe(report), 0);
            const pid_t child = fork();
            if (child == 0) {
                const rlimit no_core{0, 0};
                setrlimit(RLIMIT_CORE, &no_core);
                std::optional<ProgressLine> line;
                std::optional<korvane::WorkerPool> members;
                if (c.threads == progress_line || c.threads == both) {
                    line.emplace(true, open("/dev/null", O_WRONLY), std::chrono::milliseconds(0));
                    line->start();
                }
                if (c.threads == pool || c.threads == both) {
                    members.emplace(3, 0.0);
                }
                {
                    const korvane::InterruptsHeld held;
                    kill(getpid(), signal);
                    sigset_t pending;
                    sigpending(&pending);
                    const char waiting = sigismember(&pending, signal) == 1 ? 'w' : '-';
                    if (write(report[1], &waiting, 1) != 1) {
                        _exit(101);
                    }
                }
                // Let in, the signal has ended the process before this.
                _exit(100);
            }
            ASSERT_GT(child, 0) << "fork failed";
            close(report[1]);
            char waiting = 0;
            EXPECT_EQ(read(report[0], &waiting, 1), 1) << "the signal did not wait";
            EXPECT_EQ(waiting, 'w');
            close(report[0]);
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "wait status " << status;
        }
    }
}

} // namespace
