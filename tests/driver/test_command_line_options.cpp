// The command line's options as a script meets them: each option and what it
// does, the help, the refusals of a wrong command line, and the dialogue
// when there are no arguments.
#include "command_line_run.h"

#include "console_text.h"
#include "korvane_version.h"

namespace {

// Each case reads as name, arguments, standard input, exit status, standard output, standard error
// and, where given, the files the run must leave behind, such as results.txt holding
// diagonal_vectors after "-v -o results.txt".
TEST(CommandLine, EachOptionDoesWhatItSays)
{
    // Options may come before or after the input name, and -q only drops the progress line: with
    // -v it still prints the eigenvectors on standard output.
    expect_cases({
        {"eigenvalues only, to standard output", {"diagonal.txt"}, "", 0, diagonal_values, ""},
        {"-v", {"-v", "diagonal.txt"}, "", 0, diagonal_vectors, ""},
        {"--vectors", {"diagonal.txt", "--vectors"}, "", 0, diagonal_vectors, ""},
        {"standard input", {"-v", "-"}, diagonal, 0, diagonal_vectors, ""},
        {"-o FILE", {"-v", "-o", "results.txt", "diagonal.txt"}, "", 0, "", "", {{"results.txt", diagonal_vectors}}},
        {"--output=FILE", {"--output=results.txt", "diagonal.txt"}, "", 0, "", "", {{"results.txt", diagonal_values}}},
        {"-o - is standard output", {"-o", "-", "diagonal.txt"}, "", 0, diagonal_values, ""},
        {"standard input to a file", {"-", "-o", "r.txt"}, diagonal, 0, "", "", {{"r.txt", diagonal_values}}},
        {"--format text", {"--format", "text", "diagonal.txt"}, "", 0, diagonal_values, ""},
        {"-q", {"-q", "-v", "diagonal.txt"}, "", 0, diagonal_vectors, ""},
        {"--quiet", {"--quiet", "diagonal.txt"}, "", 0, diagonal_values, ""},
        // No balancing, or a careful one, leaves a diagonal matrix as it is.
        {"--balance none", {"--balance", "none", "-v", "diagonal.txt"}, "", 0, diagonal_vectors, ""},
        {"--balance careful", {"--balance=careful", "diagonal.txt"}, "", 0, diagonal_values, ""},
        {"--balance classic", {"--balance", "classic", "diagonal.txt"}, "", 0, diagonal_values, ""},
        {"--threads 2", {"--threads", "2", "-v", "diagonal.txt"}, "", 0, diagonal_vectors, ""},
        {"--version", {"--version"}, "", 0, "korvane "s + KORVANE_VERSION + "\n", ""},
        // An earlier file of the name is replaced, also by a shorter one.
        {"the example as the results file shows it", {"-v", "example.txt"}, "", 0, example_vectors, ""},
        {"the example, eigenvalues only", {"example.txt", "--digits", "15"}, "", 0, example_values, ""},
    });
}

// Both spellings must print to standard output with status 0 and nothing on standard error.
TEST(CommandLine, HelpListsUsageOptionsAndExitStatuses)
{
    for (const char* flag : {"-h", "--help"}) {
        SCOPED_TRACE(flag);
        // A new Folder for each flag, so the two runs share nothing.
        const Folder folder;
        const Outcome o = folder.run({{flag}});
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, "");
        // Each text is searched as a substring, so the help may wrap other words around it.
        EXPECT_NE(o.out.find("Usage: korvane [OPTIONS] INPUT"), std::string::npos) << o.out;
        for (const char* option : {"-o,--output FILE", "-v,--vectors", "--format text|json", "--digits D", "-q,--quiet",
                                   "--version", "--balance classic|careful|none", "--threads N", "--condition",
                                   "--fingerprint", "--sort none|real|magnitude", "--phase program|canonical",
                                   "--plot FILE.svg", "Matrix Market or .npy"}) {
            EXPECT_NE(o.out.find(option), std::string::npos) << option;
        }
        // Each status must start a line, indented and followed by two blanks, so a digit inside a
        // sentence does not count; "\n  3  " matches a status list line such as "  3  ...".
        for (const char* status : {"\n  0  ", "\n  1  ", "\n  2  ", "\n  3  ", "\n  4  ", "\n  5  "}) {
            EXPECT_NE(o.out.find(status), std::string::npos) << "exit status" << status;
        }
    }
}

