// The number scanner and formatter against the stream operations they stand
// in for: formatted extraction and `<<` at precision 15, both in the classic
// locale. The stream on this machine is the judge of every case; the tables
// also write down what it does with the forms worth knowing.
#include "number_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <limits>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Block sizes that put block ends inside nearly every number, and one that,
// like the files' own, holds every text of these tables whole (smaller than
// the files' block, which the sanitizer build would allocate and clear for
// every one of the many short texts).
const std::size_t blocks[] = {1, 2, 3, 7, std::size_t{1} << 16};

std::uint64_t bits_of(double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double from_bits(std::uint64_t bits)
{
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// One read: whether it succeeded, the value's bits when it did, and how many
// characters it consumed.
struct Reading {
    bool ok = false;
    std::uint64_t bits = 0;
    std::uint64_t stop = 0;

    bool operator==(const Reading& other) const
    {
        return ok == other.ok && (!ok || bits == other.bits) && stop == other.stop;
    }
};

std::ostream& operator<<(std::ostream& out, const Reading& r)
{
    out << (r.ok ? "read" : "failed") << ", stopped at " << r.stop;
    if (r.ok) {
        char hex[32];
        std::snprintf(hex, sizeof hex, "%016" PRIx64, r.bits);
        out << ", bits " << hex;
    }
    return out;
}

template <typename T>
std::uint64_t bits_of_value(T value)
{
    if constexpr (std::is_same_v<T, double>) {
        return bits_of(value);
    } else {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
    }
}

// The first number of text as `>>` reads it.
template <typename T>
Reading stream_reads(const std::string& text)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    T value{};
    Reading r;
    r.ok = static_cast<bool>(in >> value);
    r.bits = bits_of_value(value);
    in.clear();
    r.stop = static_cast<std::uint64_t>(static_cast<std::streamoff>(in.tellg()));
    return r;
}

// The first number of text as the scanner reads it, a block of the given
// size at a time.
template <typename T>
Reading scanner_reads(const std::string& text, std::size_t block)
{
    std::stringbuf source(text);
    NumberScanner scanner(source, block);
    T value{};
    Reading r;
    if constexpr (std::is_same_v<T, double>) {
        r.ok = scanner.read_double(&value);
    } else {
        r.ok = scanner.read_int(&value);
    }
    r.bits = bits_of_value(value);
    r.stop = scanner.consumed();
    return r;
}

template <typename T>
void expect_reads_as_stream(const std::string& text)
{
    const Reading expected = stream_reads<T>(text);
    for (std::size_t block : blocks) {
        EXPECT_EQ(scanner_reads<T>(text, block), expected)
            << testing::PrintToString(text) << " with blocks of " << block;
    }
}

// A text with what the stream does with it, written down.
struct TokenCase {
    const char* text;
    bool ok;
    int stop;
};

template <typename T, std::size_t N>
void expect_cases_read_as_stream(const TokenCase (&cases)[N])
{
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const Reading stream = stream_reads<T>(c.text);
        EXPECT_EQ(stream.ok, c.ok);
        EXPECT_EQ(stream.stop, static_cast<std::uint64_t>(c.stop));
        expect_reads_as_stream<T>(c.text);
    }
}

