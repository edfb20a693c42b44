// korvane_write_corpus DIR: writes the matrices of the reproducibility check
// (scripts/check-repro.sh) into DIR, one file NAME.txt each in the format of
// KorvaneIn.txt, every entry with 17 significant digits so that it reads back
// to the same double.
//
// The corpus: every matrix of the golden corpus (tests/golden_corpus.h),
// random matrices up to n = 200, and some of the accuracy table's families
// (tests/accuracy_cases.h), among them matrices scaled near the overflow and
// the underflow thresholds, whose arithmetic runs through infinities and
// subnormal numbers.
#include <cstdio>
#include <string>
#include <vector>

#include "accuracy_cases.h"
#include "golden_corpus.h"

namespace {

bool write(const std::string& dir, const std::string& name, const TestMatrix& a)
{
    const std::string path = dir + "/" + name + ".txt";
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    std::fprintf(f, "%d\n", a.n());
    for (int i = 0; i < a.n(); ++i) {
        for (int j = 0; j < a.n(); ++j)
            std::fprintf(f, j ? " %.17g" : "%.17g", a[i][j]);
        std::fputc('\n', f);
    }
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvane_write_corpus DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    int count = 0;
    bool ok = true;
    for (const GoldenCase& c : golden_corpus()) {
        ok = write(dir, "golden_" + c.name, c.a) && ok;
        ++count;
    }
    for (int n : {7, 33, 80, 128, 150, 200}) {
        ok = write(dir, "random_" + std::to_string(n), random_matrix(n, 1000 + n)) && ok;
        ++count;
    }
    using accuracy::Scaling;
    const struct {
        const char* family;
        int n;
        Scaling s;
    } picks[] = {
        {"schur_orth_geom", 60, Scaling::none},
        {"schur_ill_clustered", 60, Scaling::none},
        {"schur_orth_random", 120, Scaling::none},
        {"repeated_pairs", 40, Scaling::none},
        {"repeated_pairs_coupled", 40, Scaling::none},
        {"jordan_blocks", 40, Scaling::none},
        {"isolated_known", 60, Scaling::none},
        {"badly_scaled", 60, Scaling::none},
        {"companion_unity", 60, Scaling::none},
        {"companion_wilkinson", 20, Scaling::none},
        {"integer_sparse", 60, Scaling::none},
        {"jordan", 20, Scaling::small},
        {"diag_geom", 20, Scaling::small},
        {"identity", 5, Scaling::small},
        {"random", 5, Scaling::small},
        {"random", 20, Scaling::small},
        {"schur_orth_arith", 20, Scaling::big},
        {"random", 20, Scaling::big},
    };
    for (const auto& p : picks) {
        const accuracy::Case c{p.family, p.n, p.s};
        ok = write(dir, "table_" + c.name(), accuracy::make_case(p.family, p.n, p.s).a) && ok;
        ++count;
    }
    std::printf("%d matrices written to %s\n", count, dir.c_str());
    return ok ? 0 : 1;
}
