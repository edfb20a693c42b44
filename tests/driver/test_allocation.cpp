// Every allocation of a run made to fail in turn, and every path of a run
// checked for what it leaves allocated. The program's arrays all come from
// the non-throwing operator new[]; this test program replaces it with one
// that fails the array it is told to and keeps a record of what is live.
#include "console_text.h"
#include "dialogue.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <new>
#include <sstream>
#include <string>

namespace {

// The order of the matrix in these runs. The program's arrays are those of
// n elements (of 8 bytes, or 4 for trace) and the blocks that hold all n
// rows of a matrix (n rows of at least n doubles, and less than n + 3 of
// them apart); other non-throwing allocations, such as buffers that the
// file code can do without, are let through uncounted, but they must be
// released all the same.
constexpr int n = 5;

bool is_array(std::size_t size)
{
    const bool rows = size >= n * n * sizeof(double) && size < n * (n + 3) * sizeof(double);
    return size == n * sizeof(double) || size == n * sizeof(int) || rows;
}

// The program's arrays are numbered from 1 since the last reset; the one
// numbered fail_array (none when 0) is refused.
long arrays = 0;
long fail_array = 0;

// What the non-throwing form handed out and is not yet released, by array
// number (0 for other memory); and the numbers of the releases, in order.
// Small and fixed, so that the bookkeeping allocates nothing itself.
struct Handed {
    void* pointer;
    long array;
};
constexpr int max_records = 256;
Handed live[max_records];
int live_count = 0;
long released[max_records];
int released_count = 0;
bool records_overflowed = false;

void reset_records(long fail)
{
    arrays = 0;
    fail_array = fail;
    live_count = 0;
    released_count = 0;
    records_overflowed = false;
}

void note_release(void* pointer)
{
    for (int i = 0; i < live_count; ++i) {
        if (live[i].pointer == pointer) {
            if (released_count == max_records) {
                records_overflowed = true;
            } else {
                released[released_count++] = live[i].array;
            }
            live[i] = live[--live_count];
            return;
        }
    }
}

} // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    const long array = is_array(size) ? ++arrays : 0;
    if (array != 0 && array == fail_array) {
        return nullptr;
    }
    void* pointer = std::malloc(size == 0 ? 1 : size);
    if (pointer != nullptr) {
        if (live_count == max_records) {
            records_overflowed = true;
        } else {
            live[live_count++] = {pointer, array};
        }
    }
    return pointer;
}

