"""Korvane: eigenvalues and eigenvectors of real general matrices, the same
to the last bit on every machine and every thread count.

The functions follow scipy.linalg's calling conventions, so that

    from korvane import eig, eigvals

can stand in for the import from scipy.linalg:

    eig(a, left=False, right=True, *, balance="classic", threads=None,
        check_finite=True)              -> w[, vl][, vr]
    eigvals(a, *, balance="classic", threads=None, check_finite=True) -> w
    schur(a, output="real", *, threads=None) -> T, Z
    solve(a, *, vectors=False, condition=False, balance="classic",
          threads=None)                 -> Result
    hessenberg(a, calc_q=False, *, threads=None) -> h or (h, q)
    plot_spectrum(result, ax=None)      -> matplotlib axes

The eigenvalues are not sorted: they come in the order the solver finds
them, a complex conjugate pair on neighbouring places with the member of
positive imaginary part first. solve gives the program's own doubles
(those of `korvane --format json --digits 17`), its real layout of the
eigenvectors, and each eigenvalue's condition number and error bound.

Errors, each naming the argument: ValueError for an array that is not square
and 2-D, a masked array, a non-finite entry, an unknown balance and a
threads that is not None or a whole number from 1 to 2**31 - 1; TypeError
for complex or non-numeric input and for a flag without a truth value; ConvergenceError (a numpy.linalg.LinAlgError) from eig and eigvals
when the QR iteration gives up; MemoryError when the arrays cannot be had.
The GIL is released while the solver runs, and Ctrl-C stops a long solve
with KeyboardInterrupt.
"""

import numpy as np

from . import _korvane

__version__ = _korvane.version

__all__ = ["eig", "eigvals", "schur", "solve", "hessenberg", "Result", "ConvergenceError", "plot_spectrum",
           "__version__"]


class ConvergenceError(np.linalg.LinAlgError):
    """The QR iteration gave up before it had every eigenvalue.

    Raised by eig and eigvals; solve returns the same outcome with its ierr
    and raises nothing.

    Attributes:
        ierr: k > 0: the iteration gave up on the eigenvalue at index k-1.
        w: the eigenvalues (complex128); NaN at the places the iteration
           had not reached.
    """

    def __init__(self, ierr, w):
        super().__init__(
            f"the QR iteration did not converge (ierr = {ierr}): it gave up on the "
            f"eigenvalue at index {ierr - 1}; the eigenvalues it had not reached are NaN")
        self.ierr = ierr
        self.w = w


class Result:
    """What solve computed, as the program has it.

    Attributes:
        n: the order of the matrix.
        w: the eigenvalues, complex128 (n,), wr + 1j * wi.
        wr, wi: their real and imaginary parts, float64 (n,), exactly the
            program's doubles. A real eigenvalue has wi exactly 0; a
            conjugate pair takes places j, j+1 with wi[j] > 0 and
            wi[j+1] = -wi[j].
        vectors: the unit right eigenvectors in the program's real layout,
            float64 (n, n), or None (not asked for, or ierr is not -1).
            Column j belongs to eigenvalue j; for a pair at j, j+1, columns
            j and j+1 hold the real and imaginary parts of the eigenvector
            of w[j], and its conjugate belongs to w[j+1].
        vr: the same as complex128 (n, n) columns, vr[:, j] the unit
            eigenvector of w[j], as scipy.linalg.eig gives them; or None.
        vl: the unit left eigenvectors as complex128 columns,
            vl[:, j].conj() @ a == w[j] * vl[:, j].conj(); with condition
            only, else None.
        condition: kappa_j = 1 / |vl[:, j]^H vr[:, j]|, float64 (n,), inf
            for a defective eigenvalue or one too close to another for a
            first-order bound; with condition only, else None.
        error_bound: 2^-52 * |a|_F * kappa_j, the first-order bound on the
            error of w[j]; with condition only, else None.
        ierr: -1 on a normal end; k > 0 when the QR iteration gave up on
            the eigenvalue at index k-1 (the places it had not reached are
            NaN, and there are no vectors or condition numbers).
        converged: ierr == -1.
    """

    __slots__ = ("n", "w", "wr", "wi", "vectors", "vr", "vl", "condition", "error_bound",
                 "ierr", "converged")

    def __init__(self, raw):
        self.wr = raw["wr"]
        self.wi = raw["wi"]
        self.n = self.wr.shape[0]
        self.ierr = raw["ierr"]
        self.converged = self.ierr == -1
        self.w = _complex(self.wr, self.wi)
        self.vectors = raw["vectors"]
        self.vr = None if self.vectors is None else _complex_vectors(self.vectors, self.wi)
        left = raw["left_vectors"]
        self.vl = None if left is None else _complex_vectors(left, self.wi)
        self.condition = raw["condition"]
        self.error_bound = raw["error_bound"]

    def __repr__(self):
        parts = [f"n={self.n}", f"ierr={self.ierr}"]
        if self.vectors is not None:
            parts.append("vectors")
        if self.condition is not None:
            parts.append("condition")
        if self.n <= 4:
            parts.append(f"w={np.array2string(self.w, separator=', ')}")
        return f"korvane.Result({', '.join(parts)})"


