// write_results_file: KorvaneRes.txt, for a person to read.
#include "results_file.h"
#include "open_file.h"
#include "number_text.h"

#include <fstream>

bool write_results_file(int n, const double* wr, const double* wi, Matrix B, bool with_vectors)
{
    // Opening for output empties an earlier file of that name.
    std::ofstream file;
    if (!open_file(file, "KorvaneRes.txt", "Cannot open the output file. \n")) {
        return false;
    }
    // General notation with 15 significant digits, as `<<` at precision 15
    // writes it. The writer hands its last block to the file before the
    // file closes.
    NumberWriter out(*file.rdbuf());

    out.text("The eigenvalues are:\n\n");
    for (int i = 0; i < n; ++i) {
        out.number(wr[i]);
        out.text(" + ");
        out.number(wi[i]);
        out.text("i \n");
    }
    out.text("\n");

    if (with_vectors) {
        out.text("The eigenvector Matrix is:\n\n");
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                out.number(B[i][j]);
                out.text("   ");
            }
            out.text("\n");
        }
        out.text("\n");
    }
    // Write errors are not reported: the run has nothing better to offer.
    return true;
}
