// NumPy's .npy files, as numpy.save writes one array, read into the solver's A.
#ifndef KORVANE_NPY_FILE_H
#define KORVANE_NPY_FILE_H

#include "matrix_file.h"

#include <cstdint>
#include <iosfwd>
#include <streambuf>
#include <string>

// Read a .npy file from its first byte: the magic bytes "\x93NUMPY", the
// version 1.0, 2.0 or 3.0, the header length (2 bytes little-endian for 1.0,
// 4 for the others), then the header, a Python dict literal with exactly the
// keys 'descr', 'fortran_order' and 'shape' ending in a line end, then the
// data. 'descr' is float64, float32, int64 or int32 in either byte order
// ('<f8', '>f8', '<f4', '>f4', '<i8', '>i8', '<i4', '>i4'); 'fortran_order'
// is True (column by column) or False (row by row); 'shape' is (N, N), N at
// least 1. The data holds exactly N x N values, each finite; an int64 beyond
// 2^53 becomes the nearest double.
//
// On success *n is the order and *A a new Matrix owned by the caller. On
// failure nothing stays allocated and *n and *A are unchanged: for
// not_a_matrix *problem names the header field, or the entry, at fault
// ("header field 'shape': ..."), for no_memory the allocation message has
// gone to `messages`, in the command line's form. A file that declares a
// large shape but holds little data costs memory only for the data it
// holds.
ReadOutcome read_npy(std::streambuf& source, std::ostream& messages, int* n, OwnedMatrix* A, std::string* problem);

// The same into any sink: by rows, or for Fortran order by columns; end()
// is called on success.
ReadOutcome read_npy_into(std::streambuf& source, std::ostream& messages, MatrixSink& sink, std::string* problem);

// How the values are stored: the type of one, and the order of the lines
// (row by row, or column by column for Fortran order).
struct NpyItem {
    enum Kind { float_number, signed_integer };
    Kind kind = float_number;
    int size = 8;
    bool big_endian = false;
    bool fortran_order = false;
};

// What the header tells: the order, the values, and where they start.
struct NpyLayout {
    int n = 0;
    NpyItem item;
    std::uint64_t data_offset = 0;
};

// The header of a .npy file from its first byte, checked as read_npy checks
// it, the source left at the data; or false with *problem set.
bool read_npy_header(std::streambuf& source, NpyLayout* layout, std::string* problem);

// One stored value as a double.
double npy_value(const unsigned char* bytes, const NpyItem& item);

// The faults of the data as read_npy tells them: the value at `stored`
// (entries from the start of the data) is not finite; the data ends after
// `entries` of `total`; there is more than `total`.
std::string npy_not_finite(long long stored, int n, bool fortran_order, double value);
std::string npy_data_ends(long long entries, long long total);
std::string npy_more_data(long long total);

#endif