// Each way the command line can be wrong: status 2, nothing on standard
// output, and on standard error one line naming the problem and the hint.
TEST(CommandLine, RefusesAWrongCommandLine)
{
    struct Wrong {
        std::vector<std::string> args;
        // A substring that the message's first line must contain, not the whole message.
        const char* named; // what the message must name
    };
    // Refusals include --digits 18 as well as 0 and -1; a second input names the second file; and
    // -o takes diagonal.txt as its file, which leaves no INPUT.
    const Wrong cases[] = {
        {{"--frobnicate", "diagonal.txt"}, "--frobnicate"},
        {{"-x", "diagonal.txt"}, "-x"},
        {{"-v"}, "INPUT"},
        {{"--digits", "18", "diagonal.txt"}, "--digits"},
        {{"--digits", "0", "diagonal.txt"}, "--digits"},
        {{"--digits", "-1", "diagonal.txt"}, "--digits"},
        {{"--digits", "seven", "diagonal.txt"}, "--digits"},
        {{"--digits", "diagonal.txt"}, "--digits"},
        {{"--format", "xml", "diagonal.txt"}, "--format"},
        {{"--balance", "wild", "diagonal.txt"}, "--balance"},
        {{"--threads", "0", "diagonal.txt"}, "--threads"},
        {{"diagonal.txt", "example.txt"}, "example.txt"},
        {{"-o", "diagonal.txt"}, "INPUT"},
    };
    for (const Wrong& c : cases) {
        std::string line;
        for (const std::string& a : c.args) {
            // The trailing blanks only shape the trace label, such as "-o diagonal.txt ".
            line += a + " ";
        }
        SCOPED_TRACE(line);
        const Folder folder;
        // The input exists in every case, so each refusal comes from the command line alone, and
        // the check after the run shows it was never overwritten, not even by -o diagonal.txt.
        folder.put("diagonal.txt", diagonal);
        const Outcome o = folder.run({c.args});
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        // Standard error must hold a newline: the text before it is the one-line message, and
        // everything after it must be usage_hint exactly.
        const std::size_t end = o.err.find('\n');
        ASSERT_NE(end, std::string::npos) << o.err;
        // Nine is the length of "korvane: ".
        EXPECT_EQ(o.err.substr(0, 9), "korvane: ");
        EXPECT_NE(o.err.substr(0, end).find(c.named), std::string::npos) << o.err;
        EXPECT_EQ(o.err.substr(end + 1), usage_hint);
        EXPECT_EQ(folder.get("diagonal.txt"), diagonal) << "nothing written";
    }
}

// Without arguments the program is still the dialogue, to the byte.
TEST(CommandLine, WithoutArgumentsIsTheDialogue)
{
    using namespace console_text;
    const Folder folder;
    folder.put("KorvaneIn.txt", example);
    // No arguments, with "y\ny\n" answering both questions; the program reads KorvaneIn.txt and
    // writes KorvaneRes.txt in the folder.
    const Outcome o = folder.run({{}, "y\ny\n"});
    EXPECT_EQ(o.status, 0);
    // The whole console is compared as one concatenation, byte for byte.
    EXPECT_EQ(o.out, banner + second_question + normal_end + done + closing_pause);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(folder.get("KorvaneRes.txt"), example_vectors);
}