TEST(NumberScannerTest, ReadsDoublesAsTheStreamDoes)
{
    const TokenCase cases[] = {
        {"1.5e-3", true, 6},
        {"+2", true, 2},
        {".25", true, 3},
        {"-.5", true, 3},
        {"7.", true, 2},
        {"1.e3", true, 4},
        {"1E5", true, 3},
        {"1e0005", true, 6},
        {"00012", true, 5},
        {"-0", true, 2},
        {"-000.000e-0", true, 11},
        {" \t\n\v\f\r7", true, 7},
        // The number ends where the text can no longer continue it.
        {"3.0", true, 3},
        {"1,5", true, 1},
        {"1.5.5", true, 3},
        {"1e5.5", true, 3},
        {"1e+5x", true, 4},
        {"0x1p3", true, 1},
        {"1-2", true, 1},
        // What was taken in stays consumed though it makes no number.
        {"1e", false, 2},
        {"1e+", false, 3},
        {"1e-x", false, 3},
        {"1ee5", false, 2},
        {"1e+-5", false, 3},
        {".", false, 1},
        {"..", false, 1},
        {"-", false, 1},
        {"+-1", false, 1},
        {"--1", false, 1},
        // An exponent letter counts only after a digit.
        {"e5", false, 0},
        {".e5", false, 1},
        {"+.e5", false, 2},
        // No words.
        {"inf", false, 0},
        {"-inf", false, 1},
        {"nan", false, 0},
        {"infinity", false, 0},
        // Nothing but whitespace, or nothing.
        {"", false, 0},
        {" \n ", false, 3},
        // Beyond the largest double fails, at any length of exponent; the
        // largest double's halfway point to the next power of two is where
        // rounding stops reaching it.
        {"1e400", false, 5},
        {"-1e400", false, 6},
        {"1e99999999999999999999", false, 22},
        {"1.7976931348623157e308", true, 22},
        {"1.7976931348623158e308", true, 22},
        {"1.7976931348623159e308", false, 22},
        // Below the smallest subnormal is a zero of its sign; the halfway
        // point to the smallest subnormal rounds to even, to zero.
        {"1e-400", true, 6},
        {"-1e-400", true, 7},
        {"1e-99999999999999999999", true, 23},
        {"2.4703282292062327e-324", true, 23},
        {"2.4703282292062328e-324", true, 23},
        {"4.9406564584124654e-324", true, 23},
        {"1e-310", true, 6},
        {"0e99999", true, 7},
        {"-0e-99999", true, 9},
    };
    expect_cases_read_as_stream<double>(cases);
}

TEST(NumberScannerTest, ReadsIntsAsTheStreamDoes)
{
    const TokenCase cases[] = {
        {"3", true, 1},
        {"+3", true, 2},
        {"-0", true, 2},
        {"007", true, 3},
        {"\r\n 12", true, 5},
        {"3.0", true, 1},
        {"5e2", true, 1},
        {"0x10", true, 1},
        {"2147483647", true, 10},
        {"-2147483648", true, 11},
        // Out of range fails, after every digit.
        {"2147483648", false, 10},
        {"-2147483649", false, 11},
        {"99999999999999999999999 1", false, 23},
        {"+", false, 1},
        {"-x", false, 1},
        {".5", false, 0},
        {"two", false, 0},
        {"\xEF\xBB\xBF" "2", false, 0},
        {"", false, 0},
    };
    expect_cases_read_as_stream<int>(cases);
}

// Whether an int stood alone: what follows it is whitespace or nothing, also
// when that lies in the next block.
TEST(NumberScannerTest, TellsWhetherTheIntStoodAlone)
{
    struct Case {
        const char* text;
        bool alone;
    };
    const Case cases[] = {
        {"30", true},     {"30 1", true},   {"30\t", true}, {"30\r\n", true}, {"30\v", true},
        {"30.0", false},  {"30.5", false},  {"30e1", false}, {"30x", false},   {"30,", false},
        {"30-1", false},  {"30\xA0", false},
    };
    for (const Case& c : cases) {
        for (std::size_t block : blocks) {
            SCOPED_TRACE(testing::PrintToString(c.text) + " with blocks of " + std::to_string(block));
            std::stringbuf source(c.text);
            NumberScanner scanner(source, block);
            int value = 0;
            ASSERT_TRUE(scanner.read_int(&value));
            EXPECT_EQ(value, 30);
            EXPECT_EQ(scanner.at_token_end(), c.alone);
            EXPECT_EQ(scanner.consumed(), 2u) << "looking ahead consumes nothing";
        }
    }
}

// Random text for the scanners: numbers as programs print them, with the
// forms a hand adds, and jumbles of the characters that can start, continue
// or stop a number.
class TokenMaker {
public:
    explicit TokenMaker(std::uint64_t seed) : random_(seed) {}

