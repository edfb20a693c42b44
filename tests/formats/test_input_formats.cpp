// The Matrix Market and .npy readers: each valid file against the same matrix
// in the text layout, bit for bit, each malformed one against the one line
// that tells the user what is wrong, and a file that declares far more than
// it holds against the memory it may cost.
#include "arrays.h"
#include "matrix_file.h"
#include "matrix_market.h"
#include "npy_file.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Reader = std::function<ReadOutcome(std::streambuf&, std::ostream&, int*, OwnedMatrix*, std::string*)>;

// What one reading gave: the matrix row by row, or the problem reported.
struct Read {
    ReadOutcome outcome = ReadOutcome::not_a_matrix;
    int n = 0;
    // Filled only when the outcome is read: n times n entries, row by row, so entry (i, j) sits at
    // i * n + j.
    std::vector<double> a;
    // The one line a refusing reader gives back; the text adapter below passes no place for it, so
    // for the text layout it stays empty.
    std::string problem;
    // Everything the reader wrote to its messages stream, kept apart from the problem so that a
    // refusal can be checked to write nothing there.
    std::string messages;
};

// Runs one reader over bytes held in memory and gathers its outcome, order, problem and messages;
// the matrix is copied out before A goes out of scope at return.
Read read_with(const Reader& reader, const std::string& bytes)
{
    // The reader takes the streambuf itself rather than an istream, so the bytes are wrapped in a
    // stringbuf over a copy of the string.
    std::stringbuf source(bytes);
    std::ostringstream messages;
    Read r;
    OwnedMatrix A;
    // The reader sets n and fills A itself; whatever it leaves in n on a refusal is kept, but a
    // stays empty.
    r.outcome = reader(source, messages, &r.n, &A, &r.problem);
    r.messages = messages.str();
    if (r.outcome == ReadOutcome::read) {
        for (int i = 0; i < r.n; ++i) {
            // Each row A[i] is taken as n consecutive entries, appended in row order.
            r.a.insert(r.a.end(), A[i], A[i] + r.n);
        }
    }
    return r;
}

const Reader matrix_market = read_matrix_market;
const Reader npy = read_npy;
// read_matrix_text takes a source name and reports no problem string, so this adapter fits it to
// Reader, naming the source "text" and dropping the last argument.
const Reader text = [](std::streambuf& source, std::ostream& messages, int* n, OwnedMatrix* A, std::string*) {
    return read_matrix_text(source, "text", messages, n, A);
};

// The bits of every entry, so that -0 and 0 differ and NaN equals itself.
std::vector<std::uint64_t> bits(const std::vector<double>& a)
{
    std::vector<std::uint64_t> b(a.size());
    // Copies a.size() * sizeof(double) bytes, which fills b exactly where a double is 8 bytes like
    // uint64_t.
    std::memcpy(b.data(), a.data(), a.size() * sizeof(double));
    return b;
}

// A file and the same matrix in the text layout (for order 1, the matrix as
// its one entry, since the text layout needs an order of at least 2).
struct Same {
    const char* why;
    std::string file;
    // The expected matrix in the text layout, its order on the first line and then one row per
    // line; the text reader is the judge of how its numbers read.
    std::string as_text;
};

// Each case must read, and its text layout must read too; then the orders and every entry's bits
// must agree. An ASSERT failing here returns from this helper, so the cases after it are not run.
void expect_same(const Reader& reader, const std::vector<Same>& cases)
{
    for (const Same& c : cases) {
        SCOPED_TRACE(c.why);
        const Read got = read_with(reader, c.file);
        // The problem and messages are printed on failure to show why the reader refused a file
        // that should read.
        ASSERT_EQ(got.outcome, ReadOutcome::read) << got.problem << got.messages;
        const Read want = read_with(text, c.as_text);
        ASSERT_EQ(want.outcome, ReadOutcome::read) << "the text layout of the case";
        EXPECT_EQ(got.n, want.n);
        // Comparing bits rather than values makes -0 differ from 0 and lets one NaN equal another.
        EXPECT_EQ(bits(got.a), bits(want.a));
    }
}

struct Malformed {
    const char* why;
    std::string file;
    // The exact one-line message the reader must give back, compared whole.
    std::string problem;
};

