// read_matrix_file: the matrix as the user prepared it in KorvaneIn.txt; and
// the same layout as the command line reads it.
#include "matrix_file.h"
#include "arrays.h"
#include "open_file.h"
#include "number_text.h"

#include <fstream>
#include <iostream>
#include <string>

namespace {

// Where the layout is read for: the dialogue, which tells a fault its own
// way on `messages`, takes an order of 2 or more and ignores what follows the
// last entry; or the command line, which tells a fault with its line in
// *problem, takes an order of 1, and refuses anything after the last entry.
struct Rules {
    bool command_line;
    const char* name;
    std::string* problem;
};

// Tells the fault at the scanner's line; for the dialogue, `told` on
// messages instead.
ReadOutcome refuse(const Rules& rules, const NumberScanner& numbers, std::ostream& messages, const std::string& told,
                   const std::string& what)
{
    if (rules.command_line) {
        *rules.problem = "line " + std::to_string(numbers.line()) + ": " + what;
    } else {
        messages << told;
    }
    return ReadOutcome::not_a_matrix;
}

ReadOutcome read_text(std::streambuf& source, const Rules& rules, std::ostream& messages, int* n, Matrix* A)
{
    NumberScanner numbers(source, NumberScanner::default_block, rules.command_line);

    // The order is a whole number on its own: 3.0 or 2e1 would otherwise
    // read as 3 or 2 and the rest of the token as the first entry.
    int order = 0;
    const int least = rules.command_line ? 1 : 2;
    if (!numbers.read_int(&order) || !numbers.at_token_end() || order < least) {
        return refuse(rules, numbers, messages, "Invalid dimension entered. Program terminated. \n",
                      "expected the order N, a whole number from 1 up, then the N x N entries row by row");
    }

    Matrix M = new_named_matrix(order, "A", messages);
    if (M == nullptr) {
        return ReadOutcome::no_memory;
    }

    for (int i = 0; i < order; ++i) {
        for (int j = 0; j < order; ++j) {
            // The command line tells the end of the file from a token that
            // is no number.
            const bool ended = rules.command_line && numbers.at_end();
            if (ended || !numbers.read_double(&M[i][j])) {
                // A short file or a token that is no number must not let the
                // run go on with entries the user never gave.
                const long long m = order;
                const std::string entry = "ntry " + std::to_string(i * m + j + 1) + " (row " + std::to_string(i + 1) +
                                          ", column " + std::to_string(j + 1) + ")";
                release_matrix(M);
                return refuse(rules, numbers, messages,
                              "E" + entry + " of " + rules.name +
                                  " is missing or is not a number. Program terminated. \n",
                              ended ? "the file ends before e" + entry + " of " + std::to_string(m * m)
                                    : "e" + entry + " is not a number");
            }
        }
    }
    // A wrong N would silently solve another matrix.
    if (rules.command_line && !numbers.at_end()) {
        release_matrix(M);
        return refuse(rules, numbers, messages, "",
                      "more numbers than N x N: is N right? (N = " + std::to_string(order) + ")");
    }

    *n = order;
    *A = M;
    return ReadOutcome::read;
}

} // namespace

bool read_matrix_file(int* n, Matrix* A)
{
    std::ifstream file;
    if (!open_file(file, "KorvaneIn.txt", "Cannot open the input file.\n")) {
        return false;
    }
    return read_matrix(*file.rdbuf(), "KorvaneIn.txt", std::cout, n, A) == ReadOutcome::read;
}

ReadOutcome read_matrix(std::streambuf& source, const char* name, std::ostream& messages, int* n, Matrix* A)
{
    return read_text(source, Rules{false, name, nullptr}, messages, n, A);
}

ReadOutcome read_matrix_text(std::streambuf& source, std::ostream& messages, int* n, Matrix* A, std::string* problem)
{
    return read_text(source, Rules{true, "", problem}, messages, n, A);
}