// 3, i, -i and -2, as the iteration finds them and in each order asked for.
TEST(CommandLine, SortsTheEigenvaluesAsAsked)
{
    // Diagonal entries 3 and -2 around the rotation block [[0,-1],[1,0]], whose eigenvalues are i
    // and -i.
    const std::string matrix = "4\n3 0 0 0\n0 0 -1 0\n0 1 0 0\n0 0 0 -2\n";
    const std::string head = "The eigenvalues are:\n\n";
    const std::string pair = "0 + 1i \n0 + -1i \n";
    // By real part the order is -2, then the pair with +i first, then 3; by magnitude, |i| = |-i|
    // = 1 comes before |-2| = 2 and 3. For diag(5, -1) sorted by real part the columns swap as
    // well, giving the vector matrix [[0,1],[1,0]].
    expect_cases({
        {"--sort real: a pair by its real part, plus first", {"--sort", "real", "-"}, matrix, 0,
         head + "-2 + 0i \n" + pair + "3 + 0i \n\n", ""},
        {"--sort magnitude", {"--sort=magnitude", "-"}, matrix, 0, head + pair + "-2 + 0i \n3 + 0i \n\n", ""},
        {"the vectors move along", {"--sort", "real", "-v", "-"}, "2\n5 0\n0 -1\n", 0,
         head + "-1 + 0i \n5 + 0i \n\nThe eigenvector Matrix is:\n\n0   1   \n1   0   \n\n", ""},
        {"--sort none is the program's order", {"--sort", "none", "diagonal.txt"}, "", 0, diagonal_values, ""},
    });
}

// With --phase canonical each eigenvector's largest component is real and
// positive; each is still an eigenvector.
TEST(CommandLine, CanonicalPhase)
{
    const Folder folder;
    folder.put("example.txt", example);
    for (const std::string phase : {"program", "canonical"}) {
        SCOPED_TRACE(phase);
        // The parsing below reads each eigenvalue as a [real, imaginary] pair and eigenvectors[j]
        // as the components of the vector for eigenvalue j, each also such a pair.
        const Outcome o = folder.run({{"-v", "--format", "json", "--phase", phase, "--sort", "magnitude", "example.txt"}});
        ASSERT_EQ(o.status, 0) << o.err;
        const nlohmann::json r = nlohmann::json::parse(o.out);
        // The same entries as the example input file, so A x = lambda x can be checked for each
        // printed pair.
        const std::vector<std::vector<double>> a{{1, 2, 3}, {-2, 1, 4}, {0.5, -1, 2}};
        int positive = 0;
        for (std::size_t j = 0; j < 3; ++j) {
            const std::complex<double> lambda(r["eigenvalues"][j][0].get<double>(), r["eigenvalues"][j][1].get<double>());
            std::vector<std::complex<double>> x;
            for (const auto& c : r["eigenvectors"][j]) {
                x.emplace_back(c[0].get<double>(), c[1].get<double>());
            }
            std::size_t largest = 0;
            for (std::size_t i = 0; i < 3; ++i) {
                std::complex<double> ax = 0;
                for (std::size_t k = 0; k < 3; ++k) {
                    ax += a[i][k] * x[k];
                }
                // The bound is absolute and applies to each component of the residual.
                EXPECT_LT(std::abs(ax - lambda * x[i]), 1e-14);
                // std::norm is the squared modulus; the strict comparison keeps the earlier index
                // on a tie.
                largest = std::norm(x[i]) > std::norm(x[largest]) ? i : largest;
            }
            // A vector counts only when its largest component has an imaginary part of exactly
            // zero and a real part above zero.
            positive += x[largest].imag() == 0 && x[largest].real() > 0;
        }
        // For the program phase this check always passes; its real constraint is the one that
        // follows.
        EXPECT_EQ(positive, phase == "canonical" ? 3 : positive) << o.out;
        if (phase == "program") {
            EXPECT_LT(positive, 3) << "the example's own phases are not all canonical";
        }
    }
}

} // namespace