void expect_refused(const Reader& reader, const std::vector<Malformed>& cases)
{
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.why);
        const Read got = read_with(reader, c.file);
        // A refusal must come with the exact problem and with nothing written to messages, so the
        // one line is all the user sees.
        EXPECT_EQ(got.outcome, ReadOutcome::not_a_matrix);
        EXPECT_EQ(got.problem, c.problem);
        EXPECT_EQ(got.messages, "");
    }
}

const std::string general_array = "%%MatrixMarket matrix array real general\n";
const std::string general_coordinate = "%%MatrixMarket matrix coordinate real general\n";

TEST(MatrixMarket, ReadsTheSameMatrixAsTheTextLayout)
{
    // Array files list entries column by column, so a file's entries 1, 4, 7, 2, ... become the
    // text rows 1 2 3, 4 5 6, and so on. Symmetric arrays give only the lower triangle,
    // skew-symmetric ones only what lies below the diagonal, and coordinate entries given twice
    // are summed: 2 and then 0.25 at row 1, column 1 give 2.25.
    expect_same(matrix_market, {
        {"a small array file: the entries column by column, a comment before the size",
         general_array + "% written by hand\n3 3\n1\n4\n7\n2\n5\n8\n3\n6\n9.5\n", "3\n1 2 3\n4 5 6\n7 8 9.5\n"},
        {"the qualifiers in any case, line ends CR LF, blank lines, two entries to a line",
         "%%MatrixMarket MATRIX Array REAL General\r\n\r\n2 2\r\n1.5 -2\r\n\r\n  3e-1\t4\r\n", "2\n1.5 0.3\n-2 4\n"},
        {"a symmetric array: the lower triangle column by column, mirrored",
         "%%MatrixMarket matrix array real symmetric\n3 3\n1\n2\n3\n4\n5\n6\n", "3\n1 2 3\n2 4 5\n3 5 6\n"},
        {"a skew-symmetric integer array: below the diagonal, mirrored negated, the diagonal zero",
         "%%MatrixMarket matrix array integer skew-symmetric\n3 3\n2\n3\n5\n", "3\n0 -2 -3\n2 0 -5\n3 5 0\n"},
        {"a coordinate file: entries in any order, one given twice is summed, every other zero",
         general_coordinate + "%\n3 3 4\n1 1 2\n3 2 -1.5\n% a comment among the entries\n1 1 0.25\n2 3 4\n",
         "3\n2.25 0 0\n0 0 4\n0 -1.5 0\n"},
        {"a symmetric coordinate file: each entry off the diagonal stands for its mirror image too",
         "%%MatrixMarket matrix coordinate real symmetric\n3 3 4\n1 1 4\n2 1 1\n3 2 2\n3 3 5\n",
         "3\n4 1 0\n1 0 2\n0 2 5\n"},
        {"an entry above the diagonal of a symmetric file is mirrored downward alike",
         "%%MatrixMarket matrix coordinate real symmetric\n2 2 1\n1 2 7\n", "2\n0 7\n7 0\n"},
        {"a symmetric pattern: every entry is 1",
         "%%MatrixMarket matrix coordinate pattern symmetric\n3 3 2\n2 1\n3 3\n", "3\n0 1 0\n1 0 0\n0 0 1\n"},
        {"a skew-symmetric integer coordinate file",
         "%%MatrixMarket matrix coordinate integer skew-symmetric\n3 3 2\n2 1 3\n3 1 -4\n",
         "3\n0 -3 4\n3 0 0\n-4 0 0\n"},
        {"a pattern entry given twice counts twice", "%%MatrixMarket matrix coordinate pattern general\n2 2 2\n1 2\n1 2\n",
         "2\n0 2\n0 0\n"},
        {"the numbers of the text layout, to the last bit",
         general_array + "2 2\n0.1\n-1e-310\n1.7976931348623157e308\n+.5\n", "2\n0.1 1.7976931348623157e308\n-1e-310 +.5\n"},
        {"no entries at all: the zero matrix", general_coordinate + "2 2 0\n", "2\n0 0\n0 0\n"},
    });
    // Order 1 is checked against its value directly, since the text layout cannot express it.
    const Read one = read_with(matrix_market, general_coordinate + "1 1 1\n1 1 -3\n");
    ASSERT_EQ(one.outcome, ReadOutcome::read) << one.problem;
    EXPECT_EQ(one.n, 1) << "an order of 1 is a matrix";
    EXPECT_EQ(one.a, std::vector<double>{-3});
}

