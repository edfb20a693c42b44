// The command line's formats in and out: the digits of the text and JSON
// output, JSON read back, Matrix Market and .npy read as the text layout,
// a matrix of order 1 in each, and the picture.
#include "command_line_run.h"

namespace {

// The numbers of a text or JSON output, in the order written, with the text
// around them: each number stands as '#' there.
struct Numbers {
    std::vector<std::string> numbers;
    std::string skeleton;
};

Numbers split_numbers(const std::string& text)
{
    Numbers r;
    std::size_t i = 0;
    const auto starts_number = [&](std::size_t k) {
        const char c = text[k];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            return true;
        }
        return (c == '-' || c == 'n') && k + 1 < text.size() &&
               (std::isdigit(static_cast<unsigned char>(text[k + 1])) || text.compare(k, 3, "nan") == 0);
    };
    while (i < text.size()) {
        if (starts_number(i) && (i == 0 || !std::isalpha(static_cast<unsigned char>(text[i - 1])))) {
            std::size_t end = i + 1;
            while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '.' ||
                                         ((text[end] == '-' || text[end] == '+') && text[end - 1] == 'e'))) {
                ++end;
            }
            // "2.5i" in the text layout: the i is the layout's.
            if (text[end - 1] == 'i' && text.compare(end - 3, 3, "nan") != 0) {
                --end;
            }
            r.numbers.push_back(text.substr(i, end - i));
            r.skeleton += '#';
            i = end;
        } else {
            r.skeleton += text[i++];
        }
    }
    return r;
}

double parse_double(const std::string& text)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double value = 0;
    in >> value;
    EXPECT_TRUE(in && in.peek() == EOF) << text;
    return value;
}

int significant_digits(const std::string& number)
{
    int digits = 0;
    bool leading = true;
    for (const char c : number.substr(0, number.find('e'))) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            continue;
        }
        leading = leading && c == '0';
        digits += leading ? 0 : 1;
    }
    return digits;
}


// Every value printed, read back, against the double that was computed: the
// library's solve gives the program's numbers bit for bit.
std::vector<double> computed_values(const korvane::Eigensystem& e)
{
    std::vector<double> values;
    for (int j = 0; j < e.n(); ++j) {
        values.push_back(e.wr()[j]);
        values.push_back(e.wi()[j]);
    }
    values.insert(values.end(), e.vectors().begin(), e.vectors().end());
    return values;
}

TEST(CommandLine, SeventeenDigitsGiveBackEveryDouble)
{
    std::mt19937_64 random(14);
    for (int n : {2, 3, 5, 8, 13, 21, 34}) {
        SCOPED_TRACE(n);
        const RandomMatrix m = random_matrix(n, random);
        const korvane::Eigensystem e = korvane::solve(n, m.a, true);
        ASSERT_TRUE(e.converged());
        const Folder folder;
        folder.put("m.txt", m.file);
        const Outcome o = folder.run({{"-v", "--digits", "17", "m.txt"}});
        ASSERT_EQ(o.status, 0) << o.err;
        const Numbers printed = split_numbers(o.out);
        const std::vector<double> exact = computed_values(e);
        ASSERT_EQ(printed.numbers.size(), exact.size());
        for (std::size_t k = 0; k < exact.size(); ++k) {
            const double back = parse_double(printed.numbers[k]);
            EXPECT_TRUE(back == exact[k] && std::signbit(back) == std::signbit(exact[k]))
                << printed.numbers[k] << " reads back as another double than " << std::hexfloat << exact[k];
        }
    }
}

