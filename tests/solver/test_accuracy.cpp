// Accuracy: one table-driven test over the matrix families of
// tests/accuracy_cases.h (the scalable families at n = 5, 20, 60, 120, each
// also scaled near overflow/n and near n times underflow, and the others at
// their own orders).
//
// A case passes when it ends normally, both test ratios of
// tests/accuracy_measures.h are below 20, the threshold of the serious
// eigenvalue test suites, and, where the spectrum is known, the eigenvalues
// match it as a multiset within the tolerance that their conditioning allows
// (ratio below 20 as well).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "accuracy_cases.h"
#include "accuracy_measures.h"

namespace {

using namespace accuracy;

constexpr double threshold = 20.0;

class Accuracy : public ::testing::TestWithParam<Case> {};

TEST_P(Accuracy, Case)
{
    const Case& c = GetParam();
    const Built b = make_case(c.family, c.n, c.scaling);
    const Solution s = korvane_solve(b.a);
    const Ratios r = test_ratios(b.a, b.scale_exp, s);
    const double e = b.known && s.ierr == -1 ? eigenvalue_ratio(b, s) : 0.0;
    std::printf("%-34s ierr %4d  residual %10.3g  normalisation %10.3g  eigenvalues %10.3g\n",
                c.name().c_str(), s.ierr, r.residual, r.normalisation, e);
    EXPECT_EQ(s.ierr, -1);
    EXPECT_LT(r.residual, threshold);
    EXPECT_LT(r.normalisation, threshold);
    if (b.known) {
        EXPECT_LT(e, threshold) << "eigenvalues off the known spectrum";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Accuracy, ::testing::ValuesIn(table()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return info.param.name();
                         });

}  // namespace