TEST(MatrixMarket, RefusesAMalformedFileWithTheLineAndWhatWasExpected)
{
    // The message for any first line that is not a five-word banner opening with two percent
    // signs, as in the cases with a qualifier missing or one percent sign.
    const std::string banner = "line 1: expected the banner %%MatrixMarket matrix array|coordinate "
                               "real|integer|pattern general|symmetric|skew-symmetric";
    // A skew-symmetric coordinate banner for the entry on the diagonal, and an integer array
    // banner for the fraction and the huge integers.
    const std::string skew_coordinate = "%%MatrixMarket matrix coordinate real skew-symmetric\n";
    const std::string integer_array = "%%MatrixMarket matrix array integer general\n";
    expect_refused(matrix_market, {
        {"complex", "%%MatrixMarket matrix array complex general\n1 1\n1 0\n",
         "line 1: the matrix is complex (complex general): korvane solves real matrices; expected real, integer or "
         "pattern"},
        {"hermitian", "%%MatrixMarket matrix coordinate complex hermitian\n1 1 1\n1 1 1 0\n",
         "line 1: the matrix is complex (complex hermitian): korvane solves real matrices; expected real, integer or "
         "pattern"},
        {"a vector", "%%MatrixMarket vector coordinate real general\n", "line 1: the object is 'vector', not matrix"},
        {"an array of a pattern", "%%MatrixMarket matrix array pattern general\n",
         "line 1: a pattern holds no values, so it is a coordinate file, not array"},
        {"an unknown format", "%%MatrixMarket matrix dense real general\n",
         "line 1: unknown format 'dense': expected array or coordinate"},
        {"an unknown symmetry", "%%MatrixMarket matrix array real lower\n",
         "line 1: unknown symmetry 'lower': expected general, symmetric or skew-symmetric"},
        {"a qualifier missing", "%%MatrixMarket matrix array real\n2 2\n", banner},
        {"one percent sign", "%MatrixMarket matrix array real general\n", banner},
        {"no size line", general_array + "% only a comment\n",
         "line 3: expected the size: rows and columns, found the end of the file"},
        {"not square", general_array + "2 3\n", "line 2: the matrix is 2 x 3, not square"},
        {"empty", general_array + "0 0\n", "line 2: the matrix is 0 x 0: there is nothing to solve"},
        {"beyond an int", general_array + "3000000000 3000000000\n",
         "line 2: the order 3000000000 is beyond the largest, 2147483647"},
        // Beyond 64 bits every number is still compared and quoted whole.
        {"beyond 64 bits", general_array + "12345678901234567890 12345678901234567890\n",
         "line 2: the order 12345678901234567890 is beyond the largest, 2147483647"},
        {"beyond 64 bits, not square", general_array + "12345678901234567890 3\n",
         "line 2: the matrix is 12345678901234567890 x 3, not square"},
        {"an entry count beyond 64 bits", general_coordinate + "2 2 12345678901234567890\n",
         "line 2: the entry count 12345678901234567890 is beyond the largest, 9223372036854775807"},
        {"a coordinate size without the entries", general_coordinate + "2 2\n",
         "line 2: expected the size: rows, columns and entries, each a whole number"},
        {"an array size that is no whole number", general_array + "2.0 2\n",
         "line 2: expected the size: rows and columns, each a whole number"},
        {"an array cut short", general_array + "2 2\n1\n2\n3\n", "line 6: the file ends before entry 4 of 4"},
        {"a word for an entry", general_array + "2 2\n1\nx\n",
         "line 4: entry 2 is not a number in the range of a double: 'x'"},
        {"an entry beyond the range of a double", general_array + "2 2\n1\n1e400\n",
         "line 4: entry 2 is not a number in the range of a double: '1e400'"},
        {"nan is no number of the file", general_array + "2 2\nnan\n",
         "line 3: entry 1 is not a number in the range of a double: 'nan'"},
        {"a long field is cut short in the message", general_array + "1 1\n" + std::string(50, '7') + "x\n",
         "line 3: entry 1 is not a number in the range of a double: '" + std::string(40, '7') + "...'"},
        {"more entries than declared", general_array + "2 2\n1\n2\n3\n4\n5\n",
         "line 7: more entries than the 4 that the size line declares"},
        {"a fraction in an integer file", integer_array + "1 1\n2.5\n", "line 3: entry 1 is not an integer: '2.5'"},
        {"an integer beyond the range of a double: told as in a real file", integer_array + "1 1\n" + std::string(401, '7') + "\n",
         "line 3: entry 1 is not a number in the range of a double: '" + std::string(40, '7') + "...'"},
        {"a negative one", integer_array + "1 1\n-" + std::string(401, '7') + "\n",
         "line 3: entry 1 is not a number in the range of a double: '-" + std::string(39, '7') + "...'"},
        {"a row beyond the order", general_coordinate + "2 2 1\n3 1 1\n",
         "line 3: row '3' is not a whole number from 1 to 2"},
        {"indices count from 1", general_coordinate + "2 2 1\n1 0 1\n",
         "line 3: column '0' is not a whole number from 1 to 2"},
        {"a value missing", general_coordinate + "2 2 1\n1 1\n", "line 3: entry 1: expected row, column and value"},
        {"a field too many", general_coordinate + "2 2 1\n1 1 1 1\n",
         "line 3: entry 1: more than row, column and value on the line"},
        {"a coordinate file cut short", general_coordinate + "2 2 3\n1 1 1\n\n",
         "line 5: the file ends before entry 2 of 3"},
        {"a coordinate entry beyond the declared", general_coordinate + "2 2 1\n1 1 1\n2 2 2\n",
         "line 4: more entries than the 1 that the size line declares"},
        {"entries summed beyond the range of a double", general_coordinate + "2 2 2\n1 2 1e308\n1 2 1e308\n",
         "line 4: entry 2 brings the sum at row 1, column 2 beyond the range of a double"},
        {"the diagonal of a skew-symmetric matrix", skew_coordinate + "2 2 1\n1 1 5\n",
         "line 3: entry 1 is on the diagonal, which is zero in a skew-symmetric matrix"},
    });
}

