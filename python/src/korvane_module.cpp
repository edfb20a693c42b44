// korvane._korvane: the library's solve for numpy arrays. The Python side
// (korvane/__init__.py) gives it scipy's calling conventions and converts
// the caller's object to a float64 array; this side checks that the array
// is square and hands it to korvane::solve, whose solve plan checks the
// entries, and its results back as arrays.
//
// The caller's float64 array is read in place, whatever its strides, and
// copied once into the solve's own array; the GIL is released for the whole
// solve. In the main thread the solve (or the orthogonal reduction) runs on
// a thread of its own while the caller's thread looks for signals every
// 50 ms: Ctrl-C cancels it and raises KeyboardInterrupt. A small matrix,
// whose whole solve takes less than a tenth of a second, is solved on the
// calling thread: a thread started for it could cost more than the solve on
// a loaded machine.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <future>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "korvane.hpp"
#include "korvane_progress.h"
#include "thread_count.h"

namespace py = pybind11;

namespace {

korvane::Balancing balancing_of(const std::string& name)
{
    korvane::Balancing balancing{};
    if (korvane::balancing_of_name(name, &balancing))
        return balancing;
    throw py::value_error("balance must be 'classic', 'careful' or 'none', not '" + name + "'");
}

// A vector of the solve as a new numpy array of the given shape.
py::array_t<double> array_of(const std::vector<double>& v, std::vector<py::ssize_t> shape)
{
    py::array_t<double> out(shape);
    std::copy(v.begin(), v.end(), out.mutable_data());
    return out;
}

// Below this order the solve runs on the calling thread, and a Ctrl-C takes
// effect once it has returned.
const int watched_from = 200;

bool in_main_thread()
{
    py::object threading = py::module_::import("threading");
    return threading.attr("current_thread")().is(threading.attr("main_thread")());
}

// run(progress), a call of the library on a matrix of order n, with the GIL
// released. In the main thread, signals are looked for while it runs; a
// handler that raises (Ctrl-C's does) sets the progress record's cancel, and
// the exception goes on once the call has stopped. progress is null when
// nothing is looked for.
template <typename Run>
auto released(int n, const Run& run) -> decltype(run(nullptr))
{
    if (n < watched_from || !in_main_thread()) {
        py::gil_scoped_release release;
        return run(nullptr);
    }
    korvane::Progress progress;
    auto call = std::async(std::launch::async, [&] { return run(&progress); });
    {
        py::gil_scoped_release release;
        while (call.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            py::gil_scoped_acquire acquire;
            if (PyErr_CheckSignals() != 0) {
                progress.cancel.store(true, std::memory_order_relaxed);
                py::error_already_set raised;
                {
                    py::gil_scoped_release wait;
                    call.wait();
                }
                throw raised;
            }
        }
    }
    return call.get();
}

korvane::Eigensystem solve_released(int n, const double* a, std::ptrdiff_t row_stride,
                                    std::ptrdiff_t column_stride, korvane::Options options)
{
    return released(n, [&](korvane::Progress* progress) {
        options.progress = progress;
        return korvane::solve(n, a, row_stride, column_stride, options);
    });
}

// a as the solver takes it: a float64 array (the Python side converts to
// it) of two equal dimensions, the one check of its shape, whose strides
// are whole numbers of doubles, else copied into a C-ordered array first.
// Its entries and the options' values are the solve plan's to check.
py::array square_matrix(py::array a)
{
    if (a.ndim() != 2 || a.shape(0) != a.shape(1))
        throw py::value_error("a: expected a square 2-D array, got shape " +
                              py::repr(a.attr("shape")).cast<std::string>());
    if (!a.dtype().is(py::dtype::of<double>()))
        throw py::value_error("a: expected a float64 array");
    if (a.shape(0) > std::numeric_limits<int>::max())
        throw py::value_error("a: the order is too large for the solver");
    const std::ptrdiff_t size = sizeof(double);
    if (a.strides(0) % size != 0 || a.strides(1) % size != 0)
        a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
    return a;
}

// The solve of a, as square_matrix takes it.
py::dict solve(py::array a, bool vectors, bool condition, const std::string& balance,
               int threads)
{
    a = square_matrix(std::move(a));
    const std::ptrdiff_t size = sizeof(double);
    korvane::Options options;
    options.want_vectors = vectors;
    options.want_condition = condition;
    options.balancing = balancing_of(balance);
    options.threads = threads > 0 ? threads : program_threads(0);
    const int n = static_cast<int>(a.shape(0));
    const auto* data = static_cast<const double*>(a.data());
    const korvane::Eigensystem e = [&] {
        try {
            return solve_released(n, data, a.strides(0) / size, a.strides(1) / size, options);
        } catch (const std::invalid_argument& refused) {
            // The library names itself; to the caller the matrix is the argument a.
            const std::string what = refused.what();
            const std::string library = "korvane::solve: ";
            throw py::value_error("a: " + (what.rfind(library, 0) == 0 ? what.substr(library.size()) : what));
        }
    }();

    const py::ssize_t m = n;
    py::dict out;
    out["ierr"] = e.ierr();
    out["wr"] = array_of(e.wr(), {m});
    out["wi"] = array_of(e.wi(), {m});
    // By what was asked rather than by what is held: at n = 0 both are empty.
    out["vectors"] = vectors && e.converged() ? py::object(array_of(e.vectors(), {m, m}))
                                              : py::none();
    if (condition && e.converged()) {
        out["condition"] = array_of(e.condition(), {m});
        out["error_bound"] = array_of(e.error_bound(), {m});
        out["left_vectors"] = array_of(e.left_vectors(), {m, m});
    } else {
        for (const char* key : {"condition", "error_bound", "left_vectors"})
            out[key] = py::none();
    }
    return out;
}

// The Schur form of a (square_matrix), with the GIL released; T and Z
// are None when the iteration gave up.
py::dict schur(py::array a, int threads)
{
    a = square_matrix(std::move(a));
    const std::ptrdiff_t size = sizeof(double);
    const int n = static_cast<int>(a.shape(0));
    const auto* data = static_cast<const double*>(a.data());
    const int count = threads > 0 ? threads : program_threads(0);
    korvane::SchurForm s;
    {
        py::gil_scoped_release release;
        s = korvane::schur(n, data, a.strides(0) / size, a.strides(1) / size, true, count);
    }
    const py::ssize_t m = n;
    py::dict out;
    out["ierr"] = s.ierr();
    out["wr"] = array_of(s.wr(), {m});
    out["wi"] = array_of(s.wi(), {m});
    out["t"] = s.converged() ? py::object(array_of(s.t(), {m, m})) : py::none();
    out["z"] = s.converged() ? py::object(array_of(s.z(), {m, m})) : py::none();
    return out;
}

// The orthogonal reduction of a (a square float64 array, any strides that
// are whole doubles, as for solve): (H, Q), Q None unless calc_q.
py::tuple hessenberg(py::array a, bool calc_q, int threads)
{
    a = square_matrix(std::move(a));
    const std::ptrdiff_t size = sizeof(double);
    const int n = static_cast<int>(a.shape(0));
    const auto* data = static_cast<const double*>(a.data());
    const int count = threads > 0 ? threads : program_threads(0);
    const korvane::HessenbergForm form = released(n, [&](korvane::Progress* progress) {
        return korvane::hessenberg(n, data, a.strides(0) / size, a.strides(1) / size, calc_q, count,
                                   progress);
    });
    const py::ssize_t m = n;
    return py::make_tuple(array_of(form.h, {m, m}),
                          calc_q ? py::object(array_of(form.q, {m, m})) : py::none());
}

// For bench/python_bench.py: seconds per korvane::solve of a (C-ordered
// float64), repeated on the calling thread with no Python between, the
// measure of what the binding adds.
double library_seconds(py::array_t<double, py::array::c_style | py::array::forcecast> a,
                       bool vectors, int repeats)
{
    if (a.ndim() != 2 || a.shape(0) != a.shape(1) || repeats < 1)
        throw py::value_error("expected a square array and repeats of at least 1");
    const int n = static_cast<int>(a.shape(0));
    korvane::Options options;
    options.want_vectors = vectors;
    options.threads = 1;
    py::gil_scoped_release release;
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < repeats; ++k)
        korvane::solve(n, a.data(), options);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / repeats;
}

} // namespace

