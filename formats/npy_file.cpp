// read_npy: a .npy file's header, then its data straight into A.
#include "npy_file.h"
#include "arrays.h"
#include "number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// Text from the header as a message shows it: printable ASCII as it is,
// every other byte as \xNN, so that the message stays one line.
std::string printable(const std::string& text)
{
    // Each byte outside printable ASCII becomes four characters, a backslash, x and two lowercase
    // hex digits, so a tab (byte 9) shows as \x09 and the message never breaks its line.
    std::string out;
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f) {
            out += c;
        } else {
            const char digits[] = "0123456789abcdef";
            out += "\\x";
            // u >> 4 picks the high hex digit and u & 15 the low one: byte 0xe9 gives 'e' then
            // '9'.
            out += digits[u >> 4];
            out += digits[u & 15];
        }
    }
    return out;
}

// The three things the header tells, each with whether it was there.
struct Header {
    std::string descr;
    bool fortran_order = false;
    std::vector<std::string> shape; // each dimension's digits as written
    // Each has_ flag is set as soon as its key is met, before its value is checked; a bad value
    // fails the parse anyway, so the flags only matter on success, where parse refuses a header
    // that lacks any of the three.
    bool has_descr = false;
    bool has_fortran_order = false;
    bool has_shape = false;
};

using Item = NpyItem;

// The header's dict literal, as numpy writes it: string keys, and for values
// a string, True or False, or a tuple of whole numbers.
class DictParser {
public:
    // Only pointers into text are kept, so text must outlive the parser; p_ walks forward and
    // never passes end_.
    explicit DictParser(const std::string& text) : p_(text.data()), end_(text.data() + text.size()) {}

    // The header, or false with *problem set.
    bool parse(Header* h, std::string* problem)
    {
        const char* const not_a_dict = "header: expected a dict of 'descr', 'fortran_order' and 'shape'";
        skip_space();
        if (!take('{')) {
            return fail(problem, not_a_dict);
        }
        skip_space();
        // Accepts an empty dict and a trailing comma before the closing brace: after a comma the
        // loop's own take('}') ends it.
        while (!take('}')) {
            std::string key;
            if (!string(&key) || !(skip_space(), take(':'))) {
                return fail(problem, not_a_dict);
            }
            skip_space();
            if (!item(key, h, problem)) {
                return false;
            }
            skip_space();
            // Without a comma the dict must close right here, and break skips the loop's
            // take('}'), which has already been done.
            if (!take(',')) {
                skip_space();
                if (!take('}')) {
                    return fail(problem, not_a_dict);
                }
                break;
            }
            skip_space();
        }
        skip_space();
        // Only whitespace may follow the brace; skip_space has already taken any padding spaces
        // and the final line end.
        if (p_ != end_) {
            return fail(problem, "header: something follows the dict");
        }
        // Checked in this order, so a header that lacks both 'descr' and 'shape' names 'descr'.
        for (const auto& [present, key] : {std::pair{h->has_descr, "descr"}, std::pair{h->has_fortran_order, "fortran_order"},
                                           std::pair{h->has_shape, "shape"}}) {
            if (!present) {
                return fail(problem, std::string("header field '") + key + "' is missing");
            }
        }
        return true;
    }

private:
    static bool fail(std::string* problem, const std::string& what)
    {
        *problem = what;
        return false;
    }
    void skip_space()
    {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) {
            ++p_;
        }
    }
    bool take(char c)
    {
        if (p_ != end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }
    // Compares only when at least size bytes remain, so it never reads past end_. A prefix match
    // such as "Truex" takes "True" and leaves 'x', and parse then fails for want of a comma or
    // brace.
    bool take(const char* word)
    {
        const std::size_t size = std::strlen(word);
        if (static_cast<std::size_t>(end_ - p_) >= size && std::memcmp(p_, word, size) == 0) {
            p_ += size;
            return true;
        }
        return false;
    }
    // A string opened by ' or " must close with the same quote. A backslash before the closing
    // quote fails it, as does text that ends first, so no escapes are taken.
    bool string(std::string* text)
    {
        if (p_ == end_ || (*p_ != '\'' && *p_ != '"')) {
            return false;
        }
        const char quote = *p_++;
        const char* const start = p_;
        while (p_ != end_ && *p_ != quote && *p_ != '\\') {
            ++p_;
        }
        if (p_ == end_ || *p_ != quote) {
            return false;
        }
        text->assign(start, p_);
        ++p_;
        return true;
    }
    // A run of decimal digits, kept as text, so that a message quotes any
    // number whole.
    bool digit_run(std::string* digits)
    {
        const char* const start = p_;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
            ++p_;
        }
        digits->assign(start, p_);
        return p_ != start;
    }
    // Accepts (), (3,), (3, 3) and (3, 3,). Elements are bare digit runs with no sign, so (-1, 3)
    // fails. An empty tuple is accepted here and refused later by order_of.
    bool tuple(std::vector<std::string>* values)
    {
        if (!take('(')) {
            return false;
        }
        skip_space();
        while (!take(')')) {
            std::string digits;
            if (!digit_run(&digits)) {
                return false;
            }
            values->push_back(digits);
            skip_space();
            if (!take(',')) {
                skip_space();
                return take(')');
            }
            skip_space();
        }
        return true;
    }
    bool item(const std::string& key, Header* h, std::string* problem)
    {
        const std::string field = "header field '" + printable(key) + "'";
        if (key == "descr") {
            h->has_descr = true;
            // A '[' opens a list of fields rather than one type, and gets its own message instead
            // of the generic one for a non-string.
            if (p_ != end_ && *p_ == '[') {
                return fail(problem, field + ": a structured type, not one number to an entry");
            }
            return string(&h->descr) || fail(problem, field + ": expected a type such as '<f8'");
        }
        if (key == "fortran_order") {
            h->has_fortran_order = true;
            if (take("True")) {
                h->fortran_order = true;
                return true;
            }
            return take("False") || fail(problem, field + ": expected True or False");
        }
        if (key == "shape") {
            h->has_shape = true;
            return tuple(&h->shape) || fail(problem, field + ": expected a tuple of whole numbers, such as (3, 3)");
        }
        return fail(problem, field + ": not one of 'descr', 'fortran_order' and 'shape'");
    }

    const char* p_;
    const char* end_;
};