// numpy.save's layout around a header dict and raw data: magic, version,
// header length, the dict padded with blanks to a multiple of 64 bytes and
// ended by a line end.
std::string npy_file(const std::string& dict, const std::string& data, int major = 1)
{
    // Version 1.0 stores the header length in 2 bytes, every later major version in 4.
    const std::size_t length_bytes = major == 1 ? 2 : 4;
    std::string header = dict;
    // Pads with blanks until magic (6), version (2), length field, dict and closing line end fill
    // a multiple of 64. For the 59-character dict of a 2 x 2 float64 in version 1.0: 10 + 59 + 1 =
    // 70, so 58 blanks are added and the header, line end included, is 118 bytes, the length that
    // the refusal of a cut-short header quotes.
    while ((6 + 2 + length_bytes + header.size() + 1) % 64 != 0) {
        header += ' ';
    }
    header += '\n';
    std::string file = "\x93NUMPY";
    // The major version goes in byte 6 and the minor, always 0 here, in byte 7.
    file += static_cast<char>(major);
    file += '\0';
    for (std::size_t k = 0; k < length_bytes; ++k) {
        // The header length, line end included, written least significant byte first.
        file += static_cast<char>((header.size() >> (8 * k)) & 0xff);
    }
    return file + header + data;
}

// The values as stored with this size and byte order.
template <typename T>
std::string stored(const std::vector<T>& values, bool big_endian)
{
    std::string data;
    for (const T value : values) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T)); // the tests run little-endian
        for (std::size_t k = 0; k < sizeof(T); ++k) {
            // For big-endian the native bytes are taken from the last to the first; for
            // little-endian they go as they lie.
            data += static_cast<char>(bytes[big_endian ? sizeof(T) - 1 - k : k]);
        }
    }
    return data;
}

