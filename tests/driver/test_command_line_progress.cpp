// The progress line of the command line: shown on a terminal only, and the
// stage and the eigenvalues found as the solver records them.
#include "command_line_run.h"

#include "progress_line.h"
#include "korvane_progress.h"

namespace {

// A run held up on its input long enough for the progress line: the
// input's first part, then a pause longer than the line waits for.
Invocation slow_run(std::vector<std::string> args)
{
    Invocation how{std::move(args), "2\n3 0\n"};
    how.input_after_pause = "0 -1\n";
    how.pause = std::chrono::milliseconds(2600);
    return how;
}

TEST(CommandLine, ShowsProgressOnlyOnATerminal)
{
    struct Where {
        const char* name;
        std::vector<std::string> args;
        bool terminal;
        std::string out;
        bool shown;
        bool results_on_terminal = false; // standard output the same terminal
    };
    const Where cases[] = {
        {"standard error a terminal", {"-v", "-"}, true, diagonal_vectors, true},
        {"standard error a pipe", {"-v", "-"}, false, diagonal_vectors, false},
        {"--quiet on a terminal", {"-q", "-"}, true, diagonal_values, false},
        // The results come on a line of their own, after the line is gone.
        {"results on the same terminal", {"-v", "-"}, true, diagonal_vectors, true, true},
    };
    const Folder folder;
    for (const Where& c : cases) {
        SCOPED_TRACE(c.name);
        Invocation how = slow_run(c.args);
        how.errors_on_terminal = c.terminal;
        how.output_on_terminal = c.results_on_terminal;
        const Outcome o = folder.run(how);
        EXPECT_EQ(o.status, 0);
        std::string shown = o.err;
        if (c.results_on_terminal) {
            EXPECT_EQ(o.out, "");
            ASSERT_GE(shown.size(), c.out.size()) << shown;
            EXPECT_EQ(shown.substr(shown.size() - c.out.size()), c.out) << "the results last, and whole";
            shown.resize(shown.size() - c.out.size());
        } else {
            EXPECT_EQ(o.out, c.out);
        }
        if (!c.shown) {
            EXPECT_EQ(shown, "");
            continue;
        }
        // The line, each text over the one before it, then blanks over the
        // widest and the cursor back at its start.
        const std::string line = "\rkorvane: reading the matrix";
        EXPECT_EQ(shown.substr(0, line.size()), line) << shown;
        ASSERT_GE(shown.size(), 2u);
        const std::size_t last = shown.rfind('\r', shown.size() - 2);
        ASSERT_NE(last, std::string::npos);
        std::size_t widest = 0;
        for (std::size_t from = 0; from < last;) {
            const std::size_t to = shown.find('\r', from + 1);
            widest = std::max(widest, to - from - 1);
            from = to;
        }
        EXPECT_EQ(shown.substr(last), "\r" + std::string(widest, ' ') + "\r") << "the line is erased";
    }
}

// The line's texts, from the record the solver keeps, on a pipe in place of
// the terminal.
TEST(ProgressLineTest, ShowsTheStageAndTheEigenvaluesFound)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::string shown;
    const auto wait_for = [&](const std::string& text) {
        for (int tries = 0; tries < 400 && shown.find(text) == std::string::npos; ++tries) {
            pollfd p{ends[0], POLLIN, 0};
            if (poll(&p, 1, 10) > 0) {
                char buffer[4096];
                const ssize_t n = read(ends[0], buffer, sizeof buffer);
                shown.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
            }
        }
        return shown.find(text) != std::string::npos;
    };
    {
        ProgressLine line(true, ends[1], std::chrono::milliseconds(0));
        line.start();
        line.solving(2000);
        line.progress()->stage = korvane::Stage::reduction;
        EXPECT_TRUE(wait_for("\rkorvane: n = 2000, Hessenberg reduction")) << shown;
        line.progress()->found = 1234;
        line.progress()->stage = korvane::Stage::qr_iteration;
        EXPECT_TRUE(wait_for("\rkorvane: n = 2000, QR iteration, 1234 eigenvalues found")) << shown;
        line.conditioning();
        EXPECT_TRUE(wait_for("\rkorvane: n = 2000, condition numbers")) << shown;
        line.writing();
        // A shorter text covers the longer one before it.
        const std::string longest = "korvane: n = 2000, QR iteration, 1234 eigenvalues found";
        const std::string writing = "korvane: writing the results";
        EXPECT_TRUE(wait_for("\r" + writing + std::string(longest.size() - writing.size(), ' '))) << shown;
        line.stop();
        EXPECT_TRUE(wait_for("\r" + std::string(longest.size(), ' ') + "\r"));
        EXPECT_EQ(shown.substr(shown.size() - longest.size() - 2), "\r" + std::string(longest.size(), ' ') + "\r");
    }
    // Shown nothing at all when told so.
    {
        ProgressLine line(false, ends[1], std::chrono::milliseconds(0));
        line.start();
        line.solving(5);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    close(ends[1]);
    char extra = 0;
    EXPECT_EQ(read(ends[0], &extra, 1), 0) << "nothing after the line was stopped";
    close(ends[0]);
}

// The solver's record of its progress: every eigenvalue found on a normal
// end, none on the matrix whose iteration stops at once, and the results the
// same to the bit as without a record.
TEST(ProgressLineTest, TheSolverCountsTheEigenvaluesFound)
{
    std::mt19937_64 random(16);
    const RandomMatrix m = random_matrix(30, random);
    std::vector<double> stopping{0, 6.81e114, 5.35e-94, 1.72e288, 2.24e213, 2.78e248, 5.43e144, 1.05e242, 2.46e-234};
    struct Solve {
        int n;
        std::vector<double> a;
        int found;
    };
    for (const Solve& c : {Solve{30, m.a, 30}, Solve{3, stopping, 0}}) {
        SCOPED_TRACE(c.n);
        const int n = c.n;
        std::vector<double> a = c.a, b(a.size()), again = c.a, b_again(a.size());
        std::vector<double*> A, B, A2, B2;
        for (int i = 0; i < n; ++i) {
            A.push_back(&a[static_cast<std::size_t>(i) * n]);
            B.push_back(&b[static_cast<std::size_t>(i) * n]);
            A2.push_back(&again[static_cast<std::size_t>(i) * n]);
            B2.push_back(&b_again[static_cast<std::size_t>(i) * n]);
        }
        std::vector<double> scale(n), wr(n), wi(n), scale2(n), wr2(n), wi2(n);
        std::vector<int> pivots(n), pivots2(n);
        korvane::Progress progress;
        korvane::SolveSettings settings;
        settings.progress = &progress;
        int ierr = 0, ierr2 = 0;
        korvane::solve_eigen(n, A.data(), B.data(), scale.data(), pivots.data(), wr.data(), wi.data(), true, &ierr,
                             settings);
        korvane::solve_eigen(n, A2.data(), B2.data(), scale2.data(), pivots2.data(), wr2.data(), wi2.data(), true,
                             &ierr2);
        EXPECT_EQ(progress.stage.load(), korvane::Stage::finished);
        EXPECT_EQ(progress.found.load(), c.found);
        EXPECT_EQ(ierr, ierr2);
        EXPECT_EQ(std::memcmp(wr.data(), wr2.data(), n * sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(wi.data(), wi2.data(), n * sizeof(double)), 0);
        if (ierr == -1) {
            EXPECT_EQ(std::memcmp(b.data(), b_again.data(), b.size() * sizeof(double)), 0);
        }
    }
}

} // namespace
