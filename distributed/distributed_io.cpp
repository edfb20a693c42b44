// read_distributed and write_distributed_npy: rank 0 parses the text
// formats and deals the values out a bounded piece at a time; a .npy file
// in a regular file is read, and the output written, by every rank at its
// own offsets.
#include "distributed_io.h"

#include "block_cyclic_index.h"
#include "matrix_input.h"
#include "matrix_market.h"
#include "mpi_waits.h"
#include "npy_file.h"
#include "open_file.h"
#include "replace_file.h"
#include "results_file.h"
#include "write_all.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

BlockCyclic block_cyclic(int n, int nb, int nprow, int npcol, int myrow, int mycol)
{
    BlockCyclic layout;
    layout.n = n;
    layout.nb = nb;
    layout.nprow = nprow;
    layout.npcol = npcol;
    layout.myrow = myrow;
    layout.mycol = mycol;
    layout.local_rows = local_count(n, nb, myrow, nprow);
    layout.local_cols = local_count(n, nb, mycol, npcol);
    layout.lld = std::max(1, layout.local_rows);
    return layout;
}

namespace {

// Every message of korvane-mpi's reading and writing, in its command line's
// form.
const MessageForm form = MessageForm::command_line("korvane-mpi");

// ---- What the ranks agree on

bool all_agree(MPI_Comm comm, bool ok)
{
    int mine = ok ? 1 : 0;
    int all = 0;
    MPI_Allreduce(&mine, &all, 1, MPI_INT, MPI_LAND, comm);
    return all != 0;
}

// What went wrong on rank 0, told on one line, with its status.
IoOutcome outcome_of(int status, const std::string& what)
{
    return IoOutcome{status, form.line(what)};
}

// Rank 0's outcome, on every rank.
IoOutcome shared_outcome(MPI_Comm comm, IoOutcome outcome)
{
    long long head[2] = {outcome.status, static_cast<long long>(outcome.message.size())};
    patient_bcast(head, 2, MPI_LONG_LONG, 0, comm);
    outcome.status = static_cast<int>(head[0]);
    outcome.message.resize(static_cast<std::size_t>(head[1]));
    if (head[1] > 0) {
        MPI_Bcast(outcome.message.data(), static_cast<int>(head[1]), MPI_CHAR, 0, comm);
    }
    return outcome;
}

// ---- The grid

struct Grid {
    MPI_Comm comm = MPI_COMM_NULL;
    int rank = 0;
    int size = 1;
    BlockCyclic layout;       // n and the local sizes once the order is known
    std::vector<int> rank_at; // the rank at place (prow, pcol), at prow * npcol + pcol

