// read_matrix_market: a Matrix Market file, line by line, into A.
#include "matrix_market.h"
#include "arrays.h"
#include "number_text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace {

// The source a block at a time, as numbered lines of blank-separated fields.
class Lines {
public:
    // The source is read in blocks with sgetn, so bytes past the matrix may already have been
    // taken from the streambuf when reading ends.
    explicit Lines(std::streambuf& source) : source_(source) {}

    // To the start of the next line (the first line at the first call);
    // false at the end of the source.
    bool next_line()
    {
        if (line_ > 0) {
            for (int c; (c = get()) != EOF && c != '\n';) {
            }
        }
        if (peek() == EOF) {
            return false;
        }
        ++line_;
        return true;
    }

    // To the next line that holds a field and is no comment; false at the
    // end of the source.
    bool next_content_line()
    {
        while (next_line()) {
            // Blanks are skipped but the newline is not, so a line of blanks shows '\n' and is
            // passed over like an empty line.
            skip_blanks();
            const int c = peek();
            // A '%' after leading blanks also makes the line a comment. A '%' that follows a field
            // on a content line is read as part of a field.
            if (c != '%' && c != '\n' && c != EOF) {
                return true;
            }
        }
        return false;
    }

    // The next field of the current line; false at its end.
    bool field(std::string* text)
    {
        skip_blanks();
        text->clear();
        // A field stops at any whitespace and leaves it unread. The next call stops at '\n', so
        // fields never run on into the next line.
        for (int c; (c = peek()) != EOF && !std::isspace(c); get()) {
            *text += static_cast<char>(c);
        }
        return !text->empty();
    }

    // The current line's number, from 1.
    long long line() const { return line_; }
    // Where the end of the source is: on the line after the last.
    long long end_line() const { return line_ + 1; }

private:
    int peek()
    {
        // A refill happens only when the block is spent, and a block that gets no bytes ends the
        // source.
        if (next_ == end_ && !fill()) {
            return EOF;
        }
        return static_cast<unsigned char>(*next_);
    }
    int get()
    {
        const int c = peek();
        if (c != EOF) {
            ++next_;
        }
        return c;
    }
    bool fill()
    {
        const std::streamsize got = source_.sgetn(block_, sizeof block_);
        next_ = block_;
        // A negative count from sgetn is treated as zero bytes, which is the end of the source.
        end_ = block_ + std::max<std::streamsize>(got, 0);
        return next_ != end_;
    }
    void skip_blanks()
    {
        // isspace counts '\r', so the '\r' of a CRLF line ending is skipped as a blank before
        // '\n'.
        for (int c; (c = peek()) != EOF && c != '\n' && std::isspace(c); get()) {
        }
    }

    std::streambuf& source_;
    // The 65536-byte block lives inside the object, so every Lines, and every Reader that holds
    // one, is that large.
    char block_[1 << 16];
    const char* next_ = block_;
    const char* end_ = block_;
    long long line_ = 0;
};

enum class Format { array, coordinate };
enum class Field { real, integer, pattern };
enum class Symmetry { general, symmetric, skew };

Mirror mirror_of(Symmetry symmetry)
{
    return symmetry == Symmetry::general ? Mirror::none : symmetry == Symmetry::symmetric ? Mirror::symmetric
                                                                                        : Mirror::skew;
}

struct Header {
    Format format = Format::array;
    Field field = Field::real;
    Symmetry symmetry = Symmetry::general;
};