// The type named by descr, or false with *problem set.
bool item_of(const std::string& descr, Item* item, std::string* problem)
{
    const std::string field = "header field 'descr': '" + printable(descr) + "'";
    // Only '<' or '>' count as a given byte order, and the table below matches only then. So
    // "|f8", "=f8" or a bare "f8" is refused, even though "|" and "=" are stripped for the complex
    // check.
    const bool order_given = !descr.empty() && (descr[0] == '<' || descr[0] == '>');
    const std::string type = order_given || (!descr.empty() && (descr[0] == '|' || descr[0] == '=')) ? descr.substr(1)
                                                                                                : descr;
    // "<c16" leaves type "c16" and is refused as complex before the table is searched.
    if (type.size() >= 2 && type[0] == 'c') {
        *problem = field + " is complex: korvane solves real matrices";
        return false;
    }
    static const struct {
        const char* type;
        Item::Kind kind;
        int size;
    } known[] = {{"f8", Item::float_number, 8}, {"f4", Item::float_number, 4},
                 {"i8", Item::signed_integer, 8}, {"i4", Item::signed_integer, 4}};
    for (const auto& k : known) {
        if (order_given && type == k.type) {
            item->kind = k.kind;
            item->size = k.size;
            item->big_endian = descr[0] == '>';
            return true;
        }
    }
    *problem = field + " is not float64, float32, int64 or int32 ('<f8', '<f4', '<i8', '<i4', or '>' first for "
                       "big-endian)";
    return false;
}

// The value whose bytes are those of `bits`, as a double.
template <typename Value, typename Bits>
double value_of(Bits bits)
{
    static_assert(sizeof(Value) == sizeof(Bits), "one value in its own bits");
    Value v;
    std::memcpy(&v, &bits, sizeof v);
    return static_cast<double>(v);
}

} // namespace

// Byte k of the value lands at shift 8k when little-endian, or 8(size-1-k) when big-endian. A
// big-endian int32 stored as 00 00 01 02 gives bits 0x102, which is 258.
double npy_value(const unsigned char* bytes, const NpyItem& item)
{
    std::uint64_t bits = 0;
    for (int k = 0; k < item.size; ++k) {
        const int shift = 8 * (item.big_endian ? item.size - 1 - k : k);
        bits |= static_cast<std::uint64_t>(bytes[k]) << shift;
    }
    const bool floating = item.kind == Item::float_number;
    if (item.size == 8)
        return floating ? value_of<double>(bits) : value_of<std::int64_t>(bits);
    // item_of sets only sizes 8 and 4, so any other size is read here as four bytes held in the
    // low 32 bits.
    const std::uint32_t low = static_cast<std::uint32_t>(bits);
    return floating ? value_of<float>(low) : value_of<std::int32_t>(low);
}

