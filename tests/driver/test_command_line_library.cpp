// The command line held to the library: its condition numbers, its
// fingerprint, its sort with the left vectors and condition numbers moving
// along, and the bits of the library's solve under every option.
#include "command_line_run.h"

#include "korvane_fingerprint.hpp"

namespace {

// On random matrices, with and without --vectors, the condition numbers and
// bounds read back as the library's doubles (null where those are infinite),
// and asking for them leaves the eigenvalues and vectors as they were.
TEST(CommandLine, ConditionNumbersAreTheLibrarys)
{
    std::mt19937_64 random(1515);
    for (int n : {3, 8, 20}) {
        SCOPED_TRACE(n);
        const RandomMatrix m = random_matrix(n, random);
        korvane::Options options;
        options.want_condition = true;
        const korvane::Eigensystem e = korvane::solve(n, m.a, options);
        ASSERT_TRUE(e.converged());
        const Folder folder;
        folder.put("m.txt", m.file);
        // With the eigenvectors, and without them (-q in the place of -v).
        for (const char* vectors : {"-v", "-q"}) {
            const Outcome plain = folder.run({{"--format", "json", vectors, "m.txt"}});
            const Outcome o = folder.run({{"--format", "json", "--condition", vectors, "m.txt"}});
            ASSERT_EQ(o.status, 0) << o.err;
            nlohmann::json j = nlohmann::json::parse(o.out);
            for (const char* member : {"condition", "error_bound"}) {
                const std::vector<double>& exact = std::string(member) == "condition" ? e.condition() : e.error_bound();
                const auto& printed = j.at(member);
                ASSERT_EQ(printed.size(), exact.size());
                for (std::size_t k = 0; k < exact.size(); ++k) {
                    if (std::isinf(exact[k])) {
                        EXPECT_TRUE(printed[k].is_null()) << member << " " << k;
                    } else {
                        EXPECT_EQ(printed[k].get<double>(), exact[k]) << member << " " << k;
                    }
                }
                j.erase(member);
            }
            // The left vectors and the fingerprint that covers them come
            // with the condition numbers.
            EXPECT_TRUE(j.contains("left_vectors"));
            j.erase("left_vectors");
            j.erase("fingerprint");
            nlohmann::json without = nlohmann::json::parse(plain.out);
            without.erase("fingerprint");
            EXPECT_EQ(j, without);
        }
    }
}

// --fingerprint prints the fingerprint of the library's Eigensystem solved
// with the same options, alone on standard output (the results go only to
// -o FILE), and the JSON output carries the same as a member.
TEST(CommandLine, FingerprintIsTheLibrarys)
{
    struct Case {
        const char* what;
        std::vector<std::string> flags;
        korvane::Options options;
    };
    korvane::Options careful;
    careful.want_vectors = true;
    careful.balancing = korvane::Balancing::careful;
    korvane::Options arranged;
    arranged.want_condition = true;
    arranged.sort = korvane::SortOrder::magnitude;
    arranged.phase = korvane::Phase::canonical;
    const Case cases[] = {
        {"eigenvalues alone", {}, {}},
        {"eigenvectors", {"-v"}, {true}},
        {"condition numbers: and the left vectors", {"--condition"}, {false, true}},
        {"everything", {"-v", "--condition"}, {true, true}},
        {"careful balancing", {"-v", "--balance", "careful"}, careful},
        {"sorted and phased: the left vectors along with the rest",
         {"--condition", "--sort", "magnitude", "--phase", "canonical"}, arranged},
    };
    std::mt19937_64 random(2626);
    for (int n : {2, 7, 30}) {
        const RandomMatrix m = random_matrix(n, random);
        const Folder folder;
        folder.put("m.txt", m.file);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(n) + " " + c.what);
            const std::string expected = korvane::fingerprint(korvane::solve(n, m.a, c.options));
            std::vector<std::string> args = c.flags;
            args.insert(args.end(), {"--fingerprint", "m.txt"});
            const Outcome printed = folder.run({args});
            EXPECT_EQ(printed.status, 0) << printed.err;
            EXPECT_EQ(printed.out, expected + "\n");
            args.insert(args.end(), {"--format", "json", "-o", "r.json"});
            EXPECT_EQ(folder.run({args}).out, expected + "\n");
            EXPECT_EQ(nlohmann::json::parse(*folder.get("r.json")).at("fingerprint"), expected);
        }
    }
}