// Other digit counts change the number of significant digits and nothing
// else: the same layout, each value rounded to D digits.
TEST(CommandLine, DigitsChangeOnlyTheDigits)
{
    const Folder folder;
    folder.put("example.txt", example);
    const Outcome reference = folder.run({{"-v", "--digits", "17", "example.txt"}});
    const Numbers exact = split_numbers(reference.out);
    ASSERT_EQ(exact.numbers.size(), 6u + 9u);
    for (int digits = 1; digits <= 17; ++digits) {
        SCOPED_TRACE(digits);
        const Outcome o = folder.run({{"-v", "--digits", std::to_string(digits), "example.txt"}});
        ASSERT_EQ(o.status, 0);
        const Numbers printed = split_numbers(o.out);
        EXPECT_EQ(printed.skeleton, exact.skeleton);
        ASSERT_EQ(printed.numbers.size(), exact.numbers.size());
        for (std::size_t k = 0; k < exact.numbers.size(); ++k) {
            const double value = parse_double(exact.numbers[k]);
            const double rounded = parse_double(printed.numbers[k]);
            EXPECT_LE(significant_digits(printed.numbers[k]), digits) << printed.numbers[k];
            if (value != 0) {
                // Within half a unit of the last digit written.
                const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(value))) - digits + 1);
                EXPECT_LE(std::fabs(rounded - value), 0.5 * unit * (1 + 1e-12)) << printed.numbers[k];
            } else {
                EXPECT_EQ(rounded, 0.0);
            }
        }
    }
    // At 15 digits, exactly the results file of the dialogue.
    EXPECT_EQ(folder.run({{"-v", "--digits", "15", "example.txt"}}).out, example_vectors);
    // A few by hand.
    EXPECT_EQ(folder.run({{"--digits", "1", "example.txt"}}).out,
              "The eigenvalues are:\n\n0.6 + 3i \n0.6 + -3i \n3 + 0i \n\n");
    EXPECT_EQ(folder.run({{"--digits", "4", "example.txt"}}).out,
              "The eigenvalues are:\n\n0.6117 + 2.78i \n0.6117 + -2.78i \n2.777 + 0i \n\n");
}

TEST(CommandLine, WritesJsonForTheDiagonal)
{
    // The fingerprint, of the eigenvalues alone or of them and the vectors.
    const auto head = [](const char* fingerprint) {
        return "{\n  \"n\": 2,\n  \"ierr\": -1,\n  \"fingerprint\": \""s + fingerprint +
               "\",\n  \"eigenvalues\": [\n    [3, 0],\n    [-1, 0]\n  ]";
    };
    expect_cases({
        {"eigenvalues", {"--format", "json", "diagonal.txt"}, "", 0, head("4d9a4bd84965e2b51cac2c62804c8bca") + "\n}\n",
         ""},
        {"eigenvectors", {"--format=json", "-v", "diagonal.txt"}, "", 0,
         head("bb80f87f878e348dd2eaceec5f7d9144") +
             ",\n  \"eigenvectors\": [\n    [[1, 0], [0, 0]],\n    [[0, 0], [1, 0]]\n  ]\n}\n",
         ""},
    });
}