def _complex(re, im):
    out = np.empty(re.shape, dtype=np.complex128)
    out.real = re
    out.imag = im
    return out


def _complex_vectors(v, wi):
    """The real layout as complex columns: for a pair at j, j+1, columns j
    and j+1 hold the real and imaginary parts of the vector of w[j]; the
    vector of w[j+1] is its conjugate."""
    out = v.astype(np.complex128)
    first = np.flatnonzero(wi > 0)
    second = first + 1
    out.imag[:, first] = v[:, second]
    out.real[:, second] = v[:, first]
    out.imag[:, second] = -v[:, second]
    return out


def _as_matrix(a):
    """a as a float64 ndarray; a float64 ndarray (of any order or strides)
    is passed on as it is, the rest converted. The extension checks that it
    is square, the library that every entry is finite, as it copies them."""
    if np.ma.isMaskedArray(a):
        # As scipy.linalg: the values under the mask are not the caller's data.
        raise ValueError("a is a masked array: masked arrays are not supported; pass "
                         "a.filled(value) to solve with the masked entries set to value")
    try:
        arr = np.asarray(a)
    except (ValueError, TypeError) as e:
        raise ValueError(f"a does not convert to an array of numbers (a ragged list?): {e}") from None
    if np.iscomplexobj(arr):
        raise TypeError("korvane solves real matrices: a is complex "
                        f"({arr.dtype}); pass its real part if that is what is meant")
    if arr.dtype.kind not in "biuf":
        raise TypeError(f"a: expected an array of real numbers, not of {arr.dtype}")
    if arr.dtype != np.float64:
        arr = arr.astype(np.float64)
    return arr


# The largest count the library's Options::threads holds, as the program's
# --threads takes it.
_MOST_THREADS = 2**31 - 1


def _threads_of(threads):
    if threads is None:
        return 0
    if isinstance(threads, (bool, np.bool_)) or not isinstance(threads, (int, np.integer)) or \
            not 1 <= threads <= _MOST_THREADS:
        raise ValueError("threads must be None or a whole number from 1 to "
                         f"{_MOST_THREADS}, not {threads!r}")
    return int(threads)


def _flag(name, value):
    """value's truth, as scipy takes its flags; a value without one (an
    array of several entries, say) is a TypeError naming the argument."""
    try:
        return bool(value)
    except Exception:
        raise TypeError(f"{name} must be True or False, not {value!r}") from None


def _solve(a, vectors, condition, balance, threads):
    if not isinstance(balance, str):
        raise ValueError(f"balance must be 'classic', 'careful' or 'none', not {balance!r}")
    vectors = _flag("vectors", vectors)
    condition = _flag("condition", condition)
    threads = _threads_of(threads)
    arr = _as_matrix(a)
    return Result(_korvane.solve(arr, vectors, condition, balance, threads))