// The sort moves with each eigenvalue its right and left vectors and its
// condition number: on a random matrix of order 6 (complex pairs and real
// eigenvalues, which every order shuffles), in every order and phase,
// A x = lambda x and y^H A = lambda y^H to rounding, and kappa = 1 / |y^H x|.
TEST(CommandLine, SortMovesLeftVectorsAndConditionNumbersAlong)
{
    using Complex = std::complex<double>;
    std::mt19937_64 random(3232);
    const RandomMatrix m = random_matrix(6, random);
    const int n = m.n;
    const auto a = [&](int i, int k) { return m.a[static_cast<std::size_t>(i) * n + k]; };
    const auto vector = [&](const nlohmann::json& v) {
        std::vector<Complex> x;
        for (const auto& c : v) {
            x.emplace_back(c.at(0).get<double>(), c.at(1).get<double>());
        }
        return x;
    };
    const Folder folder;
    folder.put("m.txt", m.file);
    for (const char* sort : {"none", "real", "magnitude"}) {
        for (const char* phase : {"program", "canonical"}) {
            SCOPED_TRACE(std::string(sort) + " " + phase);
            const Outcome o = folder.run(
                {{"--condition", "--vectors", "--sort", sort, "--phase", phase, "--format", "json", "m.txt"}});
            ASSERT_EQ(o.status, 0) << o.err;
            const nlohmann::json r = nlohmann::json::parse(o.out);
            int pairs = 0;
            for (int j = 0; j < n; ++j) {
                const Complex lambda(r["eigenvalues"][j][0].get<double>(), r["eigenvalues"][j][1].get<double>());
                pairs += lambda.imag() > 0;
                const std::vector<Complex> x = vector(r["eigenvectors"][j]);
                const std::vector<Complex> y = vector(r["left_vectors"][j]);
                double right = 0, left = 0;
                Complex yx = 0;
                for (int i = 0; i < n; ++i) {
                    Complex ax = 0, ya = 0;
                    for (int k = 0; k < n; ++k) {
                        ax += a(i, k) * x[k];
                        ya += std::conj(y[k]) * a(k, i);
                    }
                    right = std::max(right, std::abs(ax - lambda * x[i]));
                    left = std::max(left, std::abs(ya - lambda * std::conj(y[i])));
                    yx += std::conj(y[i]) * x[i];
                }
                EXPECT_LT(right, 1e-13) << "right vector " << j;
                EXPECT_LT(left, 1e-13) << "left vector " << j;
                EXPECT_NEAR(r["condition"][j].get<double>() * std::abs(yx), 1.0, 1e-13) << "kappa " << j;
            }
            ASSERT_GE(pairs, 1) << "a matrix with a complex pair";
        }
    }
}