// Builds a header dict in the form numpy.save writes, its keys in that order and a comma before
// the closing brace; cases that need another form write the dict out themselves.
std::string dict(const std::string& descr, bool fortran, const std::string& shape)
{
    return "{'descr': '" + descr + "', 'fortran_order': " + (fortran ? "True" : "False") + ", 'shape': " + shape +
           ", }";
}

TEST(Npy, ReadsTheSameMatrixAsTheTextLayout)
{
    // The same nine values in memory: read in C order they are the rows of matrix, in Fortran
    // order its columns, which gives transposed.
    const std::vector<double> values{1, 2, 3, 4, 5, 6, 7, 8, 9.5};
    const std::string matrix = "3\n1 2 3\n4 5 6\n7 8 9.5\n";
    const std::string transposed = "3\n1 4 7\n2 5 8\n3 6 9.5\n";
    // Integer and float32 entries must come out as the text layout reads their decimal forms:
    // 9007199254740993, 2 to the 53 plus 1, has no double and rounds to the even neighbour
    // 9007199254740992, and 3e38f widens to 3.0000000054977558e+38.
    expect_same(npy, {
        {"float64, little-endian, C order, version 1.0", npy_file(dict("<f8", false, "(3, 3)"), stored(values, false)),
         matrix},
        {"float64, big-endian, version 2.0", npy_file(dict(">f8", false, "(3, 3)"), stored(values, true), 2), matrix},
        {"Fortran order: the same data column by column", npy_file(dict("<f8", true, "(3, 3)"), stored(values, false)),
         transposed},
        {"version 3.0, the keys in another order, double quotes, no trailing comma",
         npy_file("{\"shape\": (3, 3), \"fortran_order\": False, \"descr\": \"<f8\"}", stored(values, false), 3),
         matrix},
        {"float32, big-endian, Fortran order: every float is a double",
         npy_file(dict(">f4", true, "(2, 2)"), stored(std::vector<float>{1.5f, -0.1f, 3e38f, 1e-45f}, true)),
         "2\n1.5 3.0000000054977558e+38\n-0.10000000149011612 1.4012984643248171e-45\n"},
        {"int64, big-endian", npy_file(dict(">i8", false, "(2, 2)"),
                                       stored(std::vector<std::int64_t>{-7, 9007199254740993, 0, 2}, true)),
         "2\n-7 9007199254740992\n0 2\n"},
        {"int32, little-endian", npy_file(dict("<i4", false, "(2, 2)"),
                                          stored(std::vector<std::int32_t>{-2147483647 - 1, 1, 2, 2147483647}, false)),
         "2\n-2147483648 1\n2 2147483647\n"},
        {"the bits of -0 and of the smallest subnormal stay",
         npy_file(dict("<f8", false, "(2, 2)"), stored(std::vector<double>{-0.0, 4.9e-324, 1, 1}, false)),
         "2\n-0 4.9e-324\n1 1\n"},
    });
    // Order 1 is again checked by value, since the text layout needs an order of at least 2.
    const Read one = read_with(npy, npy_file(dict("<f8", false, "(1, 1)"), stored(std::vector<double>{-3}, false)));
    ASSERT_EQ(one.outcome, ReadOutcome::read) << one.problem;
    EXPECT_EQ(one.n, 1);
    EXPECT_EQ(one.a, std::vector<double>{-3});
}

