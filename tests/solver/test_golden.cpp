// Regression: the solve reproduces, bit for bit, the results recorded for the
// corpus. A change of a single bit anywhere in wr, wi, B or ierr fails. The
// solve of the eigenvalues alone gives the very ierr, wr and wi, and so does
// every number of threads.
//
// To record anew (only when the arithmetic is meant to change), run
// korvane_record_golden tests/golden (tools/record_golden.cpp).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "golden_files.h"
#include "elimination/stage_internal.h"
#include "thread/worker_pool.h"

namespace {

const std::string golden_dir = KORVANE_GOLDEN_DIR;

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string values_bits_of(const GoldenCase& c)
{
    std::vector<double> rows = rows_of(c.a);
    return values_bits(c.a.n(), rows);
}

std::map<std::string, std::string> recorded_fingerprints()
{
    std::map<std::string, std::string> hashes;
    std::istringstream in(read_file(golden_dir + "/fingerprints.txt"));
    std::string name, h;
    while (in >> name >> h)
        hashes[name] = h;
    return hashes;
}

TEST(Golden, CorpusReproducesRecordedBits)
{
    const std::map<std::string, std::string> hashes = recorded_fingerprints();
    for (const GoldenCase& c : golden_corpus()) {
        const std::string bits = bits_of(c);
        EXPECT_TRUE(values_bits_of(c) == eigenvalue_lines(bits))
            << c.name << ": the eigenvalues alone differ from those of the full solve";
        if (c.full) {
            EXPECT_TRUE(bits == read_file(golden_dir + "/" + c.name + ".txt"))
                << c.name << " differs from its recorded bits";
        } else {
            ASSERT_EQ(hashes.count(c.name), 1u) << c.name << " has no recorded fingerprint";
            EXPECT_EQ(fingerprint_of(bits), hashes.at(c.name)) << c.name;
        }
    }
}

// The same bits on more threads, with every piece of work shared out however
// small (the solve itself keeps small matrices and small pieces on one
// thread), so that every threaded loop is cut at many places; the
// eigenvalues alone as well. Three threads cut where two do not; the largest
// case, which takes most of the time, runs on two.
TEST(Golden, EveryThreadCountGivesTheRecordedBits)
{
    const std::map<std::string, std::string> hashes = recorded_fingerprints();
    for (int threads : {2, 3}) {
        korvane::WorkerPool pool(threads, 0.0);
        for (const GoldenCase& c : golden_corpus()) {
            if (threads > 2 && c.a.n() > 300)
                continue;
            std::vector<double> rows = rows_of(c.a);
            const std::string bits = solve_bits_by(c.a.n(), rows, [&](auto... args) {
                korvane::solve_eigen(args..., korvane::SolveSettings{}, pool);
            });
            if (c.full)
                EXPECT_TRUE(bits == read_file(golden_dir + "/" + c.name + ".txt"))
                    << c.name << " on " << threads << " threads";
            else
                EXPECT_EQ(fingerprint_of(bits), hashes.at(c.name)) << c.name << " on " << threads
                                                               << " threads";
            rows = rows_of(c.a);
            const std::string values = solve_bits_by(
                c.a.n(), rows,
                [&](int n, Matrix A, Matrix, double* scale, int* pivots, double* wr, double* wi,
                    bool, int* ierr) {
                    korvane::solve_eigen(n, A, nullptr, scale, pivots, wr, wi, false, ierr,
                                         korvane::SolveSettings{}, pool);
                });
            EXPECT_TRUE(eigenvalue_lines(values) == eigenvalue_lines(bits))
                << c.name << ": the eigenvalues alone on " << threads << " threads";
        }
    }
}

} // namespace
