"""korvane.schur: the real Schur form a = Z T Z^T with scipy's conventions,
T in standard form, the same bits on any thread count, and clear errors."""

import numpy as np
import pytest

import korvane
from conftest import graded_matrix, random_matrix, structured_matrices

EPS = 2.0**-52

CASES = [(f"random {n}", random_matrix(n, n)) for n in (2, 3, 10, 120, 600)] + \
        [("graded 80", graded_matrix(80, 4))] + \
        [(name, a) for name, a, _ in structured_matrices()]


def standard_form_fault(t):
    """What breaks the real Schur form in standard form, or None."""
    n = t.shape[0]
    if np.any(np.tril(t, -2) != 0):
        return "nonzero below the subdiagonal"
    sub = np.diag(t, -1)
    for j in np.flatnonzero(sub):
        if j + 1 < n - 1 and sub[j + 1] != 0:
            return f"two subdiagonal elements in a row at {j}"
        if t[j, j] != t[j + 1, j + 1] or not t[j, j + 1] * t[j + 1, j] < 0:
            return f"2x2 block at {j} not in standard form"
    return None


@pytest.mark.parametrize("name, a", CASES, ids=[c[0] for c in CASES])
def test_schur_form(name, a):
    n = a.shape[0]
    t, z = korvane.schur(a)
    assert t.shape == z.shape == (n, n) and t.dtype == z.dtype == np.float64
    assert standard_form_fault(t) is None
    assert np.linalg.norm(a - z @ t @ z.T) <= 4 * n * EPS * np.linalg.norm(a)
    assert np.linalg.norm(z.T @ z - np.eye(n)) <= 6 * n * EPS
    # The eigenvalues of T's blocks are the matrix's.
    w = np.sort_complex(np.linalg.eigvals(t))
    assert np.allclose(w, np.sort_complex(np.linalg.eigvals(a)), atol=1e-8 * np.linalg.norm(a))


def test_same_bits_on_any_thread_count():
    a = random_matrix(700, 3)
    t1, z1 = korvane.schur(a, threads=1)
    for threads in (2, 5):
        t, z = korvane.schur(a, threads=threads)
        assert t.tobytes() == t1.tobytes() and z.tobytes() == z1.tobytes()


def test_layouts_and_small_orders():
    a = random_matrix(30, 8)
    t, z = korvane.schur(a)
    tf, zf = korvane.schur(np.asfortranarray(a))
    assert t.tobytes() == tf.tobytes() and z.tobytes() == zf.tobytes()
    tl, zl = korvane.schur(a.tolist(), "r")
    assert tl.tobytes() == t.tobytes()
    t1, z1 = korvane.schur([[2.5]])
    assert t1.tolist() == [[2.5]] and z1.tolist() == [[1.0]]
    t0, z0 = korvane.schur(np.zeros((0, 0)))
    assert t0.shape == z0.shape == (0, 0)
    # A rotation is one complex pair, already in standard form.
    t, z = korvane.schur([[0.0, -1.0], [1.0, 0.0]])
    assert standard_form_fault(t) is None and abs(t[0, 1] * t[1, 0] + 1) < 4 * EPS


@pytest.mark.parametrize("a, output, error", [
    (np.ones((2, 3)), "real", ValueError),
    (np.array([[1.0, np.nan], [0.0, 1.0]]), "real", ValueError),
    (np.eye(3), "complex", ValueError),
    (np.eye(3, dtype=complex), "real", TypeError),
    (np.array([["a"]]), "real", TypeError),
])
def test_bad_input(a, output, error):
    with pytest.raises(error):
        korvane.schur(a, output)


def test_against_scipy():
    scipy_linalg = pytest.importorskip("scipy.linalg")
    a = random_matrix(200, 9)
    t, z = korvane.schur(a)
    ts, zs = scipy_linalg.schur(a)
    n = a.shape[0]
    ours = np.linalg.norm(a - z @ t @ z.T) / (np.linalg.norm(a) * n * EPS)
    theirs = np.linalg.norm(a - zs @ ts @ zs.T) / (np.linalg.norm(a) * n * EPS)
    assert ours <= max(1.0, 2 * theirs)