TEST(Npy, RefusesAMalformedFileNamingTheHeaderField)
{
    // Four little-endian doubles, the data of a 2 x 2 matrix; the header refusals pass it
    // unchanged so that only the header is at fault.
    const std::string four = stored(std::vector<double>{1, 2, 3, 4}, false);
    // In Fortran order the second stored value is row 1, column 0, the index the NaN case expects
    // in its message.
    const std::string nan_at_1_0 = stored(std::vector<double>{1, std::nan(""), 3, 4}, false);
    // The ending shared by every message about a descr that names no accepted type.
    const std::string types = " is not float64, float32, int64 or int32 ('<f8', '<f4', '<i8', '<i4', or '>' first "
                              "for big-endian)";
    std::string wrong_version = npy_file(dict("<f8", false, "(2, 2)"), four);
    // Byte 6 is the major version, right after the six magic bytes; setting it to 4 leaves the
    // rest of the file valid.
    wrong_version[6] = 4;
    // On sizes: 28 bytes of data hold three whole doubles and half of a fourth, hence 3 of the 4
    // entries, and one byte past the 32 is more data than declared. The shape (02, 0003) reads as
    // 2 and 3, so it is refused as not square while quoted as written.
    expect_refused(npy, {
        {"no magic", "NUMPY\x01\x00", "not a .npy file: it does not begin with the bytes \\x93NUMPY"},
        {"version 4.0", wrong_version, "version 4.0: expected 1.0, 2.0 or 3.0"},
        {"complex", npy_file(dict("<c16", false, "(2, 2)"), four),
         "header field 'descr': '<c16' is complex: korvane solves real matrices"},
        {"unsigned", npy_file(dict("<u2", false, "(2, 2)"), four), "header field 'descr': '<u2'" + types},
        {"no byte order", npy_file(dict("f8", false, "(2, 2)"), four), "header field 'descr': 'f8'" + types},
        {"a line end in a type stays out of the one line", npy_file(dict("<f\n8", false, "(2, 2)"), four),
         "header field 'descr': '<f\\x0a8'" + types},
        {"a structured type", npy_file("{'descr': [('a', '<f8')], 'fortran_order': False, 'shape': (2, 2), }", four),
         "header field 'descr': a structured type, not one number to an entry"},
        {"one dimension", npy_file(dict("<f8", false, "(4,)"), four),
         "header field 'shape': (4,) is not a matrix: expected 2 dimensions"},
        {"three dimensions", npy_file(dict("<f8", false, "(1, 2, 2)"), four),
         "header field 'shape': (1, 2, 2) is not a matrix: expected 2 dimensions"},
        {"not square", npy_file(dict("<f8", false, "(1, 4)"), four), "header field 'shape': (1, 4) is not square"},
        {"empty", npy_file(dict("<f8", false, "(0, 0)"), ""),
         "header field 'shape': (0, 0) is empty: there is nothing to solve"},
        {"beyond an int", npy_file(dict("<f8", false, "(3000000000, 3000000000)"), four),
         "header field 'shape': (3000000000, 3000000000): the order is beyond the largest, 2147483647"},
        // Numbers beyond 64 bits are quoted whole and compared whole: the
        // two of the second case share their first 19 digits.
        {"beyond 64 bits, not square", npy_file(dict("<f8", false, "(12345678901234567890, 3)"), four),
         "header field 'shape': (12345678901234567890, 3) is not square"},
        {"beyond 64 bits, differing late", npy_file(dict("<f8", false, "(12345678901234567890, 12345678901234567899)"), four),
         "header field 'shape': (12345678901234567890, 12345678901234567899) is not square"},
        {"beyond 64 bits, square", npy_file(dict("<f8", false, "(12345678901234567890, 12345678901234567890)"), four),
         "header field 'shape': (12345678901234567890, 12345678901234567890): the order is beyond the largest, "
         "2147483647"},
        {"one beyond an int", npy_file(dict("<f8", false, "(2147483648, 2147483648)"), four),
         "header field 'shape': (2147483648, 2147483648): the order is beyond the largest, 2147483647"},
        {"leading zeros are the same number", npy_file(dict("<f8", false, "(02, 0003)"), four),
         "header field 'shape': (02, 0003) is not square"},
        {"no shape", npy_file("{'descr': '<f8', 'fortran_order': False}", four), "header field 'shape' is missing"},
        {"a key of its own", npy_file("{'descr': '<f8', 'fortran_order': False, 'shape': (2, 2), 'x': 1}", four),
         "header field 'x': not one of 'descr', 'fortran_order' and 'shape'"},
        {"fortran_order not a bool", npy_file("{'descr': '<f8', 'fortran_order': 0, 'shape': (2, 2)}", four),
         "header field 'fortran_order': expected True or False"},
        {"a shape that is no tuple", npy_file("{'descr': '<f8', 'fortran_order': False, 'shape': [2, 2]}", four),
         "header field 'shape': expected a tuple of whole numbers, such as (3, 3)"},
        {"no dict", npy_file("2, 2", four), "header: expected a dict of 'descr', 'fortran_order' and 'shape'"},
        {"the header cut short", npy_file(dict("<f8", false, "(2, 2)"), "").substr(0, 30),
         "the file ends in the header, which should be 118 bytes"},
        {"the data cut short", npy_file(dict("<f8", false, "(2, 2)"), four.substr(0, 28)),
         "the data ends after 3 of the 4 entries that header field 'shape' declares"},
        {"more data than declared", npy_file(dict("<f8", false, "(2, 2)"), four + "x"),
         "more data than the 4 entries that header field 'shape' declares"},
        {"a NaN, placed as numpy indexes it", npy_file(dict("<f8", true, "(2, 2)"), nan_at_1_0),
         "entry [1, 0] is nan: korvane solves matrices of finite numbers"},
        {"an infinity", npy_file(dict(">f4", false, "(1, 1)"), stored(std::vector<float>{-std::numeric_limits<float>::infinity()}, true)),
         "entry [0, 0] is -inf: korvane solves matrices of finite numbers"},
    });
}