namespace {

// Whether the source gave exactly size bytes.
bool read_bytes(std::streambuf& source, unsigned char* into, std::size_t size)
{
    // sgetn comes back short only where the source ends, so a short count means a truncated file.
    return source.sgetn(reinterpret_cast<char*>(into), static_cast<std::streamsize>(size)) ==
           static_cast<std::streamsize>(size);
}

bool read_header(std::streambuf& source, Header* h, std::uint64_t* data_offset, std::string* problem)
{
    unsigned char start[12]; // magic, version, and a length of up to 4 bytes
    // Magic and version are read together, eight bytes in all. A file shorter than that fails with
    // the same message as a wrong magic.
    if (!read_bytes(source, start, 8) || std::memcmp(start, "\x93NUMPY", 6) != 0) {
        *problem = "not a .npy file: it does not begin with the bytes \\x93NUMPY";
        return false;
    }
    const int major = start[6];
    const int minor = start[7];
    if (minor != 0 || major < 1 || major > 3) {
        *problem = "version " + std::to_string(major) + "." + std::to_string(minor) + ": expected 1.0, 2.0 or 3.0";
        return false;
    }
    const int length_bytes = major == 1 ? 2 : 4;
    if (!read_bytes(source, start + 8, static_cast<std::size_t>(length_bytes))) {
        *problem = "the file ends in the header length";
        return false;
    }
    std::uint64_t length = 0;
    // The length is little-endian, so the loop runs from the last byte down: bytes 0x76 0x00 give
    // 0x00 << 8 | 0x76, which is 118.
    for (int k = length_bytes - 1; k >= 0; --k) {
        length = length << 8 | start[8 + k];
    }
    // numpy itself refuses headers beyond 10000 bytes unless told otherwise.
    const std::uint64_t longest = 1 << 20;
    // Bounds the string allocated just below, whatever length the file claims.
    if (length > longest) {
        *problem = "header length " + std::to_string(length) + ": longer than any header of a matrix, " +
                   std::to_string(longest) + " bytes at most";
        return false;
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    if (!read_bytes(source, reinterpret_cast<unsigned char*>(text.data()), text.size())) {
        *problem = "the file ends in the header, which should be " + std::to_string(length) + " bytes";
        return false;
    }
    *data_offset = 8 + static_cast<std::uint64_t>(length_bytes) + length;
    return DictParser(text).parse(h, problem);
}

// The order the shape declares, or false with *problem set.
bool order_of(const std::vector<std::string>& shape, int* n, std::string* problem)
{
    std::string text = "(";
    for (std::size_t k = 0; k < shape.size(); ++k) {
        text += (k == 0 ? "" : ", ") + shape[k];
    }
    // A single dimension gets a trailing comma, as Python writes a one-element tuple, so the
    // message quotes "(5,)".
    text += shape.size() == 1 ? ",)" : ")";
    const std::string field = "header field 'shape': " + text;
    if (shape.size() != 2) {
        *problem = field + " is not a matrix: expected 2 dimensions";
        return false;
    }
    // Leading zeros are stripped, so "03" and "3" compare equal, and "000" becomes "0" and is
    // caught as empty.
    const std::string order = significant_digits(shape[0]);
    if (order != significant_digits(shape[1])) {
        *problem = field + " is not square";
        return false;
    }
    if (order == "0") {
        *problem = field + " is empty: there is nothing to solve";
        return false;
    }
    long long order_value = 0;
    // The digits were already checked by the parser, so whole_number can fail here only on size,
    // which is why its failure is reported as beyond the largest order.
    if (!whole_number(order, std::numeric_limits<int>::max(), &order_value)) {
        *problem = field + ": the order is beyond the largest, " + std::to_string(std::numeric_limits<int>::max());
        return false;
    }
    *n = static_cast<int>(order_value);
    return true;
}

// The data into the sink's lines as stored, rows or for Fortran order
// columns, a bounded block at a time so that a short file touches no more
// of them than it holds.
bool read_data(std::streambuf& source, int n, const Item& item, MatrixSink& sink, std::string* problem)
{
    const long long total = static_cast<long long>(n) * n;
    // The block holds 64 KiB of data: 8192 values of 8 bytes, or 16384 of 4 bytes. So a long line
    // is read in pieces, and a short file touches no line past its data.
    const std::size_t per_block = std::max<std::size_t>(1, (std::size_t{1} << 16) / static_cast<std::size_t>(item.size));
    std::vector<unsigned char> block(per_block * static_cast<std::size_t>(item.size));
    for (int r = 0; r < n; ++r) {
        double* const line = sink.line(r);
        for (int k = 0; k < n;) {
            const int count = static_cast<int>(std::min<long long>(per_block, n - k));
            const std::size_t bytes = static_cast<std::size_t>(count) * static_cast<std::size_t>(item.size);
            const std::streamsize got = source.sgetn(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(bytes));
            // Only complete values count; trailing bytes that do not fill a value are treated as
            // the data ending there.
            const long long whole = std::max<std::streamsize>(got, 0) / item.size;
            for (long long c = 0; c < whole; ++c) {
                const double value = npy_value(block.data() + c * item.size, item);
                if (!std::isfinite(value)) {
                    *problem = npy_not_finite(static_cast<long long>(r) * n + k + c, n, item.fortran_order, value);
                    return false;
                }
                line[k + c] = value;
            }
            // A short read ends the data. The message counts the complete values read so far,
            // including any taken from this block.
            if (whole < count) {
                *problem = npy_data_ends(static_cast<long long>(r) * n + k + whole, total);
                return false;
            }
            k += count;
        }
    }
    // sgetc looks at the next byte without taking it. After exactly n × n values, any further byte
    // is refused.
    if (source.sgetc() != std::streambuf::traits_type::eof()) {
        *problem = npy_more_data(total);
        return false;
    }
    return true;
}

} // namespace

std::string npy_not_finite(long long stored, int n, bool fortran_order, double value)
{
    const long long line = stored / n;
    const long long k = stored % n;
    const long long row = fortran_order ? k : line;
    const long long column = fortran_order ? line : k;
    return "entry [" + std::to_string(row) + ", " + std::to_string(column) + "] is " +
           (std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf") + ": korvane solves matrices of finite numbers";
}

std::string npy_data_ends(long long entries, long long total)
{
    return "the data ends after " + std::to_string(entries) + " of the " + std::to_string(total) +
           " entries that header field 'shape' declares";
}

std::string npy_more_data(long long total)
{
    return "more data than the " + std::to_string(total) + " entries that header field 'shape' declares";
}

bool read_npy_header(std::streambuf& source, NpyLayout* layout, std::string* problem)
{
    Header h;
    // The result is built in found and copied out only when all three checks pass, so *layout is
    // unchanged on failure. fortran_order is added afterwards because item_of fills only the type.
    NpyLayout found;
    if (!read_header(source, &h, &found.data_offset, problem) || !item_of(h.descr, &found.item, problem) ||
        !order_of(h.shape, &found.n, problem)) {
        return false;
    }
    found.item.fortran_order = h.fortran_order;
    *layout = found;
    return true;
}

ReadOutcome read_npy_into(std::streambuf& source, std::ostream& messages, MatrixSink& sink, std::string* problem)
{
    NpyLayout layout;
    // Header faults are found before begin, so a bad header allocates nothing. A failed begin has
    // already told its message on `messages`.
    if (!read_npy_header(source, &layout, problem)) {
        return ReadOutcome::not_a_matrix;
    }
    const SinkOrder order = layout.item.fortran_order ? SinkOrder::columns : SinkOrder::rows;
    if (!sink.begin(layout.n, order, Mirror::none, messages)) {
        return ReadOutcome::no_memory;
    }
    if (!read_data(source, layout.n, layout.item, sink, problem)) {
        return ReadOutcome::not_a_matrix;
    }
    sink.end();
    return ReadOutcome::read;
}

ReadOutcome read_npy(std::streambuf& source, std::ostream& messages, int* n, OwnedMatrix* A, std::string* problem)
{
    // The reader is handed over as a callable over any sink, with the command line's form as the
    // message form; *n and *A are set from the sink by read_in_memory.
    return read_in_memory([&](MatrixSink& M) { return read_npy_into(source, messages, M, problem); },
                          MessageForm::command_line(), n, A);
}