// Each eigenvalue's condition number kappa = 1 / |y^H x| and error bound
// 2^-52 |A|_F kappa, after the eigenvalue on its line in text and as two
// arrays in JSON; without --condition the output is as it always was (the
// cases above).
TEST(CommandLine, ConditionNumbersBesideEachEigenvalue)
{
    // [[a, b], [0, c]]: kappa = sqrt(1 + (b / (a - c))^2) for both, here
    // sqrt(1 + 9/16) = 1.25, and the bound 2^-52 sqrt(35) 1.25.
    const std::string triangular = "2\n1 3\n0 5\n";
    const std::string triangular_text = "The eigenvalues, condition numbers and error bounds are:\n\n"
                                        "1 + 0i   1.25   1.6420419976791489e-15\n"
                                        "5 + 0i   1.25   1.6420419976791489e-15\n\n";
    // With b = 100 the eigenvalues are far more sensitive than their
    // distance suggests: kappa = sqrt(1 + 100^2).
    const std::string steep_text = "The eigenvalues, condition numbers and error bounds are:\n\n"
                                   "1 + 0i   100.005   2.22111e-12\n"
                                   "2 + 0i   100.005   2.22111e-12\n\n";
    // A normal matrix, a rotation: kappa = 1 for both of the pair i, -i, to
    // the rounding of the unit vectors (1 + 2^-52), and the bound
    // 2^-52 sqrt(2) kappa.
    const std::string rotation = "2\n0 1\n-1 0\n";
    // The left vectors follow in the form of the right ones; the
    // fingerprint covers the right ones only when they are written.
    const auto rotation_json = [](const char* fingerprint) {
        return "{\n  \"n\": 2,\n  \"ierr\": -1,\n  \"fingerprint\": \""s + fingerprint +
               "\",\n"
               "  \"eigenvalues\": [\n    [0, 1],\n    [0, -1]\n  ],\n"
               "  \"condition\": [\n    1.0000000000000002,\n    1.0000000000000002\n  ],\n"
               "  \"error_bound\": [\n    3.1401849173675508e-16,\n"
               "    3.1401849173675508e-16\n  ]";
    };
    const std::string rotation_vectors = ",\n  \"eigenvectors\": [\n"
                                         "    [[0.70710678118654746, 0], [0, 0.70710678118654746]],\n"
                                         "    [[0.70710678118654746, -0], [0, -0.70710678118654746]]\n  ]";
    const std::string rotation_left = ",\n  \"left_vectors\": [\n"
                                      "    [[0, -0.70710678118654746], [0.70710678118654746, -0]],\n"
                                      "    [[0, 0.70710678118654746], [0.70710678118654746, 0]]\n  ]";
    // A Jordan block is defective: kappa is infinite, in text inf and in
    // JSON, which has no infinity, null.
    const std::string jordan = "2\n2 1\n0 2\n";
    const std::string jordan_text = "The eigenvalues, condition numbers and error bounds are:\n\n"
                                    "2 + 0i   inf   inf\n2 + 0i   inf   inf\n\n";
    const std::string jordan_json = "{\n  \"n\": 2,\n  \"ierr\": -1,\n"
                                    "  \"fingerprint\": \"3c1f6175879e3f654dc62db55c25d0cf\",\n"
                                    "  \"eigenvalues\": [\n    [2, 0],\n    [2, 0]\n  ],\n"
                                    "  \"condition\": [\n    null,\n    null\n  ],\n"
                                    "  \"error_bound\": [\n    null,\n    null\n  ],\n"
                                    "  \"left_vectors\": [\n    [[5.0000000000000011e-18, 0], [-1, 0]],\n"
                                    "    [[0, 0], [1, 0]]\n  ]\n}\n";
    // diag(3, -1): kappa 1, the bound 2^-52 sqrt(10); the eigenvectors
    // asked for come after, as without --condition.
    const std::string diagonal_conditioned = "The eigenvalues, condition numbers and error bounds are:\n\n"
                                             "3 + 0i   1   7.0216669371534e-16\n"
                                             "-1 + 0i   1   7.0216669371534e-16\n\n";
    const std::string vectors_block = diagonal_vectors.substr(diagonal_values.size());
    // No vectors after a convergence failure, so no condition numbers: the
    // output is what it is without --condition.
    const std::string failed_values = "The eigenvalues are:\n\nnan + nani \nnan + nani \nnan + nani \n\n";
    const std::string failed_json = "{\n  \"n\": 3,\n  \"ierr\": 3,\n"
                                    "  \"fingerprint\": \"b6be03f7358f4b849a679ac2c1665413\",\n  \"eigenvalues\": [\n"
                                    "    [null, null],\n    [null, null],\n    [null, null]\n  ]\n}\n";
    const std::string failed_message = "korvane: not_converging.txt: ierr = 3: the QR iteration did not converge; "
                                       "the eigenvalues it did not "
                                       "reach are nan (null in JSON), and no eigenvectors or condition numbers "
                                       "are written.\n";
    expect_cases({
        {"upper triangular, text", {"--condition", "--digits", "17", "-"}, triangular, 0, triangular_text, ""},
        {"upper triangular, large b", {"--condition", "--digits", "6", "-"}, "2\n1 100\n0 2\n", 0, steep_text, ""},
        {"normal, JSON", {"--format", "json", "--condition", "-"}, rotation, 0,
         rotation_json("f1ffebd02fdee701928b3e10ac1c0f95") + rotation_left + "\n}\n", ""},
        {"normal, JSON with vectors", {"--format", "json", "--condition", "-v", "-"}, rotation, 0,
         rotation_json("3b9c9e4b1cfc891282f9652d97cbe84e") + rotation_vectors + rotation_left + "\n}\n", ""},
        {"Jordan block, text", {"--condition", "-"}, jordan, 0, jordan_text, ""},
        {"Jordan block, JSON", {"--condition", "--format=json", "-"}, jordan, 0, jordan_json, ""},
        {"with the eigenvectors", {"-v", "--condition", "diagonal.txt"}, "", 0,
         diagonal_conditioned + vectors_block, ""},
        {"to a file, quietly", {"-q", "--condition", "-o", "r.txt", "diagonal.txt"}, "", 0, "", "",
         {{"r.txt", diagonal_conditioned}}},
        {"convergence failure, text", {"--condition", "-v", "not_converging.txt"}, "", 3, failed_values,
         failed_message},
        {"convergence failure, JSON", {"--condition", "--format", "json", "not_converging.txt"}, "", 3, failed_json,
         failed_message},
    });
}

