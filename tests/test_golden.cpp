// Regression: the solve reproduces, bit for bit, the results recorded for the
// corpus. A change of a single bit anywhere in wr, wi, B or ierr fails.
//
// To record anew (only when the arithmetic is meant to change), run the test
// with KORVANE_RECORD_GOLDEN set to the folder tests/golden.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "golden_corpus.h"
#include "solve_bits.h"
#include "stage_internal.h"
#include "worker_pool.h"

namespace {

const std::string golden_dir = KORVANE_GOLDEN_DIR;

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The bits of a case's whole solve, with vectors, by solve_bits_with.
template <typename Solve>
std::string bits_of(const GoldenCase& c, const Solve& solve)
{
    TestMatrix a = c.a;
    std::vector<double> rows(static_cast<size_t>(a.n()) * a.n());
    for (int i = 0; i < a.n(); ++i)
        for (int j = 0; j < a.n(); ++j)
            rows[static_cast<size_t>(i) * a.n() + j] = a[i][j];
    return solve_bits_with(a.n(), rows, solve);
}

std::string hex(uint64_t h)
{
    char s[20];
    std::snprintf(s, sizeof s, "%016" PRIx64, h);
    return s;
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
    const char* record = std::getenv("KORVANE_RECORD_GOLDEN");
    const std::map<std::string, std::string> hashes = recorded_fingerprints();
    std::string fingerprints;
    for (const GoldenCase& c : golden_corpus()) {
        const std::string bits = bits_of(c, [](auto... args) { korvane::solve_eigen(args...); });
        if (c.full) {
            if (record) {
                std::ofstream(std::string(record) + "/" + c.name + ".txt", std::ios::binary)
                    << bits;
            } else {
                EXPECT_TRUE(bits == read_file(golden_dir + "/" + c.name + ".txt"))
                    << c.name << " differs from its recorded bits";
            }
        } else {
            fingerprints += c.name + " " + hex(fnv1a(bits)) + "\n";
            if (!record) {
                EXPECT_EQ(hex(fnv1a(bits)), hashes.at(c.name)) << c.name;
            }
        }
    }
    if (record)
        std::ofstream(std::string(record) + "/fingerprints.txt", std::ios::binary) << fingerprints;
}

// The same bits on more threads, with every piece of work shared out however
// small (the solve itself keeps small matrices and small pieces on one
// thread), so that every threaded loop is cut at many places. Three threads
// cut where two do not; the largest case, which takes most of the time, runs
// on two.
TEST(Golden, EveryThreadCountGivesTheRecordedBits)
{
    const std::map<std::string, std::string> hashes = recorded_fingerprints();
    for (int threads : {2, 3}) {
        korvane::WorkerPool pool(threads, 0.0);
        for (const GoldenCase& c : golden_corpus()) {
            if (threads > 2 && c.a.n() > 300)
                continue;
            const std::string bits = bits_of(c, [&](auto... args) {
                korvane::solve_eigen(args..., korvane::SolveSettings{}, pool);
            });
            if (c.full)
                EXPECT_TRUE(bits == read_file(golden_dir + "/" + c.name + ".txt"))
                    << c.name << " on " << threads << " threads";
            else
                EXPECT_EQ(hex(fnv1a(bits)), hashes.at(c.name)) << c.name << " on " << threads
                                                               << " threads";
        }
    }
}

} // namespace
