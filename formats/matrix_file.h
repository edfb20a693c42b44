// Where a matrix comes from: the readers of its formats, the file or
// standard input they read, and the dialogue's KorvaneIn.txt.
#ifndef KORVANE_MATRIX_FILE_H
#define KORVANE_MATRIX_FILE_H

#include "arrays.h"
#include "matrix_sink.h"

#include <iosfwd>
#include <streambuf>
#include <string>

// How reading ended: the matrix, a source that cannot be opened, a source
// without a matrix (no valid order, an entry missing or not a number), or
// no memory for A.
enum class ReadOutcome { read, cannot_open, not_a_matrix, no_memory };

// What `read` (a reader into a sink, given one) reads, into the whole
// matrix in memory: *n and *A set on success only; a failure to allocate it
// told in `form`.
template <typename Read>
ReadOutcome read_in_memory(const Read& read, const MessageForm& form, int* n, OwnedMatrix* A)
{
    MatrixInMemory M(form);
    const ReadOutcome outcome = read(M);
    if (outcome == ReadOutcome::read) {
        *A = M.take();
        *n = M.order();
    }
    return outcome;
}

// A reader of one input format: the matrix in `source`, which its messages
// call `name`. On success *n is the order (at least 1) and *A holds the
// entries. Otherwise one message, in `form`, has gone to `messages`, *n and
// *A are unchanged and nothing stays allocated. A is allocated as the name
// A, so that its failure is told as every reader tells it.
using MatrixReader = ReadOutcome (*)(std::streambuf& source, const char* name, std::ostream& messages, int* n,
                                     OwnedMatrix* A, const MessageForm& form);

// The format of KorvaneIn.txt: the order n (a whole number of at least 2,
// followed by whitespace or the end of the source), then the n x n entries
// in row order, whitespace-separated; anything after them is not read.
ReadOutcome read_matrix_text(std::streambuf& source, const char* name, std::ostream& messages, int* n,
                             OwnedMatrix* A, const MessageForm& form = MessageForm::dialogue());

// The same layout as the command line reads it: the order may be 1, and
// anything but whitespace after the last entry is refused, since a wrong N
// would otherwise solve another matrix. On not_a_matrix nothing has gone to
// `messages`: *problem tells the line and the fault ("line 5: ..."); the
// allocation message of no_memory goes to `messages`, in the command line's
// form.
ReadOutcome read_command_line_text(std::streambuf& source, std::ostream& messages, int* n, OwnedMatrix* A,
                                   std::string* problem);

// The same, into any sink (rows, from row 0); end() is called on success.
ReadOutcome read_command_line_text_into(std::streambuf& source, std::ostream& messages, MatrixSink& sink,
                                        std::string* problem);

// The matrix in the file `path` (by its path, in the classic locale), or on
// standard input when path is "-", read by `reader`, every message in
// `form`. A file that cannot be opened is told as "Cannot open the input
// file.\n" in the dialogue, as "PROGRAM: PATH: " and the system's reason
// ("No such file or directory") on the command line.
ReadOutcome read_matrix_from(const char* path, MatrixReader reader, std::ostream& messages, int* n,
                             OwnedMatrix* A, const MessageForm& form = MessageForm::dialogue());

// Where the matrix comes from: the file `path`, or standard input when it is
// "-", in the format that `reader` reads.
struct Input {
    std::string path;
    MatrixReader reader = read_matrix_text;
    // The form of the reading's messages (read_matrix_from).
    MessageForm message_form = MessageForm::dialogue();
};

// Read KorvaneIn.txt by bare name from the current working folder, the
// messages on standard output. On success *A is a new Matrix owned by the
// caller (release_matrix releases it); on failure *n and *A are unchanged.
bool read_matrix_file(int* n, korvane::Matrix* A);


#endif