// JSON read back by a JSON parser: the eigenpairs satisfy A v = lambda v,
// every vector has unit length, the second of a pair is the conjugate of the
// first, and the numbers are the computed doubles (17 digits by default).
TEST(CommandLine, JsonReadsBackAsTheEigensystem)
{
    using Complex = std::complex<double>;
    std::mt19937_64 random(1414);
    for (int n : {2, 3, 4, 7, 12, 25, 40}) {
        SCOPED_TRACE(n);
        const RandomMatrix m = random_matrix(n, random);
        const Folder folder;
        folder.put("m.txt", m.file);
        const Outcome o = folder.run({{"--format", "json", "--vectors", "m.txt"}});
        ASSERT_EQ(o.status, 0) << o.err;
        const nlohmann::json j = nlohmann::json::parse(o.out);
        ASSERT_EQ(j.at("n").get<int>(), n);
        ASSERT_EQ(j.at("ierr").get<int>(), -1);
        const auto& values = j.at("eigenvalues");
        const auto& vectors = j.at("eigenvectors");
        ASSERT_EQ(values.size(), static_cast<std::size_t>(n));
        ASSERT_EQ(vectors.size(), static_cast<std::size_t>(n));

        const korvane::Eigensystem e = korvane::solve(n, m.a, true);
        double norm_a = 0;
        for (double x : m.a) {
            norm_a += x * x;
        }
        norm_a = std::sqrt(norm_a);
        for (int k = 0; k < n; ++k) {
            const Complex lambda(values[k].at(0).get<double>(), values[k].at(1).get<double>());
            EXPECT_EQ(lambda.real(), e.wr()[k]);
            EXPECT_EQ(lambda.imag(), e.wi()[k]);
            ASSERT_EQ(vectors[k].size(), static_cast<std::size_t>(n));
            std::vector<Complex> v;
            double length = 0;
            for (const auto& c : vectors[k]) {
                v.emplace_back(c.at(0).get<double>(), c.at(1).get<double>());
                length += std::norm(v.back());
            }
            EXPECT_NEAR(std::sqrt(length), 1.0, 1e-14 * n);
            double residual = 0;
            for (int r = 0; r < n; ++r) {
                Complex av = 0;
                for (int c = 0; c < n; ++c) {
                    av += m.a[static_cast<std::size_t>(r) * n + c] * v[c];
                }
                residual += std::norm(av - lambda * v[r]);
            }
            EXPECT_LE(std::sqrt(residual), 1e-12 * n * norm_a) << "eigenpair " << k;
            if (e.wi()[k] < 0) {
                for (int r = 0; r < n; ++r) {
                    const Complex previous(vectors[k - 1][r].at(0).get<double>(), vectors[k - 1][r].at(1).get<double>());
                    EXPECT_EQ(v[r], std::conj(previous)) << "component " << r << " of pair " << k - 1;
                }
            }
        }
    }
}

