// read_matrix_file: the matrix as the user prepared it in KorvaneIn.txt.
#include "matrix_file.h"
#include "arrays.h"
#include "open_file.h"
#include "number_text.h"

#include <fstream>
#include <iostream>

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
    NumberScanner numbers(source);

    // The order is a whole number on its own: 3.0 or 2e1 would otherwise
    // read as 3 or 2 and the rest of the token as the first entry.
    int order = 0;
    if (!numbers.read_int(&order) || !numbers.at_token_end() || order <= 1) {
        messages << "Invalid dimension entered. Program terminated. \n";
        return ReadOutcome::not_a_matrix;
    }

    Matrix M = new_named_matrix(order, "A", messages);
    if (M == nullptr) {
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
                release_matrix(M);
                return ReadOutcome::not_a_matrix;
            }
        }
    }

    *n = order;
    *A = M;
    return ReadOutcome::read;
}