def solve(a, *, vectors=False, condition=False, balance="classic", threads=None):
    """Eigenvalues, and on request eigenvectors and condition numbers, of
    the real square matrix a, as a Result.

    Arguments:
        a: anything that converts to a real square 2-D array (lists,
           integers, booleans, float32, any order and strides); it is read
           and never changed.
        vectors: compute the unit right eigenvectors (Result.vectors, .vr).
        condition: compute each eigenvalue's condition number, error bound
           and unit left eigenvector (Result.condition, .error_bound, .vl);
           costs O(n^3) more.
        balance: "classic" (the program's default), "careful" or "none":
           the balancing before the reduction.
        threads: None follows the environment variable KORVANE_THREADS and
           the cores, as the program does; N uses N threads. Every count
           gives the same bits.

    A convergence failure is no exception here: it shows as Result.ierr > 0.
    Raises ValueError, TypeError and MemoryError as eig does.
    """
    return _solve(a, vectors, condition, balance, threads)


def eig(a, left=False, right=True, *, balance="classic", threads=None, check_finite=True):
    """Eigenvalues and right and/or left eigenvectors of the real square
    matrix a, in the manner of scipy.linalg.eig.

    Returns w (complex128, (n,)), then vl if left, then vr if right
    (complex128, (n, n), unit columns): vr[:, j] is the eigenvector of w[j],
    a @ vr[:, j] == w[j] * vr[:, j], and vl[:, j].conj() @ a ==
    w[j] * vl[:, j].conj(). With neither, w alone. The eigenvalues come in
    Korvane's order (unsorted, a conjugate pair on neighbouring places, the
    positive imaginary part first) and the vectors with the program's sign
    and phase.

    Arguments:
        a: anything that converts to a real square 2-D array; never changed.
        left, right: which eigenvectors to return.
        balance: "classic", "careful" or "none" (see solve).
        threads: None (KORVANE_THREADS, else one per core) or N; every count
           gives the same bits.
        check_finite: accepted for scipy's sake. Korvane checks every entry
           either way, so a non-finite entry is a ValueError whatever it
           says.

    Raises:
        ValueError: a is not square and 2-D, is a masked array, has an
            infinite or NaN entry; balance is unknown; threads is not None
            or a whole number from 1 to 2**31 - 1.
        TypeError: a is complex, or not numbers; left, right or
            check_finite has no truth value.
        ConvergenceError: the QR iteration gave up (its ierr and partial w
            ride on the exception).
        MemoryError: the arrays cannot be had.
    """
    left, right = _flag("left", left), _flag("right", right)
    _flag("check_finite", check_finite)
    r = _solve(a, right, left, balance, threads)
    if not r.converged:
        raise ConvergenceError(r.ierr, r.w)
    out = (r.w,)
    if left:
        out += (r.vl,)
    if right:
        out += (r.vr,)
    return out[0] if len(out) == 1 else out


def eigvals(a, *, balance="classic", threads=None, check_finite=True):
    """The eigenvalues of the real square matrix a (complex128, (n,)), in
    the manner of scipy.linalg.eigvals, through the solver's
    eigenvalue-only path: the same bits as eig's w, in a fraction of the
    time. Arguments and errors as for eig."""
    _flag("check_finite", check_finite)
    r = _solve(a, False, False, balance, threads)
    if not r.converged:
        raise ConvergenceError(r.ierr, r.w)
    return r.w


