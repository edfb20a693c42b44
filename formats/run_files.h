// The files one run of a front end touches, the matrix it reads and every
// file it writes, checked against one another before anything is read, so
// that a run that could not write what it is asked for, or would write over
// its own input or one output over another, ends before the solve, having
// written nothing. The writers check again when they write.
#ifndef KORVANE_RUN_FILES_H
#define KORVANE_RUN_FILES_H

#include "matrix_file.h"
#include "results_file.h"

#include <iosfwd>
#include <string>
#include <vector>

struct RunFiles {
    // The matrix, "-" for standard input, and any other name of the file it
    // is read from.
    std::vector<std::string> inputs;
    std::vector<std::string> outputs; // in the order they are written; "-": standard output
};

// The files of a run of the command line that reads `input` and writes
// `output`: the results, the fingerprint line on standard output when the
// results go elsewhere, the picture; and first `vectors`, when not empty, a
// file the eigenvectors go to apart from the results (korvane-mpi's .npy).
RunFiles files_of(const Input& input, const Output& output, const std::string& vectors = "");

// Whether every output of `files` may be written as the command line writes
// it (write_output, or standard output for a name that is standard output
// itself): a file to replace that write_replacing would refuse at once or
// whose folder is no folder the user may make a file in is refused, and so
// is any output that is one file (one_file) with an input or with an
// earlier output, compared by the files that the names lead to, links
// followed, and by the name a new file would take in its folder; standard
// output, whatever it is, takes only one of them. When one is refused, the
// user is told "PROGRAM: NAME: cannot be opened for writing" on `messages`
// in the command line's `form`, NAME as given or "standard output", and the
// answer is false.
bool check_run_files(const RunFiles& files, std::ostream& messages,
                     const MessageForm& form = MessageForm::command_line());

// Whether path names standard output: "-", or the very file that standard
// output is (/dev/stdout, /dev/fd/1, or the file it was sent to).
bool is_standard_output(const std::string& path);

#endif