// The peak resident memory of a child process that reads the file, in MiB
// above what it held before; the child's exit status tells the outcome.
long long peak_memory_of_reading(const Reader& reader, const std::string& bytes, ReadOutcome* outcome)
{
    // The reading runs in a forked child so that getrusage's peak resident size, a high-water mark
    // for the whole process, can be taken just before and just after this one reading.
    const pid_t child = fork();
    if (child == 0) {
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const Read r = read_with(reader, bytes);
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives the whole MiB the peak
        // grew during the read.
        const long long grown_mib = (after.ru_maxrss - before.ru_maxrss) / 1024;
        // The exit status carries both results in 8 bits: the MiB, capped at 80, times 3, plus the
        // outcome, at most 80 * 3 + 2 = 242; this decodes only while every ReadOutcome casts to 0,
        // 1 or 2. _exit ends the child without running exit handlers or flushing buffers copied
        // from the parent.
        _exit(static_cast<int>(std::min<long long>(grown_mib, 80)) * 3 + static_cast<int>(r.outcome));
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal sets no exit status, so outcome is left as the caller set it and
    // -1 is returned.
    if (!WIFEXITED(status)) {
        ADD_FAILURE() << "the reader did not end normally";
        return -1;
    }
    *outcome = static_cast<ReadOutcome>(WEXITSTATUS(status) % 3);
    return WEXITSTATUS(status) / 3;
}

// An order of 20000 declared, 3.2 GB when filled, and a handful of entries:
// reading touches only the memory that the entries reach. The address
// sanitizer's bookkeeping of so large a block costs it far more than the
// reader itself, as it does the text reader's huge orders.
TEST(InputFormats, AShortFileCostsNoMemoryForWhatItLacks)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs the address space the address sanitizer takes";
#endif
    const std::string order = "20000";
    // Each case refers to one of the namespace-level readers, which live for the whole run.
    const struct {
        const char* why;
        const Reader& reader;
        std::string file;
    } cases[] = {
        {"array", matrix_market, general_array + order + " " + order + "\n1\n2\n3\n"},
        {"coordinate", matrix_market,
         general_coordinate + order + " " + order + " 1000000000\n1 1 1\n20000 3 2\n5 20000 3\n"},
        {"npy in Fortran order", npy,
         npy_file(dict("<f8", true, "(" + order + ", " + order + ")"), stored(std::vector<double>{1, 2, 3}, false))},
    };
    // All three files declare far more entries than they give, so each must be refused as cut
    // short; the coordinate entries sit in the first and last rows and columns, reaching memory
    // far apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Starts as read so that a child that ended abnormally, which leaves it unchanged, fails
        // the outcome check.
        ReadOutcome outcome = ReadOutcome::read;
        const long long mib = peak_memory_of_reading(c.reader, c.file, &outcome);
        EXPECT_EQ(outcome, ReadOutcome::not_a_matrix);
        // 16 MiB is far below the 3.2 GB a filled order of 20000 takes, and below the cap of 80
        // that the child can report.
        EXPECT_LT(mib, 16) << "MiB touched for a file of a few entries";
    }
}

} // namespace