// The other array forms, so that every delete[] meets memory from malloc.
void* operator new[](std::size_t size)
{
    void* pointer = std::malloc(size == 0 ? 1 : size);
    if (pointer == nullptr) {
        throw std::bad_alloc();
    }
    return pointer;
}
void operator delete[](void* pointer) noexcept
{
    note_release(pointer);
    std::free(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept
{
    note_release(pointer);
    std::free(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept
{
    note_release(pointer);
    std::free(pointer);
}

namespace {

// A run allocates 8 arrays: A's row pointers (1) and rows (2), scale (3),
// trace (4), B's row pointers (5) and rows (6), wi (7), wr (8).
const std::string matrix = "5\n4 1 0 2 1\n-1 3 1 0 2\n0 2 -2 1 0\n1 0 1 5 -1\n2 1 0 -1 3\n";
constexpr long arrays_per_run = 8;

std::string array_name(long array)
{
    const char* const names[] = {"A", "rows of A", "scale", "trace", "B", "rows of B", "wi", "wr"};
    return array >= 1 && array <= arrays_per_run ? names[array - 1] : "an array too many";
}

struct Outcome {
    int status = -1;
    std::string console;
    std::string unread;   // what standard input still held after the run
    std::string releases; // the arrays in the order they were released
    int still_live = 0;   // allocations not released, of any kind
};

// One whole run of the program in the current folder, with `answers` as its
// standard input and array number `fail` refused.
Outcome run_program(const std::string& answers, long fail)
{
    std::istringstream input(answers);
    std::ostringstream console;
    std::streambuf* const previous_in = std::cin.rdbuf(input.rdbuf());
    std::streambuf* const previous_out = std::cout.rdbuf(console.rdbuf());
    reset_records(fail);
    Outcome run;
    run.status = korvane_dialogue();
    fail_array = 0;
    run.still_live = live_count;
    std::cout.rdbuf(previous_out);
    std::cin.rdbuf(previous_in);
    std::cin.clear();

    EXPECT_FALSE(records_overflowed);
    run.console = console.str();
    input.clear();
    run.unread.assign(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
    // A Matrix shows as its rows and then its row pointers, however many
    // rows there are.
    std::string last;
    for (int i = 0; i < released_count; ++i) {
        if (released[i] == 0) {
            continue;
        }
        const std::string name = array_name(released[i]);
        if (name != last) {
            run.releases += (run.releases.empty() ? "" : ", ") + name;
            last = name;
        }
    }
    return run;
}

// Each failure ends the run with its message and without the closing pause
// (the z meant for it stays unread), releases what was allocated before it
// in the order the program defines, and writes no results.
TEST(Allocation, EveryFailureEndsTheRunAndReleasesEverything)
{
    struct Failure {
        long array;
        const char* message;
        const char* releases;
    };
    const Failure failures[] = {
        {1, "Allocation for A failed. \n", ""},
        {2, "Allocation for columns of A failed.\n", "A"},
        {3, "Allocation for scale failed. \n", "rows of A, A"},
        {4, "Allocation for trace failed. \n", "rows of A, A, scale"},
        {5, "Allocation for B failed. \n", "rows of A, A, scale, trace"},
        {6, "Allocation for columns of B failed.\n", "B, rows of A, A, scale, trace"},
        {7, "Allocation for wi failed. \n", "rows of A, A, rows of B, B, scale, trace"},
        {8, "Allocation for wr failed. \n", "rows of A, A, rows of B, B, wi, scale, trace"},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(array_name(failure.array) + " (array " + std::to_string(failure.array) + ")");
        // The program's files have fixed names in the current folder, so every run
        // has a new empty folder of its own.
        const ScratchFolder folder(ScratchFolder::current);
        write_file("KorvaneIn.txt", matrix);
        const Outcome run = run_program("y\ny\nz\n", failure.array);
        EXPECT_EQ(run.status, 0);
        // A's failures come before the second question.
        EXPECT_EQ(run.console, console_text::banner + (failure.array > 2 ? console_text::second_question : "") +
                                   failure.message);
        EXPECT_EQ(run.releases, failure.releases);
        EXPECT_EQ(run.still_live, 0);
        EXPECT_NE(run.unread.find('z'), std::string::npos) << "no closing pause";
        EXPECT_FALSE(std::filesystem::exists("KorvaneRes.txt"));
    }
}

// The paths that allocate nothing or everything: each releases all it had,
// a finished run in the program's order.
TEST(Allocation, EveryOtherPathReleasesEverything)
{
    // What stands in the way of the results file.
    enum Obstacle { none, folder_in_its_place, file_size_limit };
    struct Path {
        const char* name;
        std::string matrix_file;
        Obstacle obstacle;
        const char* answers;
        long arrays;
        const char* releases;
        std::string console_end; // the last message of the run
    };
    const char* const all = "rows of A, A, rows of B, B, scale, trace, wi, wr";
    const Path paths[] = {
        {"eigenvectors", matrix, none, "y\ny\n", arrays_per_run, all, console_text::closing_pause},
        {"eigenvalues only", matrix, none, "y\nn\n", arrays_per_run, all, console_text::closing_pause},
        {"results file cannot be opened", matrix, folder_in_its_place, "y\ny\n", arrays_per_run, all,
         "Cannot open the output file. \n"},
        {"results file cannot be written", matrix, file_size_limit, "y\ny\n", arrays_per_run, all,
         "Cannot write the output file. \n"},
        {"not ready", matrix, none, "n\n", 0, "", console_text::closing_pause},
        {"invalid dimension", "1\n5\n", none, "y\ny\n", 0, "", console_text::invalid_dimension},
        {"entry missing", "5\n1 2 3\n", none, "y\ny\n", 2, "rows of A, A", "Program terminated. \n"},
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        const ScratchFolder folder(ScratchFolder::current);
        write_file("KorvaneIn.txt", path.matrix_file);
        if (path.obstacle == folder_in_its_place) {
            std::filesystem::create_directory("KorvaneRes.txt");
        }
        // Files of this process may grow to 100 bytes for the run, fewer than
        // the results take; the writer ignores SIGXFSZ meanwhile.
        rlimit before{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        rlimit limit = before;
        limit.rlim_cur = path.obstacle == file_size_limit ? 100 : before.rlim_cur;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        const Outcome run = run_program(path.answers, 0);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(arrays, path.arrays) << "every array is its own non-throwing allocation";
        EXPECT_EQ(run.releases, path.releases);
        EXPECT_EQ(run.still_live, 0);
        ASSERT_GE(run.console.size(), path.console_end.size());
        EXPECT_EQ(run.console.substr(run.console.size() - path.console_end.size()), path.console_end);
    }
}

} // namespace