def schur(a, output="real", *, threads=None):
    """The real Schur form of the real square matrix a, in the manner of
    scipy.linalg.schur: T, Z (float64, (n, n)) with a = Z @ T @ Z.T, Z
    orthogonal and T upper quasi-triangular. Each 2 x 2 diagonal block of T
    holds a complex conjugate pair in standard form: equal diagonal
    entries, off-diagonal entries of opposite signs. The eigenvalues come in
    the order the iteration finds them, unsorted. Computed by the orthogonal
    engine (Householder reduction, multishift QR with aggressive early
    deflation), without balancing.

    Arguments:
        a: anything that converts to a real square 2-D array; never changed.
        output: "real" (or "r"); the complex Schur form is not offered.
        threads: None (KORVANE_THREADS, else one per core) or N; every count
           gives the same bits.

    Raises:
        ValueError: a is not square and 2-D, has an infinite or NaN entry,
            or output is not "real".
        TypeError: a is complex, or not numbers.
        ConvergenceError: the iteration gave up (its ierr and partial
            eigenvalues ride on the exception).
        MemoryError: the arrays cannot be had.
    """
    if not isinstance(output, str) or output not in ("real", "r"):
        raise ValueError(f"output must be 'real': korvane gives the real Schur form only, "
                         f"not {output!r}")
    arr = _as_matrix(a)
    raw = _korvane.schur(arr, _threads_of(threads))
    if raw["ierr"] != -1:
        raise ConvergenceError(raw["ierr"], _complex(raw["wr"], raw["wi"]))
    return raw["t"], raw["z"]


def hessenberg(a, calc_q=False, *, threads=None):
    """The upper Hessenberg form of the real square matrix a by orthogonal
    (Householder) similarity transformations, in the manner of
    scipy.linalg.hessenberg: h, or (h, q) with calc_q, such that
    a == q @ h @ q.T to rounding, q orthogonal and h zero below its first
    subdiagonal (float64 (n, n) arrays). No balancing is applied.

    Arguments:
        a: anything that converts to a real square 2-D array; never changed.
        calc_q: also return q.
        threads: None (KORVANE_THREADS, else one per core) or N; every count
           gives the same bits, as does every processor.

    Raises ValueError (not square and 2-D, an infinite or NaN entry),
    TypeError (complex or not numbers) and MemoryError, as eig does; Ctrl-C
    stops a long reduction with KeyboardInterrupt, as it stops a solve.
    """
    h, q = _korvane.hessenberg(_as_matrix(a), bool(calc_q), _threads_of(threads))
    return (h, q) if calc_q else h


def plot_spectrum(result, ax=None):
    """Draw the eigenvalues of result (a Result, or an array of eigenvalues)
    in the complex plane, one marker each, and, when result holds condition
    numbers, each eigenvalue's error-bound disk to scale (infinite bounds
    are not drawn). Draws into ax, or the current axes of matplotlib.pyplot;
    returns the axes. matplotlib is an optional dependency: without it this
    raises ImportError."""
    try:
        import matplotlib.patches as patches
        if ax is None:
            import matplotlib.pyplot as plt
            ax = plt.gca()
    except ImportError as e:
        raise ImportError("korvane.plot_spectrum needs matplotlib (Debian: apt-get install "
                          "python3-matplotlib; elsewhere: pip install matplotlib)") from e
    if isinstance(result, Result):
        w, bound = result.w, result.error_bound
    else:
        try:
            values = np.asarray(result)
        except (ValueError, TypeError):
            values = np.asarray(None)
        if values.dtype.kind not in "biufc":
            raise TypeError("result must be a korvane.Result or an array of eigenvalues, "
                            f"not {type(result).__name__}")
        w, bound = values.astype(np.complex128).ravel(), None
    ax.plot(w.real, w.imag, linestyle="none", marker="o", markersize=4, label="eigenvalues")
    if bound is not None:
        for z, radius in zip(w, bound):
            if np.isfinite(radius):
                ax.add_patch(patches.Circle((z.real, z.imag), radius, fill=False,
                                            linewidth=0.8, color="tab:red"))
    ax.set_aspect("equal", adjustable="datalim")
    ax.set_xlabel("Re")
    ax.set_ylabel("Im")
    return ax
