"""korvane.hessenberg: scipy.linalg.hessenberg's conventions (h, or (h, q)
with a = q h q^T), its accuracy beside scipy's on the same matrices, the same
bits for every layout and thread count, and the errors of bad input."""

import numpy as np
import pytest

import korvane
from conftest import graded_matrix, random_matrix

EPS = 2.0**-52


def ratios(a, h, q):
    """|a - q h q^T|_F / (|a|_F n eps) and |q^T q - I|_F / (n eps)."""
    n = a.shape[0]
    unit = n * EPS
    residual = np.linalg.norm(a - q @ h @ q.T) / max(np.linalg.norm(a), np.finfo(float).tiny)
    orthogonality = np.linalg.norm(q.T @ q - np.eye(n))
    return residual / unit, orthogonality / unit


CASES = [(f"random {n}", random_matrix(n, n)) for n in (3, 10, 40, 100)] + \
        [("graded 50", graded_matrix(50, 2))]


@pytest.mark.parametrize("name, a", CASES, ids=[c[0] for c in CASES])
def test_the_form_and_its_q(name, a):
    h, q = korvane.hessenberg(a, calc_q=True)
    assert h.shape == q.shape == a.shape and h.dtype == q.dtype == np.float64
    assert np.all(np.tril(h, -2) == 0.0)
    residual, orthogonality = ratios(a, h, q)
    assert residual < 1.0 and orthogonality < 1.0
    # h alone is the very h that comes with q.
    assert np.array_equal(korvane.hessenberg(a), h)


@pytest.mark.parametrize("name, a", CASES, ids=[c[0] for c in CASES])
def test_as_accurate_as_scipy(name, a):
    scipy_linalg = pytest.importorskip("scipy.linalg")
    hs, qs = scipy_linalg.hessenberg(a, calc_q=True)
    ours = ratios(a, *korvane.hessenberg(a, calc_q=True))
    theirs = ratios(a, hs, qs)
    for mine, peer in zip(ours, theirs):
        assert mine <= max(1.0, 2.0 * peer)


def test_every_layout_and_thread_count_gives_the_same_bits():
    # Above the order from which the solve takes more than one thread.
    a = random_matrix(530, 3)
    h, q = korvane.hessenberg(a, calc_q=True, threads=1)
    for layout in (np.asfortranarray(a), np.repeat(a, 2, axis=1)[:, ::2]):
        h2, q2 = korvane.hessenberg(layout, calc_q=True, threads=4)
        assert np.array_equal(h2, h) and np.array_equal(q2, q)


@pytest.mark.parametrize("a, h", [
    (np.zeros((0, 0)), np.zeros((0, 0))),
    ([[5.0]], [[5.0]]),
    ([[1, 2], [3, 4]], [[1.0, 2.0], [3.0, 4.0]]),
], ids=["order 0", "order 1", "order 2, already Hessenberg"])
def test_small_orders(a, h):
    got_h, got_q = korvane.hessenberg(a, calc_q=True)
    assert np.array_equal(got_h, np.array(h)) and np.array_equal(got_q, np.eye(len(h)))


@pytest.mark.parametrize("a, error", [
    (np.array([[1.0, np.nan], [0.0, 1.0]]), ValueError),
    (np.array([[1.0, 2.0], [np.inf, 1.0]]), ValueError),
    (np.ones((2, 3)), ValueError),
    (np.ones((2, 2)) * 1j, TypeError),
], ids=["NaN", "infinity", "not square", "complex"])
def test_bad_input(a, error):
    with pytest.raises(error):
        korvane.hessenberg(a)
