// write_results_file: KorvaneRes.txt, for a person to read.
#include "results_file.h"
#include "number_text.h"
#include "results_format.h"

#include <iostream>

bool write_results_file(int n, const double* wr, const double* wi, Matrix B, bool with_vectors)
{
    // General notation with 15 significant digits, as `<<` at precision 15
    // writes it, in a new file that replaces an earlier one only once it is
    // whole. The input is never the file replaced.
    const auto results = [&](std::streambuf& file) {
        NumberWriter out(file);
        // The file does not hold ierr.
        write_results_text(out, Results{n, 0, wr, wi, with_vectors ? B : nullptr});
        return out.finish();
    };
    return report_write(write_replacing("KorvaneRes.txt", results, "KorvaneIn.txt"), std::cout);
}

bool report_write(WriteOutcome outcome, std::ostream& messages)
{
    switch (outcome) {
    case WriteOutcome::written:
        return true;
    case WriteOutcome::cannot_open:
        messages << "Cannot open the output file. \n";
        return false;
    case WriteOutcome::cannot_write:
        break;
    }
    messages << "Cannot write the output file. \n";
    return false;
}
