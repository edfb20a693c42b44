// The reader of the text format, and the file or standard input it reads.
#include "matrix_file.h"

#include "number_text.h"
#include "open_file.h"

#include <cstring>
#include <fstream>
#include <iostream>
#include <utility>

ReadOutcome read_matrix_text(std::streambuf& source, const char* name, std::ostream& messages, int* n,
                             OwnedMatrix* A)
{
    NumberScanner numbers(source);

    // The order is a whole number on its own: 3.0 or 2e1 would otherwise
    // read as 3 or 2 and the rest of the token as the first entry.
    int order = 0;
    if (!numbers.read_int(&order) || !numbers.at_token_end() || order <= 1) {
        messages << "Invalid dimension entered. Program terminated. \n";
        return ReadOutcome::not_a_matrix;
    }

    OwnedMatrix M;
    if (!allocate_named(&M, order, "A", messages)) {
        return ReadOutcome::no_memory;
    }

    for (int i = 0; i < order; ++i) {
        for (int j = 0; j < order; ++j) {
            // The last entry, like the order, must stand alone: of "4,5" the
            // 4 would be read and the rest ignored with what follows the
            // matrix, where in any other place the ",5" is the next entry.
            const bool last = i == order - 1 && j == order - 1;
            if (!numbers.read_double(&M[i][j]) || (last && !numbers.at_token_end())) {
                // A short file or a token that is no number must not let the
                // run go on with entries the user never gave.
                const long long entry = static_cast<long long>(i) * order + j + 1;
                messages << "Entry " << entry << " (row " << i + 1 << ", column " << j + 1 << ") of " << name
                         << " is missing or is not a number. Program terminated. \n";
                return ReadOutcome::not_a_matrix;
            }
        }
    }

    *n = order;
    *A = std::move(M);
    return ReadOutcome::read;
}

ReadOutcome read_matrix_from(const char* path, MatrixReader reader, std::ostream& messages, int* n,
                             OwnedMatrix* A)
{
    if (std::strcmp(path, "-") == 0) {
        return reader(*std::cin.rdbuf(), "standard input", messages, n, A);
    }
    std::ifstream file;
    if (!open_file(file, path, "Cannot open the input file.\n", messages)) {
        return ReadOutcome::cannot_open;
    }
    return reader(*file.rdbuf(), path, messages, n, A);
}

bool read_matrix_file(int* n, korvane::Matrix* A)
{
    OwnedMatrix M;
    if (read_matrix_from("KorvaneIn.txt", read_matrix_text, std::cout, n, &M) != ReadOutcome::read) {
        return false;
    }
    *A = M.release();
    return true;
}