// The same matrix in every format gives the same results to the last bit,
// from a file or from standard input: the format is told from the content.
TEST(CommandLine, ReadsMatrixMarketAndNpyAsTheTextLayout)
{
    const std::vector<double> by_rows{1, 2, 3, -2, 1, 4, 0.5, -1, 2};
    const std::vector<double> by_columns{1, -2, 0.5, 2, 1, -1, 3, 4, 2};
    const struct {
        const char* name;
        std::string content;
        std::string same_as; // a file in the text layout
    } cases[] = {
        {"array.mtx", "%%MatrixMarket matrix array real general\n% the example\n3 3\n1\n-2\n0.5\n2\n1\n-1\n3\n4\n2\n",
         example},
        {"coordinate.mtx", "%%MatrixMarket matrix coordinate real general\n3 3 9\n3 3 2\n1 1 1\n2 1 -2\n3 1 0.5\n"
                           "1 2 2\n2 2 1\n3 2 -1\n1 3 3\n2 3 4\n", example},
        {"big_endian.npy", npy_bytes(">f8", false, 3, by_rows), example},
        {"fortran.npy", npy_bytes("<f8", true, 3, by_columns), example},
        {"symmetric.mtx", "%%MatrixMarket matrix coordinate real symmetric\n3 3 5\n1 1 4\n2 1 1\n2 2 3\n3 2 2\n3 3 5\n",
         "3\n4 1 0\n1 3 2\n0 2 5\n"},
        {"data.txt", "%%MatrixMarket matrix array integer skew-symmetric\n2 2\n7\n", "2\n0 -7\n7 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Folder folder;
        folder.put(c.name, c.content);
        folder.put("same.txt", c.same_as);
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{"-v", "--digits", "17"}, std::vector<std::string>{"--condition", "--format", "json"}}) {
            std::vector<std::string> args = options;
            args.push_back("same.txt");
            const Outcome want = folder.run({args});
            ASSERT_EQ(want.status, 0) << want.err;
            args.back() = c.name;
            const Outcome from_file = folder.run({args});
            EXPECT_EQ(from_file.status, 0);
            EXPECT_EQ(from_file.err, "");
            EXPECT_EQ(from_file.out, want.out);
            args.back() = "-";
            const Outcome from_input = folder.run({args, c.content});
            EXPECT_EQ(from_input.out, want.out) << "standard input, told apart alike";
        }
    }
}

// A 1 x 1 matrix is solved on the command line, whatever its format.
TEST(CommandLine, SolvesAMatrixOfOrderOne)
{
    const std::string values = "The eigenvalues are:\n\n-5 + 0i \n\n";
    expect_cases({
        {"text", {"-"}, "1\n-5\n", 0, values, ""},
        {"with the vector", {"-v", "-"}, "1 -5", 0, values + "The eigenvector Matrix is:\n\n1   \n\n", ""},
        {"Matrix Market", {"-"}, "%%MatrixMarket matrix coordinate integer general\n1 1 1\n1 1 -5\n", 0, values, ""},
        {"npy", {"-"}, npy_bytes("<f8", false, 1, {-5}), 0, values, ""},
        {"the entry itself, as the library gives it: a negative zero keeps its sign", {"-"}, "1\n-0\n", 0,
         "The eigenvalues are:\n\n-0 + 0i \n\n", ""},
    });
}

// --plot writes the picture beside the results, as the results are written.
TEST(CommandLine, DrawsTheSpectrum)
{
    const Folder folder;
    folder.put("example.txt", example);
    const Outcome o = folder.run({{"--condition", "--plot", "spectrum.svg", "-o", "r.txt", "example.txt"}});
    EXPECT_EQ(o.status, 0) << o.err;
    const std::optional<std::string> svg = folder.get("spectrum.svg");
    ASSERT_TRUE(svg.has_value());
    EXPECT_EQ(svg->rfind("<?xml", 0), 0u);
    EXPECT_NE(svg->find("example.txt: n = 3, all eigenvalues found"), std::string::npos);
    EXPECT_NE(svg->find("error-bound disk"), std::string::npos);
    EXPECT_EQ(svg->back(), '\n');
    EXPECT_TRUE(folder.get("r.txt").has_value());

    const Outcome png = folder.run({{"--plot", "spectrum.png", "example.txt"}});
    EXPECT_EQ(png.status, 2);
    EXPECT_NE(png.err.find("--plot"), std::string::npos) << png.err;
}

} // namespace
