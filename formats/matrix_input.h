// The command line's input formats, told apart by their content: a Matrix
// Market file by its banner, a .npy file by its magic bytes, anything else
// the text layout of KorvaneIn.txt as the command line reads it. The name of
// the file plays no part.
#ifndef KORVANE_MATRIX_INPUT_H
#define KORVANE_MATRIX_INPUT_H

#include "matrix_file.h"

#include <iosfwd>
#include <streambuf>
#include <string>

// A MatrixReader: reads the matrix with the reader its first byte calls for
// ('%' begins the Matrix Market banner, 0x93 the .npy magic; neither can
// begin the text layout): read_matrix_market, read_npy or
// read_command_line_text. Its messages are the command line's: a source
// without a matrix is told as "PROGRAM: NAME: " and the reader's problem, on
// one line.
ReadOutcome read_any_matrix(std::streambuf& source, const char* name, std::ostream& messages, int* n,
                            OwnedMatrix* A, const MessageForm& form = MessageForm::command_line());

enum class MatrixFormat { text, matrix_market, npy };

// The format the first byte of the source calls for; the byte is left there.
MatrixFormat format_of(std::streambuf& source);

// The reader of that format into any sink; on not_a_matrix nothing has gone
// to `messages`, and *problem tells the fault.
ReadOutcome read_any_matrix_into(std::streambuf& source, std::ostream& messages, MatrixSink& sink,
                                 std::string* problem);

#endif
