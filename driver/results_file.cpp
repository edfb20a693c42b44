// write_results_file: KorvaneRes.txt, for a person to read.
#include "results_file.h"
#include "number_text.h"
#include "replace_file.h"

#include <iostream>

bool write_results_file(int n, const double* wr, const double* wi, Matrix B, bool with_vectors)
{
    // General notation with 15 significant digits, as `<<` at precision 15
    // writes it, in a new file that replaces an earlier one only once it is
    // whole. The input is never the file replaced.
    const auto results = [&](std::streambuf& file) {
        NumberWriter out(file);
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
        return out.finish();
    };
    switch (write_replacing("KorvaneRes.txt", results, "KorvaneIn.txt")) {
    case WriteOutcome::written:
        return true;
    case WriteOutcome::cannot_open:
        std::cout << "Cannot open the output file. \n";
        return false;
    case WriteOutcome::cannot_write:
        break;
    }
    std::cout << "Cannot write the output file. \n";
    return false;
}