std::string lower(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// A field as a message shows it: quoted, and cut short when long.
std::string quoted(const std::string& text)
{
    // For example, a field of 50 characters shows its first 40, followed by "...".
    const std::size_t longest = 40;
    return "'" + (text.size() > longest ? text.substr(0, longest) + "..." : text) + "'";
}

// One file being read: its lines, and *problem set at the first fault.
class Reader {
public:
    Reader(std::streambuf& source, std::string* problem) : lines_(source), problem_(problem) {}

    bool header(Header* h);
    bool size(const Header& h, int* n, long long* entries);
    bool array_entries(const Header& h, int n, MatrixSink& sink);
    bool coordinate_entries(const Header& h, int n, long long entries, MatrixSink& sink);

private:
    // fail returns false so that callers can write `return fail(...)`. The line it gets may be
    // end_line(), one past the last line, when the file ended early.
    bool fail(long long line, const std::string& what)
    {
        *problem_ = "line " + std::to_string(line) + ": " + what;
        return false;
    }
    bool value(const Header& h, const std::string& text, long long entry, double* v);
    bool index(const std::string& text, const char* which, int n, int* i);
    bool nothing_after(const std::string& declared);

    Lines lines_;
    std::string* problem_;
    std::string text_;
};

bool Reader::header(Header* h)
{
    const char* const expected = "expected the banner %%MatrixMarket matrix array|coordinate "
                                 "real|integer|pattern general|symmetric|skew-symmetric";
    std::string banner, object, format, field, symmetry;
    if (!lines_.next_line() || !lines_.field(&banner) || banner != "%%MatrixMarket" || !lines_.field(&object) ||
        !lines_.field(&format) || !lines_.field(&field) || !lines_.field(&symmetry) || lines_.field(&text_)) {
        return fail(1, expected);
    }
    // The other four words are compared after lowering, so "%%MatrixMarket Matrix Coordinate REAL
    // General" is accepted.
    object = lower(object);
    format = lower(format);
    field = lower(field);
    symmetry = lower(symmetry);
    if (object != "matrix") {
        return fail(1, "the object is " + quoted(object) + ", not matrix");
    }
    if (format == "array" || format == "coordinate") {
        h->format = format == "array" ? Format::array : Format::coordinate;
    } else {
        return fail(1, "unknown format " + quoted(format) + ": expected array or coordinate");
    }
    // Complex and hermitian are checked before the field is matched, so such a file gets this
    // reason instead of "unknown field".
    if (field == "complex" || symmetry == "hermitian") {
        return fail(1, "the matrix is complex (" + field + " " + symmetry +
                           "): korvane solves real matrices; expected real, integer or pattern");
    }
    if (field == "real" || field == "integer" || field == "pattern") {
        h->field = field == "real" ? Field::real : field == "integer" ? Field::integer : Field::pattern;
    } else {
        return fail(1, "unknown field " + quoted(field) + ": expected real, integer or pattern");
    }
    if (symmetry == "general" || symmetry == "symmetric" || symmetry == "skew-symmetric") {
        h->symmetry = symmetry == "general"     ? Symmetry::general
                      : symmetry == "symmetric" ? Symmetry::symmetric
                                                : Symmetry::skew;
    } else {
        return fail(1, "unknown symmetry " + quoted(symmetry) + ": expected general, symmetric or skew-symmetric");
    }
    if (h->field == Field::pattern && h->format == Format::array) {
        return fail(1, "a pattern holds no values, so it is a coordinate file, not array");
    }
    return true;
}

bool Reader::size(const Header& h, int* n, long long* entries)
{
    const bool coordinate = h.format == Format::coordinate;
    const std::string expected = coordinate ? "expected the size: rows, columns and entries"
                                            : "expected the size: rows and columns";
    // Comment and blank lines between the banner and the size line are skipped.
    if (!lines_.next_content_line()) {
        return fail(lines_.end_line(), expected + ", found the end of the file");
    }
    const long long line = lines_.line();
    std::string rows_text, columns_text, entries_text;
    long long rows = 0;
    *entries = 0;
    // The line must hold exactly two fields, or three for coordinate, and each must be all digits.
    // Any further field is a fault.
    if (!lines_.field(&rows_text) || !lines_.field(&columns_text) || (coordinate && !lines_.field(&entries_text)) ||
        lines_.field(&text_) || !decimal_digits(rows_text) || !decimal_digits(columns_text) ||
        (coordinate && !decimal_digits(entries_text))) {
        return fail(line, expected + ", each a whole number");
    }
    // Compared and quoted as written, so that no number of any length is cut.
    const std::string order = significant_digits(rows_text);
    if (order != significant_digits(columns_text)) {
        return fail(line, "the matrix is " + rows_text + " x " + columns_text + ", not square");
    }
    // Squareness and zero are settled on the text before any conversion. So "99999999999999999999
    // 5" is told as not square, not as out of range.
    if (order == "0") {
        return fail(line, "the matrix is " + rows_text + " x " + columns_text + ": there is nothing to solve");
    }
    // The order must fit an int, and the columns equal the rows, so they fit too. The entry count
    // is not checked against n x n here.
    if (!whole_number(rows_text, std::numeric_limits<int>::max(), &rows)) {
        return fail(line, "the order " + rows_text + " is beyond the largest, " +
                              std::to_string(std::numeric_limits<int>::max()));
    }
    if (coordinate && !whole_number(entries_text, std::numeric_limits<long long>::max(), entries)) {
        return fail(line, "the entry count " + entries_text + " is beyond the largest, " +
                              std::to_string(std::numeric_limits<long long>::max()));
    }
    *n = static_cast<int>(rows);
    return true;
}

bool Reader::value(const Header& h, const std::string& text, long long entry, double* v)
{
    const char* const first = text.data();
    const char* const last = first + text.size();
    if (h.field == Field::integer) {
        // One leading sign is allowed. A lone sign, an empty field, "1.0" and "1e3" all fail as
        // not an integer.
        const char* digits = first + (first != last && (*first == '+' || *first == '-'));
        if (digits == last || !std::all_of(digits, last, [](char c) { return c >= '0' && c <= '9'; })) {
            return fail(lines_.line(), "entry " + std::to_string(entry) + " is not an integer: " + quoted(text));
        }
    }
    // An integer entry also goes through number_from_text, so it must pass both checks.
    if (!number_from_text(first, last, v)) {
        return fail(lines_.line(), "entry " + std::to_string(entry) +
                                       " is not a number in the range of a double: " + quoted(text));
    }
    return true;
}

bool Reader::index(const std::string& text, const char* which, int n, int* i)
{
    long long k = 0;
    // whole_number with a limit of n bounds k above, and k < 1 refuses 0. The 1-based index is
    // stored 0-based, so "3" becomes 2.
    if (!whole_number(text, n, &k) || k < 1) {
        return fail(lines_.line(), std::string(which) + " " + quoted(text) + " is not a whole number from 1 to " +
                                       std::to_string(n));
    }
    *i = static_cast<int>(k - 1);
    return true;
}

// Nothing but comments and blanks after the last entry: anything more means
// the size line does not say what the file holds.
bool Reader::nothing_after(const std::string& declared)
{
    // First what is left of the current line is checked, then any later line that holds content.
    // Trailing comments and blank lines pass.
    if (lines_.field(&text_) || lines_.next_content_line()) {
        return fail(lines_.line(), "more entries than the " + declared + " that the size line declares");
    }
    return true;
}

// The columns in turn, each only in the part the symmetry gives, the rest
// the sink's to mirror.
bool Reader::array_entries(const Header& h, int n, MatrixSink& sink)
{
    // long long keeps m * m from overflowing an int. For example, n = 50000 gives 2500000000.
    const long long m = n;
    // For n = 3, total is 9 for general, 6 for symmetric and 3 for skew.
    const long long total = h.symmetry == Symmetry::general     ? m * m
                            : h.symmetry == Symmetry::symmetric ? m * (m + 1) / 2
                                                                : m * (m - 1) / 2;
    const Mirror mirror = mirror_of(h.symmetry);
    long long entry = 0;
    for (int j = 0; j < n; ++j) {
        double* const column = sink.line(j);
        for (int i = first_row_given(mirror, j); i < n; ++i) {
            ++entry;
            // Array entries may be spread over the lines in any way, several to a line or one per
            // line. The loop fetches lines until a field turns up.
            while (!lines_.field(&text_)) {
                if (!lines_.next_content_line()) {
                    return fail(lines_.end_line(), "the file ends before entry " + std::to_string(entry) + " of " +
                                                       std::to_string(total));
                }
            }
            // Each value is written straight into the sink's column at row i.
            if (!value(h, text_, entry, &column[i])) {
                return false;
            }
        }
    }
    return nothing_after(std::to_string(total));
}

bool Reader::coordinate_entries(const Header& h, int n, long long entries, MatrixSink& sink)
{
    const bool pattern = h.field == Field::pattern;
    const std::string fields = pattern ? "row and column" : "row, column and value";
    std::string row_text, column_text;
    for (long long entry = 1; entry <= entries; ++entry) {
        const std::string which = "entry " + std::to_string(entry);
        // Each coordinate entry starts on a new content line, and anything left unread on the
        // previous line is dropped.
        if (!lines_.next_content_line()) {
            return fail(lines_.end_line(),
                        "the file ends before " + which + " of " + std::to_string(entries));
        }
        if (!lines_.field(&row_text) || !lines_.field(&column_text) || (!pattern && !lines_.field(&text_))) {
            return fail(lines_.line(), which + ": expected " + fields);
        }
        int i = 0;
        int j = 0;
        // A pattern file gives no value, so every position it lists gets 1.
        double v = 1.0;
        if (!index(row_text, "row", n, &i) || !index(column_text, "column", n, &j) ||
            (!pattern && !value(h, text_, entry, &v))) {
            return false;
        }
        if (lines_.field(&text_)) {
            return fail(lines_.line(), which + ": more than " + fields + " on the line");
        }
        if (h.symmetry == Symmetry::skew && i == j) {
            return fail(lines_.line(), which + " is on the diagonal, which is zero in a skew-symmetric matrix");
        }
        // `at` keeps the row and column as written, for the message when a sum leaves the range.
        const EntryAt at{entry, lines_.line(), row_text, column_text};
        bool finite = sink.add(i, j, v, at);
        // An off-diagonal entry of a symmetric or skew file is also added at its mirror position.
        // A symmetric diagonal entry is added once.
        if (h.symmetry != Symmetry::general && i != j) {
            // The mirror result is kept in its own variable so the second add still happens when
            // the first one is not finite.
            const bool mirror_finite = sink.add(j, i, mirror_image(mirror_of(h.symmetry), v), at);
            finite = finite && mirror_finite;
        }
        if (!finite) {
            *problem_ = sum_beyond_range(at);
            return false;
        }
    }
    return nothing_after(std::to_string(entries));
}

} // namespace

