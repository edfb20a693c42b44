// write_results_file: KorvaneRes.txt, for a person to read.
#include "korvane_files.h"

#include <fstream>
#include <iostream>

bool write_results_file(int n, const double* wr, const double* wi, Matrix B, bool with_vectors)
{
    // Opening for output empties an earlier file of that name.
    std::ofstream file;
    if (!open_file(file, "KorvaneRes.txt", "Cannot open the output file. \n")) {
        return false;
    }
    // General notation with 15 significant digits; nothing else is set.
    file.precision(15);

    file << "The eigenvalues are:\n\n";
    for (int i = 0; i < n; ++i) {
        file << wr[i] << " + " << wi[i] << "i \n";
    }
    file << "\n";

    if (with_vectors) {
        file << "The eigenvector Matrix is:\n\n";
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                file << B[i][j] << "   ";
            }
            file << "\n";
        }
        file << "\n";
    }
    // Write errors are not reported: the run has nothing better to offer.
    return true;
}
