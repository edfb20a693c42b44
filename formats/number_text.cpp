// The number syntax of formatted extraction, and general notation at a given
// precision, without a stream.
#include "number_text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <system_error>

namespace {

// Whitespace and digits of the classic locale; bytes above 127 are neither.
bool is_space(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

// The characters that extraction of a double takes in, one at a time: it
// keeps taking while the text can still continue a number, and only then
// asks whether what it took is one.
class DoubleSyntax {
public:
    enum Part { rejected, sign, digit, point, exponent_mark, exponent_sign, exponent_digit };

    // The part c plays, or rejected when it cannot continue the number (the
    // state is then unchanged).
    Part accept(char c)
    {
        switch (state_) {
        case at_start:
            if (c == '+' || c == '-') {
                state_ = in_integer;
                return sign;
            }
            [[fallthrough]];
        case in_integer:
            if (c == '.') {
                state_ = in_fraction;
                return point;
            }
            [[fallthrough]];
        case in_fraction:
            if (is_digit(c)) {
                state_ = state_ == at_start ? in_integer : state_;
                has_mantissa_ = true;
                return digit;
            }
            // "e5" and ".e5" stop before the letter.
            if ((c == 'e' || c == 'E') && has_mantissa_) {
                state_ = after_mark;
                return exponent_mark;
            }
            return rejected;
        case after_mark:
            if (c == '+' || c == '-') {
                state_ = in_exponent;
                return exponent_sign;
            }
            [[fallthrough]];
        case in_exponent:
            if (is_digit(c)) {
                state_ = in_exponent;
                has_exponent_ = true;
                return exponent_digit;
            }
            return rejected;
        }
        return rejected;
    }

    // Whether the characters taken make a number: a digit in the mantissa,
    // and one in the exponent when an exponent was begun.
    bool complete() const { return has_mantissa_ && (state_ < after_mark || has_exponent_); }

private:
    enum State { at_start, in_integer, in_fraction, after_mark, in_exponent };
    State state_ = at_start;
    bool has_mantissa_ = false;
    bool has_exponent_ = false;
};

// from_chars over exactly [first, last); anything it leaves over makes the
// text no number.
std::errc parse(const char* first, const char* last, double* result)
{
    const std::from_chars_result r = std::from_chars(first, last, *result, std::chars_format::general);
    if (r.ptr != last) {
        return std::errc::invalid_argument;
    }
    return r.ec;
}

// A number's text, however long, reduced to a bounded one of the same value:
// at most kept_digits significant digits, whether any digit cut off after
// them is nonzero, and the decimal exponent that makes the value
// 0.ddd... x 10^exponent.
class DecimalText {
public:
    void add(DoubleSyntax::Part part, char c)
    {
        switch (part) {
        case DoubleSyntax::sign:
            negative_ = c == '-';
            break;
        case DoubleSyntax::digit:
            // Zeros before the first significant digit only move the point.
            if (digits_.empty() && c == '0') {
                if (in_fraction_) {
                    --point_;
                }
                break;
            }
            if (!in_fraction_) {
                ++point_;
            }
            if (digits_.size() < kept_digits) {
                digits_ += c;
            } else if (c != '0') {
                cut_nonzero_ = true;
            }
            break;
        case DoubleSyntax::point:
            in_fraction_ = true;
            break;
        case DoubleSyntax::exponent_sign:
            negative_exponent_ = c == '-';
            break;
        case DoubleSyntax::exponent_digit:
            exponent_ = std::min(exponent_ * 10 + (c - '0'), exponent_limit);
            break;
        case DoubleSyntax::exponent_mark:
        case DoubleSyntax::rejected:
            break;
        }
    }

    // The value of a complete number, as extraction gives it: strtod's
    // correctly rounded result, a failure when that overflows, and the zero
    // of the number's sign when it underflows. from_chars rounds alike but
    // reports both ends as out of range, so the exponent tells which end.
    bool convert(double* value) const
    {
        if (digits_.empty()) {
            *value = negative_ ? -0.0 : 0.0;
            return true;
        }
        const std::int64_t exponent = point_ + (negative_exponent_ ? -exponent_ : exponent_);
        // Far beyond the range of double at either end the value is settled
        // already; a short exponent keeps the text small.
        const std::int64_t written = std::clamp<std::int64_t>(exponent, -100000, 100000);
        std::string text = negative_ ? "-0." : "0.";
        text += digits_;
        if (cut_nonzero_) {
            text += '1';
        }
        text += 'e';
        text += std::to_string(written);
        double result = 0;
        const std::errc error = parse(text.data(), text.data() + text.size(), &result);
        if (error == std::errc()) {
            *value = result;
            return true;
        }
        if (error != std::errc::result_out_of_range || exponent > 0) {
            return false;
        }
        *value = negative_ ? -0.0 : 0.0;
        return true;
    }

private:
    // A decimal rounds to the same double as its first 768 significant
    // digits followed by one nonzero digit standing for any nonzero rest:
    // no halfway point between two doubles needs more digits than that.
    static constexpr std::size_t kept_digits = 800;
    static constexpr std::int64_t exponent_limit = 1'000'000'000'000'000;

    bool negative_ = false;
    bool in_fraction_ = false;
    bool cut_nonzero_ = false;
    bool negative_exponent_ = false;
    std::string digits_;
    std::int64_t point_ = 0;
    std::int64_t exponent_ = 0;
};

// The value of [first, last), a complete number that lies whole in the block.
bool convert_in_place(const char* first, const char* last, double* value)
{
    // from_chars takes no plus sign.
    double result = 0;
    const std::errc error = parse(*first == '+' ? first + 1 : first, last, &result);
    if (error == std::errc()) {
        *value = result;
        return true;
    }
    if (error != std::errc::result_out_of_range) {
        return false;
    }
    DecimalText text;
    DoubleSyntax syntax;
    for (const char* p = first; p != last; ++p) {
        text.add(syntax.accept(*p), *p);
    }
    return text.convert(value);
}

} // namespace

TextBlock::TextBlock(std::size_t size) : owned_(new (std::nothrow) char[size])
{
    begin_ = owned_ ? owned_.get() : spare_;
    end_ = begin_ + (owned_ ? size : sizeof spare_);
}

NumberScanner::NumberScanner(std::streambuf& source, std::size_t block, bool count_lines)
    : source_(source), block_(std::max<std::size_t>(block, 1)), next_(block_.begin()), end_(block_.begin()),
      count_lines_(count_lines)
{
}

std::uint64_t NumberScanner::line() const
{
    return 1 + lines_before_ + static_cast<std::uint64_t>(std::count(static_cast<const char*>(block_.begin()), next_, '\n'));
}

bool NumberScanner::at_end()
{
    return !skip_whitespace();
}

std::uint64_t NumberScanner::consumed() const
{
    return consumed_before_ + static_cast<std::uint64_t>(next_ - block_.begin());
}

// The next block, once the current one is used up; false when the source has
// no more.
bool NumberScanner::fill()
{
    consumed_before_ += static_cast<std::uint64_t>(end_ - block_.begin());
    if (count_lines_) {
        lines_before_ += static_cast<std::uint64_t>(std::count(static_cast<const char*>(block_.begin()), end_, '\n'));
    }
    next_ = end_ = block_.begin();
    if (source_ended_) {
        return false;
    }
    const std::streamsize wanted = block_.end() - block_.begin();
    const std::streamsize got = source_.sgetn(block_.begin(), wanted);
    // sgetn comes back short only at the end of the source.
    source_ended_ = got < wanted;
    end_ = block_.begin() + std::max<std::streamsize>(got, 0);
    return end_ != next_;
}

int NumberScanner::peek()
{
    if (next_ == end_ && !fill()) {
        return EOF;
    }
    return static_cast<unsigned char>(*next_);
}

bool NumberScanner::skip_whitespace()
{
    for (;;) {
        while (next_ != end_ && is_space(static_cast<unsigned char>(*next_))) {
            ++next_;
        }
        if (next_ != end_) {
            return true;
        }
        if (!fill()) {
            return false;
        }
    }
}

bool NumberScanner::at_token_end()
{
    const int c = peek();
    return c == EOF || is_space(c);
}

bool NumberScanner::read_int(int* value)
{
    if (!skip_whitespace()) {
        return false;
    }
    bool negative = false;
    if (*next_ == '+' || *next_ == '-') {
        negative = *next_ == '-';
        ++next_;
    }
    // Extraction goes on through every digit even once the value is out of
    // range; the magnitude stops growing just past the range.
    const long long beyond = -static_cast<long long>(std::numeric_limits<int>::min()) + 1;
    long long magnitude = 0;
    bool has_digit = false;
    for (int c; (c = peek()) != EOF && is_digit(c); ++next_) {
        has_digit = true;
        magnitude = std::min(magnitude * 10 + (c - '0'), beyond);
    }
    const long long signed_value = negative ? -magnitude : magnitude;
    if (!has_digit || signed_value < std::numeric_limits<int>::min() ||
        signed_value > std::numeric_limits<int>::max()) {
        return false;
    }
    *value = static_cast<int>(signed_value);
    return true;
}

bool NumberScanner::read_double(double* value)
{
    if (!skip_whitespace()) {
        return false;
    }
    DoubleSyntax syntax;
    const char* last = next_;
    while (last != end_ && syntax.accept(*last) != DoubleSyntax::rejected) {
        ++last;
    }
    if (last == end_ && !source_ended_) {
        // The number may go on in the next block.
        return read_double_across_blocks(value);
    }
    const char* first = next_;
    next_ = last;
    return syntax.complete() && convert_in_place(first, last, value);
}

// The slow way, for the number at the end of a block: character by
// character through as many blocks as it takes, in bounded memory.
bool NumberScanner::read_double_across_blocks(double* value)
{
    DoubleSyntax syntax;
    DecimalText text;
    for (int c; (c = peek()) != EOF; ++next_) {
        const DoubleSyntax::Part part = syntax.accept(static_cast<char>(c));
        if (part == DoubleSyntax::rejected) {
            break;
        }
        text.add(part, static_cast<char>(c));
    }
    return syntax.complete() && text.convert(value);
}

bool number_from_text(const char* first, const char* last, double* value)
{
    DoubleSyntax syntax;
    for (const char* p = first; p != last; ++p) {
        if (syntax.accept(*p) == DoubleSyntax::rejected) {
            return false;
        }
    }
    return syntax.complete() && convert_in_place(first, last, value);
}

char* format_number(char* out, double value, int digits)
{
    // to_chars with a precision is printf's conversion, which is what `<<`
    // uses, and spells infinities and not-a-number the same way.
    return std::to_chars(out, out + max_number_text, value, std::chars_format::general, digits).ptr;
}

NumberWriter::NumberWriter(std::streambuf& sink, std::size_t block)
    : sink_(sink), block_(std::max(block, max_number_text)), next_(block_.begin())
{
}

NumberWriter::~NumberWriter()
{
    flush();
}

void NumberWriter::number(double value)
{
    make_room(max_number_text);
    next_ = format_number(next_, value, digits_);
}

void NumberWriter::integer(long long value)
{
    make_room(max_number_text);
    next_ = std::to_chars(next_, next_ + max_number_text, value).ptr;
}

void NumberWriter::put(const char* text, std::size_t size)
{
    make_room(size);
    if (size > static_cast<std::size_t>(block_.end() - next_)) {
        hand_over(text, size);
        return;
    }
    std::memcpy(next_, text, size);
    next_ += size;
}

void NumberWriter::make_room(std::size_t size)
{
    if (static_cast<std::size_t>(block_.end() - next_) < size) {
        flush();
    }
}

void NumberWriter::flush()
{
    hand_over(block_.begin(), static_cast<std::size_t>(next_ - block_.begin()));
    next_ = block_.begin();
}

bool NumberWriter::finish()
{
    flush();
    return complete_;
}

void NumberWriter::hand_over(const char* text, std::size_t size)
{
    const std::streamsize count = static_cast<std::streamsize>(size);
    if (count != 0 && sink_.sputn(text, count) != count) {
        complete_ = false;
    }
}

bool decimal_digits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool whole_number(const std::string& text, long long largest, long long* value)
{
    if (!decimal_digits(text)) {
        return false;
    }
    long long number = 0;
    for (const char c : text) {
        const int digit = c - '0';
        // 10 number + digit <= largest, tested without overflow.
        if (number > largest / 10 || 10 * number > largest - digit) {
            return false;
        }
        number = 10 * number + digit;
    }
    *value = number;
    return true;
}

std::string significant_digits(const std::string& digits)
{
    const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size() - 1);
    return digits.substr(first);
}