std::string sum_beyond_range(const EntryAt& at)
{
    return "line " + std::to_string(at.line) + ": entry " + std::to_string(at.entry) + " brings the sum at row " +
           at.row_text + ", column " + at.column_text + " beyond the range of a double";
}

ReadOutcome read_matrix_market_into(std::streambuf& source, std::ostream& messages, MatrixSink& sink,
                               std::string* problem)
{
    Reader reader(source, problem);
    Header h;
    int order = 0;
    long long entries = 0;
    // Header and size are read before the sink begins, so a bad header fails before anything is
    // allocated.
    if (!reader.header(&h) || !reader.size(h, &order, &entries)) {
        return ReadOutcome::not_a_matrix;
    }
    const bool array = h.format == Format::array;
    // Array files fill whole columns and leave the mirrored half to the sink. Coordinate files
    // give single entries and add their own mirrors, so the sink gets Mirror::none.
    if (!sink.begin(order, array ? SinkOrder::columns : SinkOrder::entries,
                    array ? mirror_of(h.symmetry) : Mirror::none, messages)) {
        return ReadOutcome::no_memory;
    }
    // On a failure end() is not called on the sink.
    if (!(array ? reader.array_entries(h, order, sink) : reader.coordinate_entries(h, order, entries, sink))) {
        return ReadOutcome::not_a_matrix;
    }
    sink.end();
    return ReadOutcome::read;
}

ReadOutcome read_matrix_market(std::streambuf& source, std::ostream& messages, int* n, OwnedMatrix* A,
                               std::string* problem)
{
    // Allocation failures go to `messages` in the command line's form. *n and *A change only on
    // success.
    return read_in_memory([&](MatrixSink& M) { return read_matrix_market_into(source, messages, M, problem); },
                          MessageForm::command_line(), n, A);
}
