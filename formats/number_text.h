// Numbers as the two files hold them, read and written a large block at a
// time instead of through a stream's locale machinery for every number.
//
// Reading follows formatted extraction (`>>`) in the classic locale exactly:
// the same characters are consumed, the same tokens are rejected and the same
// values result. Writing follows `<<` in general notation, at precision 15
// unless another digit count is asked for.
#ifndef KORVANE_NUMBER_TEXT_H
#define KORVANE_NUMBER_TEXT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <streambuf>
#include <string>

// Memory for text in transit: a block of the size asked for when it can be
// had, otherwise a small one of its own, which is slower but gives the same
// text. The program never ends on an allocation it could do without.
class TextBlock {
public:
    explicit TextBlock(std::size_t size);
    TextBlock(const TextBlock&) = delete;
    TextBlock& operator=(const TextBlock&) = delete;
    char* begin() const { return begin_; }
    char* end() const { return end_; }

private:
    std::unique_ptr<char[]> owned_;
    char spare_[512];
    char* begin_;
    char* end_;
};

// Reads whitespace-separated numbers from a stream buffer. Each read skips
// leading whitespace, then consumes exactly the characters that `>>` on a
// stream in the classic locale would consume; it succeeds where `>>` would
// and stores the same value. A failed read leaves *value as it was.
class NumberScanner {
public:
    static constexpr std::size_t default_block = std::size_t{1} << 20;

    // With count_lines, line() tells on which line the scanner stands.
    explicit NumberScanner(std::streambuf& source, std::size_t block = default_block, bool count_lines = false);

    // An optional sign and decimal digits, in the range of int; reading stops
    // at the first character that is not a digit, so 3.0 gives 3.
    bool read_int(int* value);

    // [sign] digits [. digits] [(e|E) [sign] digits], with a digit on at
    // least one side of the point. An exponent letter counts only after a
    // digit and an exponent sign only right after the letter; what has been
    // taken in is consumed even when it does not make a number ("1e+" fails
    // and consumes all three characters). A value beyond the range of double
    // fails; one below it reads as a zero of its sign.
    bool read_double(double* value);

    // Whether whitespace or the end of the source comes next: whether the
    // number just read stood alone, as in "3 ", and was not the start of a
    // longer token such as "3.0" or "3x".
    bool at_token_end();

    // Characters consumed so far, whitespace included.
    std::uint64_t consumed() const;

    // Skips whitespace; whether the source has ended.
    bool at_end();

    // The line, from 1, of the next character (with count_lines only).
    std::uint64_t line() const;

private:
    bool fill();
    int peek();
    bool skip_whitespace();
    bool read_double_across_blocks(double* value);

    std::streambuf& source_;
    TextBlock block_;
    const char* next_;
    const char* end_;
    bool source_ended_ = false;
    std::uint64_t consumed_before_ = 0;
    bool count_lines_;
    std::uint64_t lines_before_ = 0; // line ends in the blocks used up
};

// Whether the whole of [first, last) is one number as read_double reads it,
// its value then in *value (otherwise unchanged): for the formats whose
// numbers stand between separators of their own.
bool number_from_text(const char* first, const char* last, double* value);

// Whether text is one or more decimal digits and nothing else: a whole
// number as the formats' sizes and indices and the options' counts are
// written, without sign or space.
bool decimal_digits(const std::string& text);

// The value of a whole number written as decimal digits alone, however many,
// into *value when it is at most `largest` (0 or more); false, *value
// unchanged, when text is not decimal_digits or the number is beyond
// `largest`. The digits are read without wrapping.
bool whole_number(const std::string& text, long long largest, long long* value);

// A whole number's decimal digits without their leading zeros ("0" for
// zero): two such numbers are equal exactly when these are, and a message
// can quote them whole, however many digits they have. digits must be
// nonempty and hold decimal digits alone.
std::string significant_digits(const std::string& digits);

// Significant digits a number may be written with: 17 give back every double
// exactly when read.
constexpr int min_digits = 1;
constexpr int max_digits = 17;
constexpr int results_digits = 15;

// Room format_number needs: a sign, 17 digits, the point and an exponent of
// up to three digits, with margin.
constexpr std::size_t max_number_text = 32;

// Writes value as `<<` at precision digits (min_digits..max_digits) in
// general notation writes it (as printf's %.15g does at 15:
// "0.333333333333333", "1e-05", "-0", "inf", "-nan") into out, which has room
// for max_number_text characters; returns the end.
char* format_number(char* out, double value, int digits = results_digits);

// Text and numbers for a stream buffer, handed over a large block at a time;
// what is left goes at finish, or when the writer does.
class NumberWriter {
public:
    explicit NumberWriter(std::streambuf& sink, std::size_t block = std::size_t{1} << 20);
    ~NumberWriter();
    NumberWriter(const NumberWriter&) = delete;
    NumberWriter& operator=(const NumberWriter&) = delete;

    template <std::size_t N>
    void text(const char (&literal)[N])
    {
        put(literal, N - 1);
    }
    void text(const std::string& s) { put(s.data(), s.size()); }
    void number(double value);
    void integer(long long value);
    // For the numbers that follow; results_digits until then.
    void set_digits(int digits) { digits_ = digits; }

    // Hands over what is left; whether the stream buffer took everything it
    // was given.
    bool finish();

private:
    void put(const char* text, std::size_t size);
    void make_room(std::size_t size);
    void flush();
    void hand_over(const char* text, std::size_t size);

    std::streambuf& sink_;
    TextBlock block_;
    char* next_;
    int digits_ = results_digits;
    bool complete_ = true;
};

#endif
