"""The calling conventions: what eig, eigvals and solve return, the inputs
they take, the errors they raise, and the orders 0, 1 and 2."""

import re

import numpy as np
import pytest

import korvane
from conftest import random_matrix


def bits(x):
    """The exact doubles of an array (complex as its two parts), for ==."""
    x = np.ascontiguousarray(x)
    if np.iscomplexobj(x):
        x = x.view(np.float64)
    return x.view(np.uint64)


ROTATION = [[0.0, -2.0], [2.0, 0.0]]  # eigenvalues +-2i


@pytest.mark.parametrize("left, right, shapes", [
    (False, True, [(3,), (3, 3)]),
    (True, False, [(3,), (3, 3)]),
    (True, True, [(3,), (3, 3), (3, 3)]),
    (False, False, [(3,)]),
])
def test_eig_returns_what_scipy_returns(left, right, shapes):
    a = random_matrix(3, 1)
    out = korvane.eig(a, left=left, right=right)
    out = out if isinstance(out, tuple) else (out,)
    assert [x.shape for x in out] == shapes
    assert all(x.dtype == np.complex128 for x in out)
    w = korvane.eigvals(a)
    np.testing.assert_array_equal(bits(out[0]), bits(w))


def test_eig_left_and_right_in_scipys_order():
    a = random_matrix(5, 2)
    w, vl, vr = korvane.eig(a, left=True)
    r = korvane.solve(a, vectors=True, condition=True)
    np.testing.assert_array_equal(bits(w), bits(r.w))
    np.testing.assert_array_equal(bits(vl), bits(r.vl))
    np.testing.assert_array_equal(bits(vr), bits(r.vr))


def test_conjugate_pairs_in_the_programs_layout():
    # A 2x2 rotation block beside a real eigenvalue: w = 3, 2i, -2i after
    # balancing isolates the 3.
    a = np.array([[0.0, -2.0, 1.0], [2.0, 0.0, 1.0], [0.0, 0.0, 3.0]])
    r = korvane.solve(a, vectors=True)
    pair = int(np.flatnonzero(r.wi > 0)[0])
    assert r.wi[pair] == -r.wi[pair + 1] > 0
    assert r.wr[pair] == r.wr[pair + 1]
    # Columns pair, pair+1 of the real layout are the real and imaginary
    # parts of the vector of w[pair]; w[pair+1] has its conjugate.
    np.testing.assert_array_equal(bits(r.vr[:, pair].real), bits(r.vectors[:, pair]))
    np.testing.assert_array_equal(bits(r.vr[:, pair].imag), bits(r.vectors[:, pair + 1]))
    np.testing.assert_array_equal(bits(r.vr[:, pair + 1]), bits(np.conj(r.vr[:, pair])))
    real = [j for j in range(3) if r.wi[j] == 0][0]
    np.testing.assert_array_equal(bits(r.vr[:, real].real), bits(r.vectors[:, real]))
    assert np.all(r.vr[:, real].imag == 0)
    np.testing.assert_allclose(np.linalg.norm(r.vr, axis=0), 1.0, rtol=1e-15)
    np.testing.assert_allclose(a @ r.vr, r.vr * r.w, atol=1e-14)


def test_result_fields_and_repr():
    r = korvane.solve(ROTATION)
    assert (r.n, r.ierr, r.converged) == (2, -1, True)
    assert r.vectors is r.vr is r.vl is r.condition is r.error_bound is None
    np.testing.assert_array_equal(r.w, [2j, -2j])
    assert repr(r) == "korvane.Result(n=2, ierr=-1, w=[0.+2.j, 0.-2.j])"
    r = korvane.solve(random_matrix(6, 3), vectors=True, condition=True)
    assert repr(r) == "korvane.Result(n=6, ierr=-1, vectors, condition)"
    assert r.condition.shape == r.error_bound.shape == (6,)
    assert np.all(r.condition >= 1.0)


def test_version_is_the_programs():
    import re
    assert re.fullmatch(r"\d+\.\d+\.\d+", korvane.__version__)


@pytest.mark.parametrize("name", ["eig", "eigvals", "solve", "plot_spectrum", "Result",
                                  "ConvergenceError"])
def test_every_function_explains_itself(name):
    assert len(getattr(korvane, name).__doc__) > 200