// The library's solve and the command line's JSON, one table of options
// for both: every balancing, the condition numbers, every order and phase,
// vectors on and off, on a random matrix with complex pairs and on one whose
// balancing isolates eigenvalues. Every array must come out the same: the
// numbers read back as the library's doubles (null where those are not
// finite) and the fingerprint, which covers every bit, the sign of a zero
// among them, equal to that of the library's Eigensystem.
TEST(CommandLine, EveryOptionGivesTheLibrarysBits)
{
    std::mt19937_64 random(3233);
    std::normal_distribution<double> normal;
    const auto text_of = [](int n, const std::vector<double>& a) {
        std::string file = std::to_string(n) + "\n";
        for (double x : a) {
            char number[40];
            std::snprintf(number, sizeof number, "%.17g ", x);
            file += number;
        }
        return file;
    };
    struct Matrix {
        const char* what;
        int n;
        std::vector<double> a;
    };
    std::vector<double> dense(36);
    for (double& x : dense) {
        x = normal(random);
    }
    // A dense block of order 3 over a triangle: rows 3 to 5 are zero left of
    // the diagonal, so classic and careful balancing isolate 4, -2 and 0.5.
    std::vector<double> isolated = {1, -2, 3, 0.5, 1, 2, 4, 1, -1, 0.25, 3, 1, -3, 2, 1, 1, -1, 2, 0,  0,
                                    0, 4, 1, 3, 0, 0, 0, 0, -2, 5, 0, 0, 0, 0, 0, 0.5};
    const Matrix matrices[] = {{"random 6", 6, dense}, {"isolated", 6, isolated}};
    const std::pair<const char*, korvane::Balancing> balancings[] = {
        {"classic", korvane::Balancing::classic},
        {"careful", korvane::Balancing::careful},
        {"none", korvane::Balancing::none}};
    const std::pair<const char*, korvane::SortOrder> orders[] = {
        {"none", korvane::SortOrder::none}, {"real", korvane::SortOrder::real}, {"magnitude", korvane::SortOrder::magnitude}};
    const std::pair<const char*, korvane::Phase> phases[] = {{"program", korvane::Phase::program},
                                                              {"canonical", korvane::Phase::canonical}};
    // A double as JSON has it: null for what is not finite.
    const auto expect_number = [](const nlohmann::json& written, double exact, const std::string& where) {
        if (std::isfinite(exact)) {
            EXPECT_TRUE(written.is_number() && written.get<double>() == exact &&
                        (exact == 0 || std::signbit(written.get<double>()) == std::signbit(exact)))
                << where << ": " << written << " for " << std::hexfloat << exact;
        } else {
            EXPECT_TRUE(written.is_null()) << where << ": " << written;
        }
    };
    // The vectors of the real layout V (row-major) as JSON writes them:
    // vector j as n complex components, a pair's second the conjugate.
    const auto expect_vectors = [&](const nlohmann::json& written, int n, const std::vector<double>& V,
                                    const std::vector<double>& wi, const std::string& where) {
        ASSERT_EQ(written.size(), static_cast<std::size_t>(n)) << where;
        for (int j = 0; j < n; ++j) {
            const int re = wi[j] < 0 ? j - 1 : j;
            for (int i = 0; i < n; ++i) {
                const double x = V[static_cast<std::size_t>(i) * n + re];
                const double y = wi[j] > 0 ? V[static_cast<std::size_t>(i) * n + j + 1]
                                 : wi[j] < 0 ? -V[static_cast<std::size_t>(i) * n + j]
                                             : 0.0;
                const std::string at = where + "[" + std::to_string(j) + "][" + std::to_string(i) + "]";
                expect_number(written[j][i][0], x, at + " re");
                expect_number(written[j][i][1], y, at + " im");
            }
        }
    };
    for (const Matrix& m : matrices) {
        const Folder folder;
        folder.put("m.txt", text_of(m.n, m.a));
        bool pairs = false;
        for (const auto& [balance, balancing] : balancings) {
            for (const bool condition : {false, true}) {
                for (const auto& [sort, order] : orders) {
                    for (const auto& [phase_name, phase] : phases) {
                        for (const bool vectors : {false, true}) {
                            const std::string what = std::string(m.what) + " --balance " + balance +
                                                     (condition ? " --condition" : "") + " --sort " + sort +
                                                     " --phase " + phase_name + (vectors ? " -v" : "");
                            SCOPED_TRACE(what);
                            korvane::Options options;
                            options.want_vectors = vectors;
                            options.want_condition = condition;
                            options.balancing = balancing;
                            options.sort = order;
                            options.phase = phase;
                            const korvane::Eigensystem e = korvane::solve(m.n, m.a, options);
                            ASSERT_TRUE(e.converged());
                            std::vector<std::string> args = {"--format", "json", "--balance", balance, "--sort",
                                                             sort, "--phase", phase_name, "m.txt"};
                            if (condition) {
                                args.push_back("--condition");
                            }
                            if (vectors) {
                                args.push_back("-v");
                            }
                            const Outcome o = folder.run({args});
                            ASSERT_EQ(o.status, 0) << o.err;
                            const nlohmann::json r = nlohmann::json::parse(o.out);
                            EXPECT_EQ(r.at("fingerprint").get<std::string>(), korvane::fingerprint(e));
                            const auto& values = r.at("eigenvalues");
                            ASSERT_EQ(values.size(), static_cast<std::size_t>(m.n));
                            for (int j = 0; j < m.n; ++j) {
                                expect_number(values[j][0], e.wr()[j], "wr " + std::to_string(j));
                                expect_number(values[j][1], e.wi()[j], "wi " + std::to_string(j));
                                pairs = pairs || e.wi()[j] != 0;
                            }
                            ASSERT_EQ(r.contains("eigenvectors"), vectors);
                            if (vectors) {
                                expect_vectors(r["eigenvectors"], m.n, e.vectors(), e.wi(), "eigenvectors");
                            }
                            ASSERT_EQ(r.contains("condition"), condition);
                            ASSERT_EQ(r.contains("left_vectors"), condition);
                            if (condition) {
                                for (int j = 0; j < m.n; ++j) {
                                    expect_number(r["condition"][j], e.condition()[j], "condition");
                                    expect_number(r["error_bound"][j], e.error_bound()[j], "error_bound");
                                }
                                expect_vectors(r["left_vectors"], m.n, e.left_vectors(), e.wi(), "left_vectors");
                            }
                        }
                    }
                }
            }
        }
        EXPECT_TRUE(pairs) << m.what << ": a complex pair, whose vectors take two columns";
    }
}

} // namespace
