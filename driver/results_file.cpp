// write_results_file: KorvaneRes.txt, for a person to read.
#include "results_file.h"
#include "open_file.h"
#include "number_text.h"
#include "results_format.h"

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
    // The file does not hold ierr.
    write_results_text(out, Results{n, 0, wr, wi, with_vectors ? B : nullptr});
    // Write errors are not reported: the run has nothing better to offer.
    return true;
}