# Inputs as numpy users pass them: each must give the bits of the float64
# C-ordered array of the same values, and leave the caller's array as it was.
M = [[4.0, 1.0, -2.0], [1.0, 0.0, 3.0], [-1.0, 2.0, 5.0]]
BASE = np.array(M)
INPUTS = [
    ("nested lists", lambda: M),
    ("tuples", lambda: tuple(tuple(row) for row in M)),
    ("integers", lambda: BASE.astype(np.int64)),
    ("small integers", lambda: BASE.astype(np.int8)),
    ("float32", lambda: BASE.astype(np.float32)),
    ("Fortran order", lambda: np.asfortranarray(BASE)),
    ("a strided view", lambda: np.repeat(np.repeat(BASE, 2, axis=0), 3, axis=1)[::2, ::3]),
    ("reversed strides", lambda: BASE[::-1, ::-1].copy()[::-1, ::-1]),
    ("a transposed view", lambda: BASE.T.copy().T),
    ("read-only", lambda: np.frombuffer(BASE.tobytes(), dtype=np.float64).reshape(3, 3)),
    ("zero strides", lambda: np.lib.stride_tricks.as_strided(BASE, (3, 3), (0, 0))),
]


@pytest.mark.parametrize("name, make", INPUTS, ids=[i[0] for i in INPUTS])
def test_inputs_convert_to_the_same_bits(name, make):
    given = make()
    before = np.array(given, copy=True)
    values = np.array(given, dtype=np.float64, order="C")
    want = korvane.solve(values, vectors=True)
    got = korvane.solve(given, vectors=True)
    np.testing.assert_array_equal(bits(got.w), bits(want.w))
    np.testing.assert_array_equal(bits(got.vectors), bits(want.vectors))
    np.testing.assert_array_equal(np.asarray(given), before)


def test_booleans_are_zeros_and_ones():
    a = np.array([[True, False], [True, True]])
    np.testing.assert_array_equal(korvane.eigvals(a), [1.0, 1.0])


@pytest.mark.parametrize("call", [
    lambda a: korvane.eig(a),
    lambda a: korvane.eigvals(a),
    lambda a: korvane.solve(a),
], ids=["eig", "eigvals", "solve"])
@pytest.mark.parametrize("a, error, words", [
    (np.zeros((2, 3)), ValueError, "square"),
    (np.zeros(4), ValueError, "square"),
    (np.zeros((2, 2, 2)), ValueError, "square"),
    (5.0, ValueError, "square"),
    ([[1.0, 2.0], [3.0]], ValueError, ""),
    ([[1.0, np.nan], [0.0, 1.0]], ValueError, "entry (0, 1)"),
    ([[1.0, 0.0], [-np.inf, 1.0]], ValueError, "entry (1, 0)"),
    (np.eye(2, dtype=np.complex128), TypeError, "complex"),
    ([[1j, 0], [0, 1]], TypeError, "complex"),
    ([["a", "b"], ["c", "d"]], TypeError, "real numbers"),
    (np.array([[None, 1], [2, 3]], dtype=object), TypeError, "real numbers"),
    # As scipy.linalg: the values hidden by the mask are not the caller's data.
    (np.ma.masked_array(np.eye(2), mask=[[False, True], [False, False]]), ValueError,
     "masked arrays are not supported"),
    (np.ma.masked_array(np.eye(2)), ValueError, "masked arrays are not supported"),
], ids=["2x3", "1-D", "3-D", "scalar", "ragged", "NaN", "-inf", "complex128",
        "complex list", "strings", "objects", "masked", "masked, nothing masked"])
def test_bad_arrays(call, a, error, words):
    with pytest.raises(error, match=words.replace("(", r"\(").replace(")", r"\)")):
        call(a)


@pytest.mark.parametrize("kwargs, words", [
    ({"balance": "clasic"}, "balance"),
    ({"balance": None}, "balance"),
    ({"threads": 0}, "threads"),
    ({"threads": -1}, "threads"),
    ({"threads": 1.5}, "threads"),
    # Beyond what the library's count holds, as the program's --threads.
    ({"threads": 2**31}, "threads"),
    ({"threads": np.int64(2**40)}, "threads"),
    ({"threads": True}, "threads"),
])
def test_bad_options(kwargs, words):
    for call in (korvane.eig, korvane.eigvals, korvane.solve):
        with pytest.raises(ValueError, match=words):
            call(np.eye(2), **kwargs)