    std::string number()
    {
        std::string text = pick(4) == 0 ? (pick(2) ? "+" : "-") : "";
        char printed[64];
        switch (pick(5)) {
        case 0: // any double, as many digits as tell it apart or fewer
            std::snprintf(printed, sizeof printed, "%.*g", 1 + pick(17), any_double());
            text += printed;
            break;
        case 1: // the neighbourhood of the ends of the range
            std::snprintf(printed, sizeof printed, "%.*e", pick(20), any_double() * 1e-300);
            text += printed;
            break;
        case 2: // long digit strings, where rounding is hardest
            text += digits(1 + pick(40));
            if (pick(2)) {
                text += '.' + digits(pick(40));
            }
            text += 'e' + std::to_string(static_cast<int>(pick(700)) - 350);
            break;
        case 3: // near the underflow and overflow edges
            text += "2.4703282292062327" + digits(pick(30)) + "e-324";
            break;
        default: // hand-written forms
            text += digits(pick(4)) + (pick(2) ? "." : "") + digits(pick(4));
            if (pick(2)) {
                text += (pick(2) ? "e" : "E") + std::string(pick(3) == 0 ? "+" : pick(2) ? "-" : "") +
                        digits(pick(4));
            }
            break;
        }
        return text;
    }

    std::string jumble() { return drawn("0123456789012345.e+-E. \n,xin", pick(10)); }

    std::string whitespace() { return drawn(" \t\n\v\f\r", pick(3)); }

    std::string integer()
    {
        return std::string(pick(3) == 0 ? "-" : pick(2) ? "+" : "") + std::string(pick(3), '0') + digits(pick(12));
    }

    // Doubles of every magnitude, straight from bit patterns.
    double any_double()
    {
        double value = 0;
        do {
            value = from_bits(random_());
        } while (!std::isfinite(value));
        return value;
    }

    unsigned pick(unsigned count) { return static_cast<unsigned>(random_() % count); }

private:
    std::string digits(unsigned count) { return drawn("0123456789", count); }

    // count characters, each any one of alphabet.
    std::string drawn(const std::string& alphabet, unsigned count)
    {
        std::string text;
        while (count-- > 0) {
            text += alphabet[pick(static_cast<unsigned>(alphabet.size()))];
        }
        return text;
    }

    std::mt19937_64 random_;
};

TEST(NumberScannerTest, ReadsRandomTextAsTheStreamDoes)
{
    TokenMaker make(20240917);
    for (int i = 0; i < 40000; ++i) {
        // The character after a number decides nothing but where it stops.
        const std::string tail = make.pick(2) ? make.jumble() : make.whitespace();
        expect_reads_as_stream<double>(make.whitespace() + make.number() + tail);
        expect_reads_as_stream<double>(make.whitespace() + make.jumble());
        expect_reads_as_stream<int>(make.whitespace() + make.integer() + tail);
        expect_reads_as_stream<int>(make.whitespace() + make.jumble());
    }
}

TEST(NumberScannerTest, ReadsAStreamOfNumbersAcrossBlockEnds)
{
    // One text read number after number, so that every read starts where
    // the previous one stopped, in whichever block that is.
    TokenMaker make(7);
    std::string text = "12";
    for (int i = 0; i < 5000; ++i) {
        const std::string number = make.number();
        const Reading whole = stream_reads<double>(number);
        if (whole.ok && whole.stop == number.size()) {
            text += make.whitespace() + ' ' + number;
        }
    }
    text += make.whitespace();

    std::istringstream stream(text);
    stream.imbue(std::locale::classic());
    int order = 0;
    ASSERT_TRUE(stream >> order);
    std::vector<double> values;
    for (double value = 0; stream >> value;) {
        values.push_back(value);
    }
    ASSERT_GT(values.size(), 4000u) << "the text should be mostly numbers";

    for (std::size_t block : {std::size_t{1}, std::size_t{5}, std::size_t{64}, NumberScanner::default_block}) {
        SCOPED_TRACE(block);
        std::stringbuf source(text);
        NumberScanner scanner(source, block);
        int read_order = 0;
        ASSERT_TRUE(scanner.read_int(&read_order));
        EXPECT_EQ(read_order, order);
        for (std::size_t k = 0; k < values.size(); ++k) {
            double value = 0;
            ASSERT_TRUE(scanner.read_double(&value)) << "number " << k;
            ASSERT_EQ(bits_of(value), bits_of(values[k])) << "number " << k;
        }
        double value = 0;
        EXPECT_FALSE(scanner.read_double(&value));
    }
}