    int rank_of(long long i, long long j) const
    {
        return rank_at[static_cast<std::size_t>(owner_of(i, layout.nb, layout.nprow) * layout.npcol +
                                                owner_of(j, layout.nb, layout.npcol))];
    }
    std::size_t local_index(long long i, long long j) const
    {
        return static_cast<std::size_t>(local_of(i, layout.nb, layout.nprow)) +
               static_cast<std::size_t>(local_of(j, layout.nb, layout.npcol)) * static_cast<std::size_t>(layout.lld);
    }
};

// The places of the ranks on the grid, from what each was given; false,
// the same on every rank, when they do not fill the grid once each.
bool make_grid(MPI_Comm comm, const BlockCyclic& layout, Grid* grid)
{
    grid->comm = comm;
    grid->layout = layout;
    MPI_Comm_rank(comm, &grid->rank);
    MPI_Comm_size(comm, &grid->size);
    const int mine[5] = {layout.nb, layout.nprow, layout.npcol, layout.myrow, layout.mycol};
    std::vector<int> all(static_cast<std::size_t>(5 * grid->size));
    MPI_Allgather(mine, 5, MPI_INT, all.data(), 5, MPI_INT, comm);
    bool ok = layout.nb >= 1 && layout.nprow >= 1 && layout.npcol >= 1 &&
              static_cast<long long>(layout.nprow) * layout.npcol == grid->size;
    grid->rank_at.assign(ok ? static_cast<std::size_t>(grid->size) : 0, -1);
    for (int r = 0; ok && r < grid->size; ++r) {
        const int* const p = &all[static_cast<std::size_t>(5 * r)];
        ok = p[0] == layout.nb && p[1] == layout.nprow && p[2] == layout.npcol && p[3] >= 0 &&
             p[3] < layout.nprow && p[4] >= 0 && p[4] < layout.npcol;
        int& at = grid->rank_at[static_cast<std::size_t>(ok ? p[3] * layout.npcol + p[4] : 0)];
        ok = ok && at == -1;
        at = r;
    }
    return ok;
}

// The local part of the n x n matrix, zeros, with the layout for n; false
// when it cannot be had.
bool allocate_local(Grid& grid, int n, std::vector<double>* local)
{
    const BlockCyclic& g = grid.layout;
    grid.layout = block_cyclic(n, g.nb, g.nprow, g.npcol, g.myrow, g.mycol);
    const std::size_t rows = static_cast<std::size_t>(grid.layout.lld);
    const std::size_t columns = static_cast<std::size_t>(grid.layout.local_cols);
    if (columns != 0 && rows > local->max_size() / columns) {
        return false;
    }
    // Asked for without throwing first, as the program's arrays are: an
    // allocator that cannot throw (a sanitizer's) answers null.
    if (rows * columns > 0 && !std::unique_ptr<double[]>(new (std::nothrow) double[rows * columns])) {
        return false;
    }
    try {
        local->assign(rows * columns, 0.0);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// ---- How rank 0 tells the others what comes

// How the matrix reaches the ranks: not at all (rank 0 could not open or
// start reading it), dealt by rank 0 as it parses the text layout or Matrix
// Market, or read by every rank from the .npy file at its offsets.
enum class Delivery { none, dealt, read_in_place };

struct Start {
    Delivery delivery = Delivery::none;
    int n = 0;
    SinkOrder order = SinkOrder::rows;
    NpyLayout npy;
    long long file_size = 0;
};

void announce(const Grid& grid, Start* start)
{
    // The other ranks wait here while rank 0 opens and checks the input.
    patient_bcast(start, sizeof *start, MPI_BYTE, 0, grid.comm);
}

// ---- The first fault the ranks found, told by rank 0

// Where a Matrix Market entry stands, by value: its row and column as
// written are their leading zeros and their number.
struct Place {
    long long entry = 0;
    long long line = 0;
    long long row_zeros = 0, row = 0;
    long long column_zeros = 0, column = 0;
};

Place place_of(const EntryAt& at)
{
    const auto split = [](const std::string& text, long long* zeros, long long* number) {
        const std::size_t first = text.find_first_not_of('0');
        *zeros = static_cast<long long>(first);
        *number = std::stoll(text.substr(first));
    };
    Place place;
    place.entry = at.entry;
    place.line = at.line;
    split(at.row_text, &place.row_zeros, &place.row);
    split(at.column_text, &place.column_zeros, &place.column);
    return place;
}

std::string sum_beyond_range(const Place& place)
{
    const std::string row = std::string(static_cast<std::size_t>(place.row_zeros), '0') + std::to_string(place.row);
    const std::string column =
        std::string(static_cast<std::size_t>(place.column_zeros), '0') + std::to_string(place.column);
    return sum_beyond_range(EntryAt{place.entry, place.line, row, column});
}

// The first fault a rank found in the order of the file: `at` the entry
// (Matrix Market) or the stored value (.npy), LLONG_MAX for none.
struct Fault {
    long long at = LLONG_MAX;
    Place place;      // Matrix Market: the entry whose sum left the range
    double value = 0; // .npy: the value that is not finite
    int error = 0;    // .npy: the errno of a read that failed
};

// The first of the ranks' faults, on rank 0 (and any failed read).
Fault first_fault(const Grid& grid, const Fault& mine)
{
    std::vector<Fault> all(grid.rank == 0 ? static_cast<std::size_t>(grid.size) : 0);
    MPI_Gather(&mine, sizeof mine, MPI_BYTE, all.data(), sizeof mine, MPI_BYTE, 0, grid.comm);
    Fault first;
    for (const Fault& f : all) {
        first.error = first.error != 0 ? first.error : f.error;
        if (f.at < first.at) {
            const int error = first.error;
            first = f;
            first.error = error;
        }
    }
    return first;
}

// ---- The values in transit from rank 0

// A value of the dense formats (the text layout, a Matrix Market array),
// set at its place A(i, j); and an entry of a Matrix Market coordinate
// file, added to what A(i, j) holds, with where it stands in the file.
struct ValueToSet {
    int i, j;
    double v;
};
struct EntryToAdd {
    int i, j;
    double v;
    Place at;
};

const int tag_pieces = 1;
const int tag_end = 2;

// Bytes in transit to one rank: 16 MiB for all of them together, from 4 KiB
// to 1 MiB each.
std::size_t transit_bytes(const Grid& grid)
{
    const std::size_t all = std::size_t{1} << 24;
    return std::clamp<std::size_t>(all / static_cast<std::size_t>(std::max(1, grid.size - 1)), std::size_t{1} << 12,
                                   std::size_t{1} << 20);
}

// The values a rank holds, as they come; for entries the first whose sum
// leaves the range of a double.
class LocalPart {
public:
    LocalPart(const Grid& grid, std::vector<double>& local) : grid_(grid), local_(local) {}
    void apply(const ValueToSet& p) { local_[grid_.local_index(p.i, p.j)] = p.v; }
    void apply(const EntryToAdd& a)
    {
        double& sum = local_[grid_.local_index(a.i, a.j)];
        sum += a.v;
        // Sums of one place come in the order of the file, so the first that
        // leaves the range is the file's first here.
        if (!std::isfinite(sum) && fault.at == LLONG_MAX) {
            fault.at = a.at.entry;
            fault.place = a.at;
        }
    }
    Fault fault;

private:
    const Grid& grid_;
    std::vector<double>& local_;
};

// Rank 0's boxes of records, one to each other rank, sent when full.
template <typename Record>
class Outbox {
public:
    bool allocate(const Grid& grid)
    {
        grid_ = &grid;
        capacity_ = transit_bytes(grid) / sizeof(Record);
        try {
            boxes_.resize(static_cast<std::size_t>(grid.size));
            for (int r = 1; r < grid.size; ++r) {
                boxes_[static_cast<std::size_t>(r)].reserve(capacity_);
            }
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }
    void post(int rank, const Record& record)
    {
        std::vector<Record>& box = boxes_[static_cast<std::size_t>(rank)];
        box.push_back(record);
        if (box.size() == capacity_) {
            send(rank);
        }
    }
    // What is left, then the end, to every other rank.
    void close()
    {
        for (int r = 1; r < grid_->size; ++r) {
            send(r);
            MPI_Send(nullptr, 0, MPI_BYTE, r, tag_end, grid_->comm);
        }
    }

private:
    void send(int rank)
    {
        std::vector<Record>& box = boxes_[static_cast<std::size_t>(rank)];
        if (!box.empty()) {
            MPI_Send(box.data(), static_cast<int>(box.size() * sizeof(Record)), MPI_BYTE, rank, tag_pieces,
                     grid_->comm);
            box.clear();
        }
    }

    const Grid* grid_ = nullptr;
    std::size_t capacity_ = 0;
    std::vector<std::vector<Record>> boxes_;
};

// A rank other than 0: the records as they come, until the end.
template <typename Record>
void receive(const Grid& grid, std::vector<Record>& box, LocalPart& part)
{
    for (;;) {
        MPI_Status status;
        MPI_Recv(box.data(), static_cast<int>(box.size() * sizeof(Record)), MPI_BYTE, 0, MPI_ANY_TAG, grid.comm,
                 &status);
        if (status.MPI_TAG == tag_end) {
            return;
        }
        int bytes = 0;
        MPI_Get_count(&status, MPI_BYTE, &bytes);
        for (std::size_t k = 0; k < static_cast<std::size_t>(bytes) / sizeof(Record); ++k) {
            part.apply(box[k]);
        }
    }
}

// Rank 0's sink: the values as the reader gives them, lines a block of nb
// at a time (nb x n values at most), dealt to the ranks that hold them.
class Dealer : public MatrixSink {
public:
    Dealer(Grid& grid, std::vector<double>& local) : grid_(grid), local_(local), part_(grid, local) {}

    bool begin(int n, SinkOrder order, Mirror mirror, std::ostream& messages) override
    {
        Start start;
        start.delivery = Delivery::dealt;
        start.n = n;
        start.order = order;
        announce(grid_, &start);
        started_ = true;
        n_ = n;
        order_ = order;
        mirror_ = mirror;
        bool ok = allocate_local(grid_, n, &local_);
        if (order == SinkOrder::entries) {
            ok = ok && entries_out_.allocate(grid_);
        } else {
            const std::size_t lines = static_cast<std::size_t>(std::min(grid_.layout.nb, n));
            ok = ok && values_out_.allocate(grid_);
            try {
                block_.resize(ok ? lines * static_cast<std::size_t>(n) : 0);
            } catch (const std::exception&) {
                ok = false;
            }
        }
        dealing_ = all_agree(grid_.comm, ok);
        if (!dealing_) {
            tell_allocation_failed("A", form, messages);
        }
        return dealing_;
    }

    double* line(int k) override
    {
        const int nb = grid_.layout.nb;
        if (k % nb == 0 && k > 0) {
            deal_lines(k - nb, k);
        }
        return block_.data() + static_cast<std::size_t>(k % nb) * static_cast<std::size_t>(n_);
    }

    bool add(int i, int j, double v, const EntryAt& at) override
    {
        const EntryToAdd record{i, j, v, place_of(at)};
        const int rank = grid_.rank_of(i, j);
        if (rank == 0) {
            part_.apply(record);
        } else {
            entries_out_.post(rank, record);
        }
        return true;
    }

    void end() override
    {
        if (order_ != SinkOrder::entries) {
            const int nb = grid_.layout.nb;
            deal_lines((n_ - 1) / nb * nb, n_);
        }
    }

    bool started() const { return started_; }
    bool dealing() const { return dealing_; }

    // The end to every other rank; then, for entries, the first sum beyond
    // range of them all.
    Fault finish()
    {
        if (order_ == SinkOrder::entries) {
            entries_out_.close();
            return first_fault(grid_, part_.fault);
        }
        values_out_.close();
        return Fault{};
    }

private:
    void deal_value(long long i, long long j, double v)
    {
        const int rank = grid_.rank_of(i, j);
        if (rank == 0) {
            local_[grid_.local_index(i, j)] = v;
        } else {
            values_out_.post(rank, ValueToSet{static_cast<int>(i), static_cast<int>(j), v});
        }
    }

    // Lines first..last-1, from the block; a column under a mirror gives
    // its part below the diagonal and, mirrored, the row to its right.
    void deal_lines(int first, int last)
    {
        for (int k = first; k < last; ++k) {
            const double* const line = block_.data() + static_cast<std::size_t>(k - first) * static_cast<std::size_t>(n_);
            if (order_ == SinkOrder::rows) {
                for (int j = 0; j < n_; ++j) {
                    deal_value(k, j, line[j]);
                }
                continue;
            }
            for (int i = first_row_given(mirror_, k); i < n_; ++i) {
                deal_value(i, k, line[i]);
            }
            if (mirror_ != Mirror::none) {
                for (int i = k + 1; i < n_; ++i) {
                    deal_value(k, i, mirror_image(mirror_, line[i]));
                }
            }
            if (mirror_ == Mirror::skew) {
                deal_value(k, k, 0.0);
            }
        }
    }

    Grid& grid_;
    std::vector<double>& local_;
    LocalPart part_;
    bool started_ = false;
    bool dealing_ = false;
    int n_ = 0;
    SinkOrder order_ = SinkOrder::rows;
    Mirror mirror_ = Mirror::none;
    std::vector<double> block_;
    Outbox<ValueToSet> values_out_;
    Outbox<EntryToAdd> entries_out_;
};

// A rank other than 0 while rank 0 deals: its part, then the records.
void take_dealt(Grid& grid, const Start& start, std::vector<double>* local)
{
    LocalPart part(grid, *local);
    const bool entries = start.order == SinkOrder::entries;
    std::vector<ValueToSet> values_in;
    std::vector<EntryToAdd> entries_in;
    bool ok = allocate_local(grid, start.n, local);
    try {
        if (ok && entries) {
            entries_in.resize(transit_bytes(grid) / sizeof(EntryToAdd));
        } else if (ok) {
            values_in.resize(transit_bytes(grid) / sizeof(ValueToSet));
        }
    } catch (const std::exception&) {
        ok = false;
    }
    if (!all_agree(grid.comm, ok)) {
        return;
    }
    if (entries) {
        receive(grid, entries_in, part);
        first_fault(grid, part.fault);
    } else {
        receive(grid, values_in, part);
    }
}

// ---- A .npy file read in place

bool read_all(int fd, unsigned char* into, std::size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t got = pread(fd, into, size, offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            errno = got == 0 ? EIO : errno;
            return false;
        }
        into += got;
        size -= static_cast<std::size_t>(got);
        offset += got;
    }
    return true;
}

// Values from one read to the next of a .npy file's data: the runs a rank
// holds along a line are read apart, nb values each, unless the values
// between them fit in a page, when one read takes a span of up to 1 MiB
// (the values between as well), so that small blocks cost few calls.
struct Reads {
    long long runs; // runs of nb values to one read
    long long span; // values from the first of them to the end of the last
};

Reads reads_of(int nb, int k_np, std::size_t size)
{
    const long long step = static_cast<long long>(nb) * k_np;
    const bool together = static_cast<std::size_t>(step - nb) * size <= 4096;
    const long long runs = together ? std::max<long long>(1, static_cast<long long>((std::size_t{1} << 20) / size) / step) : 1;
    return Reads{runs, (runs - 1) * step + nb};
}

// This rank's values of the data up to the first `whole` stored values,
// into *local when `keep`. The first value not finite ends the reading.
Fault read_npy_values(const Grid& grid, int fd, const Start& start, long long whole, bool keep,
                      std::vector<double>* local)
{
    const BlockCyclic& g = grid.layout;
    const NpyItem& item = start.npy.item;
    const long long n = start.n;
    // Lines are rows, or columns in Fortran order; k runs along them.
    const bool by_columns = item.fortran_order;
    const int line_p = by_columns ? g.mycol : g.myrow;
    const int line_np = by_columns ? g.npcol : g.nprow;
    const int k_p = by_columns ? g.myrow : g.mycol;
    const int k_np = by_columns ? g.nprow : g.npcol;
    const long long step = static_cast<long long>(g.nb) * k_np;
    const std::size_t size = static_cast<std::size_t>(item.size);
    const Reads reads = reads_of(g.nb, k_np, size);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(std::min(reads.span, n)) * size);
    Fault fault;
    for (int l = 0; l < local_count(start.n, g.nb, line_p, line_np); ++l) {
        const long long line = global_of(l, g.nb, line_p, line_np);
        for (long long first = static_cast<long long>(k_p) * g.nb; first < n; first += reads.runs * step) {
            const long long stored = line * n + first;
            if (stored >= whole) {
                return fault;
            }
            const long long end = std::min({first + reads.span, n, whole - line * n});
            const off_t offset = static_cast<off_t>(start.npy.data_offset + static_cast<std::uint64_t>(stored) * size);
            if (!read_all(fd, bytes.data(), static_cast<std::size_t>(end - first) * size, offset)) {
                fault.error = errno;
                return fault;
            }
            // The runs of this rank in the span, in the order of the file.
            for (long long k0 = first; k0 < end; k0 += step) {
                for (long long k = k0; k < std::min(k0 + g.nb, end); ++k) {
                    const double v = npy_value(bytes.data() + static_cast<std::size_t>(k - first) * size, item);
                    if (!std::isfinite(v)) {
                        fault.at = line * n + k;
                        fault.value = v;
                        return fault;
                    }
                    if (keep) {
                        (*local)[by_columns ? grid.local_index(k, line) : grid.local_index(line, k)] = v;
                    }
                }
            }
        }
    }
    return fault;
}

// Every rank its own values of the .npy file at path, its header read by
// rank 0; the outcome is rank 0's. A file that holds too little costs no
// memory: its fault is told all the same.
IoOutcome read_npy_in_place(Grid& grid, const std::string& path, const Start& start, std::vector<double>* local)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    int any_error = 0;
    MPI_Allreduce(&error, &any_error, 1, MPI_INT, MPI_MAX, grid.comm);
    if (any_error != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return outcome_of(1, path + ": " + std::strerror(any_error));
    }
    const long long n = start.n;
    const long long total = n * n;
    const long long size = start.npy.item.size;
    const long long data_bytes = start.file_size - static_cast<long long>(start.npy.data_offset);
    const long long whole = data_bytes / size;
    const bool complete = whole >= total;
    if (complete) {
        if (!all_agree(grid.comm, allocate_local(grid, start.n, local))) {
            close(fd);
            std::ostringstream messages;
            tell_allocation_failed("A", form, messages);
            return IoOutcome{5, messages.str()};
        }
    } else {
        const BlockCyclic& g = grid.layout;
        grid.layout = block_cyclic(start.n, g.nb, g.nprow, g.npcol, g.myrow, g.mycol);
    }
    const Fault first = first_fault(grid, read_npy_values(grid, fd, start, std::min(whole, total), complete, local));
    close(fd);
    if (grid.rank != 0) {
        return IoOutcome{};
    }
    const std::string problem = first.error != 0           ? std::strerror(first.error)
                                : first.at != LLONG_MAX   ? npy_not_finite(first.at, start.n,
                                                                           start.npy.item.fortran_order, first.value)
                                : !complete               ? npy_data_ends(whole, total)
                                : data_bytes > total * size ? npy_more_data(total)
                                                            : "";
    return problem.empty() ? IoOutcome{} : outcome_of(1, path + ": " + problem);
}

// ---- The ranks' parts of the read

IoOutcome read_on_rank_zero(Grid& grid, const std::string& path, std::vector<double>* local)
{
    const bool from_standard_input = path == "-";
    const std::string name = from_standard_input ? "standard input" : path;
    std::ifstream file;
    std::streambuf* source = std::cin.rdbuf();
    Start start;
    if (!from_standard_input) {
        std::ostringstream unused;
        errno = 0;
        if (!open_file(file, path.c_str(), "", unused)) {
            // A folder opens and fails at the first read, with EISDIR.
            const int error = errno != 0 ? errno : EIO;
            announce(grid, &start);
            return outcome_of(1, path + ": " + std::strerror(error));
        }
        source = file.rdbuf();
    }

    // A .npy file that can be read at offsets is read so by every rank.
    struct stat status {};
    if (!from_standard_input && format_of(*source) == MatrixFormat::npy && stat(path.c_str(), &status) == 0 &&
        S_ISREG(status.st_mode)) {
        std::string problem;
        if (!read_npy_header(*source, &start.npy, &problem)) {
            announce(grid, &start);
            return outcome_of(1, name + ": " + problem);
        }
        start.delivery = Delivery::read_in_place;
        start.n = start.npy.n;
        start.file_size = static_cast<long long>(status.st_size);
        announce(grid, &start);
        return read_npy_in_place(grid, path, start, local);
    }

    Dealer dealer(grid, *local);
    std::ostringstream messages;
    std::string problem;
    const ReadOutcome outcome = read_any_matrix_into(*source, messages, dealer, &problem);
    if (!dealer.started()) {
        announce(grid, &start);
    }
    if (!dealer.dealing()) {
        return outcome == ReadOutcome::no_memory ? IoOutcome{5, messages.str()}
                                                 : outcome_of(1, name + ": " + problem);
    }
    const Fault first = dealer.finish();
    if (first.at != LLONG_MAX) {
        return outcome_of(1, name + ": " + sum_beyond_range(first.place));
    }
    return outcome == ReadOutcome::read ? IoOutcome{} : outcome_of(1, name + ": " + problem);
}

IoOutcome read_on_other_rank(Grid& grid, const std::string& path, std::vector<double>* local)
{
    Start start;
    announce(grid, &start);
    switch (start.delivery) {
    case Delivery::none:
        break;
    case Delivery::dealt:
        take_dealt(grid, start, local);
        break;
    case Delivery::read_in_place:
        read_npy_in_place(grid, path, start, local);
        break;
    }
    return IoOutcome{};
}

// ---- The .npy output

// The header numpy.save writes for an n x n float64 array in Fortran
// order: the magic, version 1.0, the length, the dict padded with blanks
// and a line end so that the data starts at a multiple of 64 bytes.
std::string npy_header(int n)
{
    std::string dict = "{'descr': '<f8', 'fortran_order': True, 'shape': (" + std::to_string(n) + ", " +
                       std::to_string(n) + "), }";
    const std::size_t preamble = 10;
    const std::size_t unpadded = preamble + dict.size() + 1;
    dict += std::string((64 - unpadded % 64) % 64, ' ') + "\n";
    const std::size_t length = dict.size();
    std::string header("\x93NUMPY\x01\x00", 8);
    header += static_cast<char>(length & 0xff);
    header += static_cast<char>(length >> 8);
    return header + dict;
}

// This rank's values at their places in the data: down each local column a
// run of up to nb rows at a time, little-endian whatever the processor.
bool write_values(int fd, const BlockCyclic& g, const double* local, std::size_t data_offset)
{
    std::vector<unsigned char> bytes(static_cast<std::size_t>(std::min(g.nb, std::max(1, g.n))) * 8);
    for (int lc = 0; lc < g.local_cols; ++lc) {
        const long long j = global_of(lc, g.nb, g.mycol, g.npcol);
        for (int lr = 0; lr < g.local_rows; lr += g.nb) {
            const long long i = global_of(lr, g.nb, g.myrow, g.nprow);
            const int count = std::min(g.nb, g.local_rows - lr);
            for (int c = 0; c < count; ++c) {
                std::uint64_t bits = 0;
                std::memcpy(&bits, &local[static_cast<std::size_t>(lr + c) + static_cast<std::size_t>(lc) * g.lld],
                            sizeof bits);
                for (int b = 0; b < 8; ++b) {
                    bytes[static_cast<std::size_t>(8 * c + b)] = static_cast<unsigned char>(bits >> (8 * b));
                }
            }
            const std::uint64_t stored = static_cast<std::uint64_t>(j) * static_cast<std::uint64_t>(g.n) +
                                         static_cast<std::uint64_t>(i);
            if (!write_all_at(fd, bytes.data(), static_cast<std::size_t>(count) * 8,
                              static_cast<off_t>(data_offset + stored * 8))) {
                return false;
            }
        }
    }
    return true;
}

// A rank other than 0: its values into the new file, synced and closed.
bool write_into(const std::string& name, const BlockCyclic& layout, const double* local, std::size_t data_offset)
{
    const int fd = open(name.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = write_values(fd, layout, local, data_offset);
    ok = sync_to_disk(fd) && ok;
    return close(fd) == 0 && ok;
}

void share_string(MPI_Comm comm, std::string* text)
{
    long long size = static_cast<long long>(text->size());
    MPI_Bcast(&size, 1, MPI_LONG_LONG, 0, comm);
    text->resize(static_cast<std::size_t>(size));
    if (size > 0) {
        MPI_Bcast(text->data(), static_cast<int>(size), MPI_CHAR, 0, comm);
    }
}

} // namespace

IoOutcome read_distributed(MPI_Comm comm, const std::string& path, BlockCyclic* layout, std::vector<double>* local)
{
    Grid grid;
    if (!make_grid(comm, *layout, &grid)) {
        return outcome_of(1, "the ranks do not fill the process grid " + std::to_string(layout->nprow) + " x " +
                                 std::to_string(layout->npcol) + " once each");
    }
    const IoOutcome outcome = shared_outcome(
        comm, grid.rank == 0 ? read_on_rank_zero(grid, path, local) : read_on_other_rank(grid, path, local));
    if (outcome.status == 0) {
        *layout = grid.layout;
    } else {
        std::vector<double>().swap(*local);
    }
    return outcome;
}

IoOutcome write_distributed_npy(MPI_Comm comm, const std::string& path, const BlockCyclic& layout,
                                const double* local, const char* keep_apart, int keep_apart_fd)
{
    int rank = 0;
    MPI_Comm_rank(comm, &rank);
    const std::string header = npy_header(layout.n);
    std::unique_ptr<Replacement> file;
    WriteOutcome outcome = WriteOutcome::written;
    std::string name; // the new file, beside the target
    if (rank == 0) {
        file = std::make_unique<Replacement>(interrupt_safe_writes(), path.c_str(), keep_apart, keep_apart_fd);
        if (!file->made()) {
            outcome = WriteOutcome::cannot_open;
        } else if (!file->set_bits() ||
                   !write_all_at(file->fd(), header.data(), header.size(), 0)) {
            outcome = WriteOutcome::cannot_write;
        } else {
            // Every rank finds it by the same name, wherever it runs.
            name = file->new_path();
            char folder[PATH_MAX];
            if (name[0] != '/' && getcwd(folder, sizeof folder) != nullptr) {
                name = std::string(folder) + "/" + name;
            }
        }
    }
    share_string(comm, &name);
    bool ok = !name.empty() && (rank == 0 ? write_values(file->fd(), layout, local, header.size())
                                          : write_into(name, layout, local, header.size()));
    ok = all_agree(comm, ok);
    IoOutcome told;
    if (rank == 0) {
        if (outcome == WriteOutcome::written && !(ok && file->commit())) {
            outcome = WriteOutcome::cannot_write;
        }
        if (outcome != WriteOutcome::written) {
            told = outcome_of(4, path + ": " + write_failure(outcome));
        }
        // A new file not committed is removed before any rank hears the outcome.
        file.reset();
    }
    return shared_outcome(comm, told);
}
