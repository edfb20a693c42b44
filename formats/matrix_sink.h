// Where a reader of a matrix format puts what it reads: the whole matrix in
// memory, as the program solves it (MatrixInMemory), or another receiver,
// such as the distributed engine's, which sends the values on as they come.
// The readers parse; the sink keeps.
#ifndef KORVANE_MATRIX_SINK_H
#define KORVANE_MATRIX_SINK_H

#include "arrays.h"

#include <iosfwd>
#include <string>
#include <utility>

// How a format gives its values: row by row, column by column, or as
// entries in any order, each added to what is there (zero at first).
enum class SinkOrder { rows, columns, entries };

// Which part of the matrix columns give, and how the rest follows from it:
// all of it; on and below the diagonal, the rest its mirror image; or below
// the diagonal, the rest its negated mirror image and the diagonal zero.
enum class Mirror { none, symmetric, skew };

// Where an entry stands in its file, for the message of a sum beyond the
// range of a double: the entry's number and line, and its row and column
// as written.
struct EntryAt {
    long long entry;
    long long line;
    const std::string& row_text;
    const std::string& column_text;
};

class MatrixSink {
public:
    virtual ~MatrixSink() = default;

    // The order n (at least 1) is known and how the values come (mirror
    // only for columns): room for them. False once the failure has been
    // told on `messages`.
    virtual bool begin(int n, SinkOrder order, Mirror mirror, std::ostream& messages) = 0;

    // rows, columns: room for the n values of row (column) k, asked for
    // once each, k from 0 up; good until the next call. With a mirror only
    // the part of the column the mirror names is filled.
    virtual double* line(int k) = 0;

    // entries: A(i, j) += v, indices from 0. False when the sum is no
    // longer finite; a sink that cannot tell at once answers true and
    // tells it later its own way.
    virtual bool add(int i, int j, double v, const EntryAt& at) = 0;

    // Every value has been given, and no fault found: the matrix is whole.
    virtual void end() = 0;
};

// The whole matrix in memory, as the program solves it: rows straight into
// the rows of A; columns into the rows too (each then one piece of memory,
// so that a short file touches only what it holds), mirrored and turned
// round at the end; entries into rows cleared when an entry first reaches
// them, the rest at the end. A failure to allocate is told in `form`.
class MatrixInMemory : public MatrixSink {
public:
    explicit MatrixInMemory(const MessageForm& form) : form_(form) {}
    bool begin(int n, SinkOrder order, Mirror mirror, std::ostream& messages) override;
    double* line(int k) override { return M_[k]; }
    bool add(int i, int j, double v, const EntryAt& at) override;
    void end() override;

    // The matrix, once end() has been called.
    OwnedMatrix take() { return std::move(M_); }
    int order() const { return n_; }

private:
    double* row(int i);

    MessageForm form_;
    int n_ = 0;
    SinkOrder order_ = SinkOrder::rows;
    Mirror mirror_ = Mirror::none;
    OwnedMatrix M_;
    OwnedArray<bool> cleared_; // entries: which rows an entry has reached
};

// The value A(j, i) that the mirror gives for A(i, j) = v below the
// diagonal.
inline double mirror_image(Mirror mirror, double v)
{
    return mirror == Mirror::skew ? -v : v;
}

// The first row a column gives under the mirror: row 0, the diagonal, or
// the one below it.
inline int first_row_given(Mirror mirror, int j)
{
    return mirror == Mirror::none ? 0 : mirror == Mirror::symmetric ? j : j + 1;
}

#endif