// The exact decimal expansion of 2^-k: 5^k moved k places to the right.
std::string exact_power_of_half(int k)
{
    std::vector<int> digits = {1}; // least significant first
    for (int i = 0; i < k; ++i) {
        int carry = 0;
        for (int& d : digits) {
            const int product = d * 5 + carry;
            d = product % 10;
            carry = product / 10;
        }
        if (carry > 0) {
            digits.push_back(carry);
        }
    }
    std::string text = "0." + std::string(static_cast<std::size_t>(k) - digits.size(), '0');
    for (auto d = digits.rbegin(); d != digits.rend(); ++d) {
        text += static_cast<char>('0' + *d);
    }
    return text;
}

TEST(NumberScannerTest, ReadsANumberLongerThanItsBlocks)
{
    // Halfway points round to even, to the lower neighbour here, unless a
    // nonzero digit follows however far away; and digits far past those that
    // decide the value, or a point far from the first of them, are held in
    // bounded memory all the same. The shorter numbers fit in the file's
    // block and are converted where they lie.
    const std::string zeros(1'500'000, '0');
    const std::string some_zeros(100'000, '0');
    const std::string tie_at_zero = exact_power_of_half(1075); // between 0 and the smallest subnormal
    const std::string tie_at_one = "1" + exact_power_of_half(53).substr(1); // between 1 and the next double
    struct Case {
        std::string text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {tie_at_zero, true, 0.0},
        {tie_at_zero + zeros + "1", true, std::numeric_limits<double>::denorm_min()},
        {tie_at_one, true, 1.0},
        {tie_at_one + zeros + "1", true, std::nextafter(1.0, 2.0)},
        {tie_at_zero + some_zeros + "1", true, std::numeric_limits<double>::denorm_min()},
        {tie_at_one + some_zeros + "1", true, std::nextafter(1.0, 2.0)},
        {tie_at_one + some_zeros, true, 1.0},
        {"-1" + zeros + "e-1500000", true, -1.0},
        {"0." + zeros + "25e1500001", true, 2.5},
        {"1" + zeros, false, 0},
    };
    for (const Case& c : cases) {
        const std::string text = c.text + " 5";
        SCOPED_TRACE(text.substr(0, 40) + "...");
        const Reading stream = stream_reads<double>(text);
        EXPECT_EQ(stream.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(stream.bits, bits_of(c.value));
        }
        expect_reads_as_stream<double>(text);
    }
}

TEST(NumberScannerTest, FallsBackToASmallBlockWhenALargeOneCannotBeHad)
{
    const std::string text = "3 1.5 -2e3 " + std::string(2000, ' ') + "0.125";
    std::stringbuf source(text);
    NumberScanner scanner(source, std::numeric_limits<std::size_t>::max() / 2);
    int order = 0;
    double a = 0;
    double b = 0;
    double c = 0;
    ASSERT_TRUE(scanner.read_int(&order));
    ASSERT_TRUE(scanner.read_double(&a));
    ASSERT_TRUE(scanner.read_double(&b));
    ASSERT_TRUE(scanner.read_double(&c));
    EXPECT_EQ(order, 3);
    EXPECT_EQ(a, 1.5);
    EXPECT_EQ(b, -2e3);
    EXPECT_EQ(c, 0.125);
    EXPECT_EQ(scanner.consumed(), text.size());
}

std::string stream_writes(double value, int digits = 15)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::setprecision(digits) << value;
    return out.str();
}

std::string formatted(double value, int digits = 15)
{
    char text[max_number_text];
    return std::string(text, format_number(text, value, digits));
}

// Two doubles to format: a bit pattern, which reaches every magnitude,
// subnormals and not-a-number included, and a short decimal, which gives the
// trailing zeros to remove.
std::array<double, 2> doubles_to_format(std::mt19937_64& random)
{
    const double any = from_bits(random());
    const double decimal = static_cast<double>(static_cast<std::int64_t>(random() % 2000001) - 1000000) /
                           std::pow(10.0, static_cast<int>(random() % 24) - 4);
    return {any, decimal};
}