PYBIND11_MODULE(_korvane, m)
{
    m.doc() = "The Korvane library's solve for numpy arrays; use the functions of korvane.";
    m.attr("version") = KORVANE_VERSION;
    m.def("solve", &solve, py::arg("a"), py::arg("vectors"), py::arg("condition"),
          py::arg("balance"), py::arg("threads"),
          "solve(a, vectors, condition, balance, threads) -> dict\n\n"
          "The library's solve of a, a square float64 array of any strides, which\n"
          "is read and never changed. threads 0 follows KORVANE_THREADS and the\n"
          "cores. The dict holds ierr, wr, wi, vectors (the real layout, or None),\n"
          "condition, error_bound and left_vectors (None without condition).");
    m.def("schur", &schur, py::arg("a"), py::arg("threads"),
          "schur(a, threads) -> dict\n\n"
          "The library's real Schur form of a, a square float64 array of any\n"
          "strides, read and never changed: ierr, wr, wi, t and z (None when\n"
          "ierr is not -1), a = z @ t @ z.T.");
    m.def("hessenberg", &hessenberg, py::arg("a"), py::arg("calc_q"), py::arg("threads"),
          "hessenberg(a, calc_q, threads) -> (H, Q or None)\n\n"
          "The orthogonal reduction of a, a square float64 array of any strides, to\n"
          "upper Hessenberg form, a = Q H Q^T; threads 0 follows KORVANE_THREADS and\n"
          "the cores.");
    m.def("library_seconds", &library_seconds, py::arg("a"), py::arg("vectors"),
          py::arg("repeats"),
          "library_seconds(a, vectors, repeats) -> float\n\n"
          "Seconds per korvane::solve of a on one thread, timed in C++ (for the\n"
          "benchmark of the binding's cost).");
}