# Every wrong argument is told by the package, naming the argument, and
# never as the extension's C++ signature.
@pytest.mark.parametrize("call, error, name", [
    (lambda: korvane.eig(np.eye(2), threads=2**31), ValueError, "threads"),
    (lambda: korvane.solve(np.eye(2), threads=2**64), ValueError, "threads"),
    (lambda: korvane.eig(np.eye(2), left=np.array([1, 0])), TypeError, "left"),
    (lambda: korvane.eig(np.eye(2), right=np.array([1, 0])), TypeError, "right"),
    (lambda: korvane.eig(np.eye(2), check_finite=np.array([1, 0])), TypeError, "check_finite"),
    (lambda: korvane.eigvals(np.eye(2), check_finite=np.array([1, 0])), TypeError, "check_finite"),
    (lambda: korvane.solve(np.eye(2), vectors=np.array([1, 0])), TypeError, "vectors"),
    (lambda: korvane.solve(np.eye(2), condition=np.array([1, 0])), TypeError, "condition"),
    (lambda: korvane.solve(np.eye(2), balance=b"classic"), ValueError, "balance"),
    (lambda: korvane.eig([[1.0, 2.0], [3.0]]), ValueError, "a"),
    (lambda: korvane.eigvals([[1.0, np.inf], [0.0, 1.0]]), ValueError, "a"),
    (lambda: korvane.solve(np.zeros((2, 3))), ValueError, "a"),
    (lambda: korvane.plot_spectrum("1+2j"), TypeError, "result"),
], ids=["eig threads", "solve threads", "left", "right", "eig check_finite",
        "eigvals check_finite", "vectors", "condition", "balance", "ragged a",
        "non-finite a", "non-square a", "plot_spectrum result"])
def test_errors_name_the_argument(call, error, name):
    with pytest.raises(error) as raised:
        call()
    message = str(raised.value)
    assert re.match(rf"{name}\b", message), message
    assert "incompatible function arguments" not in message and "korvane::" not in message


def test_check_finite_false_still_refuses_what_is_not_finite():
    # The library checks every entry itself: no result from a NaN.
    with pytest.raises(ValueError, match="not a finite number"):
        korvane.eig([[1.0, np.inf], [0.0, 1.0]], check_finite=False)


def test_an_order_too_large_for_memory_is_a_memory_error():
    # One double seen as a million by a million matrix: the solve's own copy
    # (8 TB) cannot be had.
    huge = np.lib.stride_tricks.as_strided(np.ones(1), (10**6, 10**6), (0, 0))
    with pytest.raises(MemoryError):
        korvane.eigvals(huge)


# Orders 0, 1 and 2: empty results, the entry itself, and the smallest
# matrix the iteration works on.
@pytest.mark.parametrize("a, w, vr", [
    (np.zeros((0, 0)), [], np.zeros((0, 0))),
    ([[-7.5]], [-7.5], [[1.0]]),
    ([[0.0]], [0.0], [[1.0]]),
    ([[2.0, 0.0], [0.0, 3.0]], [2.0, 3.0], [[1.0, 0.0], [0.0, 1.0]]),
], ids=["n=0", "n=1", "n=1 zero", "n=2 diagonal"])
def test_small_orders(a, w, vr):
    got_w, got_vl, got_vr = korvane.eig(a, left=True)
    n = len(w)
    assert got_w.shape == (n,) and got_vr.shape == got_vl.shape == (n, n)
    np.testing.assert_array_equal(got_w, w)
    np.testing.assert_array_equal(got_vr, vr)
    np.testing.assert_array_equal(got_vl, vr)
    r = korvane.solve(a, vectors=True, condition=True)
    np.testing.assert_array_equal(r.condition, np.ones(n))
    assert r.ierr == -1
    np.testing.assert_array_equal(korvane.eigvals(a), w)


def test_order_one_error_bound_is_eps_times_the_entry():
    r = korvane.solve([[-3.0]], condition=True)
    assert r.error_bound[0] == 3.0 * 2.0**-52


def test_order_two_complex_pair():
    w, vr = korvane.eig(ROTATION)
    np.testing.assert_array_equal(w, [2j, -2j])
    np.testing.assert_allclose(np.array(ROTATION) @ vr, vr * w, atol=1e-15)


# Entries too wide for any scaling: the QR iteration gives up at once, with
# ierr = 3 and no eigenvalue found.
NOT_CONVERGING = [[0, 6.81e114, 5.35e-94],
                  [1.72e288, 2.24e213, 2.78e248],
                  [5.43e144, 1.05e242, 2.46e-234]]


@pytest.mark.parametrize("call", [korvane.eig, korvane.eigvals], ids=["eig", "eigvals"])
def test_convergence_failure_raises_with_ierr_and_the_partial_eigenvalues(call):
    with pytest.raises(korvane.ConvergenceError, match="ierr = 3") as raised:
        call(NOT_CONVERGING)
    assert isinstance(raised.value, np.linalg.LinAlgError)
    assert raised.value.ierr == 3
    assert raised.value.w.shape == (3,) and np.all(np.isnan(raised.value.w))


def test_convergence_failure_is_a_result_of_solve():
    r = korvane.solve(NOT_CONVERGING, vectors=True, condition=True)
    assert (r.ierr, r.converged) == (3, False)
    assert np.all(np.isnan(r.wr)) and np.all(np.isnan(r.wi))
    assert r.vectors is r.vr is r.vl is r.condition is None