TEST(FormatNumberTest, WritesAsTheStreamDoes)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {infinity, "inf"},
        {-infinity, "-inf"},
        {nan, "nan"},
        {-nan, "-nan"},
        {std::numeric_limits<double>::signaling_NaN(), "nan"},
        {from_bits(0xfff0000000000001), "-nan"},
        {0.0, "0"},
        {-0.0, "-0"},
        {1.0 / 3.0, "0.333333333333333"},
        {-2.0 / 3.0, "-0.666666666666667"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {0.000099999999999999995, "0.0001"}, // rounds up into fixed notation
        {123456789012345, "123456789012345"},
        {999999999999999.4, "999999999999999"},
        {999999999999999.6, "1e+15"}, // rounds up into scientific notation
        {1e100, "1e+100"},
        {-1.5e-300, "-1.5e-300"},
        {std::numeric_limits<double>::max(), "1.79769313486232e+308"},
        {std::numeric_limits<double>::min(), "2.2250738585072e-308"},
        {std::numeric_limits<double>::denorm_min(), "4.94065645841247e-324"},
        {0.5, "0.5"},
        {100, "100"},
        {1e14, "100000000000000"},
        {1e15, "1e+15"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stream_writes(c.value), c.text);
        EXPECT_EQ(formatted(c.value), c.text);
    }
}

TEST(FormatNumberTest, WritesRandomDoublesAsTheStreamDoes)
{
    std::mt19937_64 random(20240917);
    for (int i = 0; i < 200000; ++i) {
        for (double value : doubles_to_format(random)) {
            ASSERT_EQ(formatted(value), stream_writes(value)) << std::hexfloat << value;
        }
    }
}

// Every digit count from 1 to 17 writes as `<<` at that precision.
TEST(FormatNumberTest, WritesEveryDigitCountAsTheStreamDoes)
{
    std::mt19937_64 random(17);
    for (int i = 0; i < 20000; ++i) {
        for (double value : doubles_to_format(random)) {
            for (int digits = min_digits; digits <= max_digits; ++digits) {
                ASSERT_EQ(formatted(value, digits), stream_writes(value, digits))
                    << std::hexfloat << value << " at " << std::dec << digits << " digits";
            }
        }
    }
}

TEST(NumberWriterTest, WritesIntegers)
{
    std::stringbuf sink;
    NumberWriter out(sink);
    for (long long value : {0LL, -1LL, 2147483647LL, -2147483648LL}) {
        out.integer(value);
        out.text(" ");
    }
    EXPECT_TRUE(out.finish());
    EXPECT_EQ(sink.str(), "0 -1 2147483647 -2147483648 ");
}

TEST(NumberWriterTest, WritesTheTextTheStreamWritesWhateverTheBlock)
{
    std::mt19937_64 random(5);
    std::vector<double> values(3000);
    for (double& value : values) {
        value = from_bits(random());
    }
    std::ostringstream expected;
    expected.imbue(std::locale::classic());
    expected << std::setprecision(15);
    for (double value : values) {
        expected << value << "   ";
    }
    expected << "a line longer than the smallest block of all\n";

    for (std::size_t block : {std::size_t{0}, max_number_text, std::size_t{100}, std::size_t{1} << 20}) {
        SCOPED_TRACE(block);
        std::stringbuf sink;
        {
            NumberWriter out(sink, block);
            for (double value : values) {
                out.number(value);
                out.text("   ");
            }
            out.text("a line longer than the smallest block of all\n");
        }
        EXPECT_EQ(sink.str(), expected.str());
    }
}

// A sink that takes its first `room` characters and refuses the rest.
class ShortSink : public std::streambuf {
public:
    explicit ShortSink(std::streamsize room) : room_(room) {}

protected:
    std::streamsize xsputn(const char*, std::streamsize count) override
    {
        const std::streamsize taken = std::min(count, room_);
        room_ -= taken;
        return taken;
    }
    int_type overflow(int_type c) override
    {
        return xsputn(nullptr, 1) == 1 ? traits_type::not_eof(c) : traits_type::eof();
    }

private:
    std::streamsize room_;
};

TEST(NumberWriterTest, FinishSaysWhetherTheSinkTookEverything)
{
    // 100 numbers of 17 characters and their blanks: 2000 in all.
    struct Case {
        std::size_t block;
        std::streamsize room;
        bool complete;
    };
    const Case cases[] = {
        {100, 2000, true}, {100, 1999, false}, {100, 0, false}, {std::size_t{1} << 20, 1999, false},
        {std::size_t{1} << 20, 2000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "block " << c.block << ", room " << c.room);
        ShortSink sink(c.room);
        NumberWriter out(sink, c.block);
        for (int i = 0; i < 100; ++i) {
            out.number(0.333333333333333);
            out.text("   ");
        }
        EXPECT_EQ(out.finish(), c.complete);
    }
}

} // namespace
