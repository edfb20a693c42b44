// Where results go: a file replaced whole, or standard output, in one of
// the forms of results_format.h; and the dialogue's KorvaneRes.txt.
#ifndef KORVANE_RESULTS_FILE_H
#define KORVANE_RESULTS_FILE_H

#include "korvane_solver.h"
#include "message_form.h"
#include "number_text.h"
#include "replace_file.h"
#include "results_format.h"

#include <iosfwd>
#include <string>

enum class ResultsForm { text, json };

// Where and how the results are written.
struct Output {
    std::string path = "-"; // "-": standard output
    ResultsForm form = ResultsForm::text;
    int digits = results_digits; // significant digits, min_digits..max_digits
    // The fingerprint of the results on standard output once they are
    // written; results for standard output are then not written at all.
    bool fingerprint = false;
    std::string plot = "";       // the picture of the spectrum (spectrum_plot.h); empty: none
    // The front end's form. The command line's: a path that is standard
    // output itself is written as standard output, a device or FIFO
    // directly (see write_output), and a failure told as "PROGRAM: PATH:
    // ..."; the dialogue's: a file replaced whole and its fixed messages.
    MessageForm message_form = MessageForm::dialogue();
};

// Write `results` as `output` asks. A file is replaced only by a whole new
// one (see write_replacing), and never when it is the file `keep_apart`
// (the input, or null) under another name, or the open file `keep_apart_fd`
// (standard input when the input is read from it, or -1). False, after a
// message on `messages` (see report_write), when the output cannot be
// opened or written; an earlier file is then as it was.
bool write_results(const Output& output, const Results& results, const char* keep_apart, int keep_apart_fd,
                   std::ostream& messages);

// The picture of `results` to output.plot, written as write_results writes,
// its title naming the input as `source`.
bool write_picture(const Output& output, const Results& results, const std::string& source, const char* keep_apart,
                   int keep_apart_fd, std::ostream& messages);

// Write KorvaneRes.txt by bare name to the current working folder, the
// messages on standard output: the eigenvalues and, when with_vectors is
// true, the eigenvector matrix B row by row (B is read only then), never
// over KorvaneIn.txt.
bool write_results_file(int n, const double* wr, const double* wi, korvane::Matrix B, bool with_vectors);

// What the command line tells of an output that was not written, after
// "PROGRAM: NAME: ": "cannot be opened for writing", or "cannot be written
// in full".
const char* write_failure(WriteOutcome outcome);

// Whether the results were written; when not, the user is told on `messages`
// in the dialogue's words that the output file could not be opened, or
// could not be written.
bool report_write(WriteOutcome outcome, std::ostream& messages);

#endif
