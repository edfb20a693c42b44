// The command line's input formats, told apart by their content: a Matrix
// Market file by its banner, a .npy file by its magic bytes, anything else
// the text layout of KorvaneIn.txt. The name of the file plays no part.
#ifndef KORVANE_MATRIX_INPUT_H
#define KORVANE_MATRIX_INPUT_H

#include "matrix_file.h"

#include <iosfwd>
#include <streambuf>
#include <string>

// Reads the matrix with the reader its first byte calls for ('%' begins the
// Matrix Market banner, 0x93 the .npy magic; neither can begin the text
// layout): read_matrix_market, read_npy or read_matrix_text, with their
// outcomes, *problem and messages.
ReadOutcome read_any_matrix(std::streambuf& source, std::ostream& messages, int* n, Matrix* A, std::string* problem);

#endif
