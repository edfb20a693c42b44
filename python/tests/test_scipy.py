"""Korvane against scipy.linalg.eig on the same matrices: residuals of the
same order, eigenvalues within Korvane's own error bounds of scipy's, and
left eigenvectors that are left eigenvectors."""

import numpy as np
import pytest

import korvane
from conftest import graded_matrix, random_matrix, structured_matrices

scipy_linalg = pytest.importorskip("scipy.linalg")

EPS = 2.0**-52

CASES = [(f"random {n}", random_matrix(n, n)) for n in (2, 3, 10, 60)] + \
        [("graded 30", graded_matrix(30, 4))] + \
        [(name, a) for name, a, _ in structured_matrices()]


def right_residual(a, w, vr):
    """max_j |a v_j - w_j v_j| / |a|_F, for unit v_j."""
    return np.max(np.linalg.norm(a @ vr - vr * w, axis=0)) / np.linalg.norm(a)


def left_residual(a, w, vl):
    """max_j |v_j^H a - w_j v_j^H| / |a|_F, for unit v_j."""
    lh = vl.conj().T
    return np.max(np.linalg.norm(lh @ a - w[:, None] * lh, axis=1)) / np.linalg.norm(a)


@pytest.mark.parametrize("name, a", CASES, ids=[c[0] for c in CASES])
def test_against_scipy(name, a):
    n = a.shape[0]
    w, vl, vr = korvane.eig(a, left=True)
    r = korvane.solve(a, condition=True)
    ws, vls, vrs = scipy_linalg.eig(a, left=True)
    floor = n * EPS
    # Residuals within 20 times scipy's (or of the rounding level).
    assert right_residual(a, w, vr) < 20 * max(right_residual(a, ws, vrs), floor)
    assert left_residual(a, w, vl) < 20 * max(left_residual(a, ws, vls), floor)
    # Each eigenvalue within its first-order bound of scipy's nearest, and
    # each of scipy's near one of them: both solvers have a backward error
    # of a few n eps |a|_F.
    slack = 2 * n * r.error_bound + 4 * EPS * np.abs(w)
    for z, allowed in zip(w, slack):
        assert np.min(np.abs(ws - z)) <= allowed, (z, allowed)
    for z in ws:
        assert np.min(np.abs(w - z) - slack) <= 0, z
    np.testing.assert_allclose(np.linalg.norm(vr, axis=0), 1.0, rtol=4 * n * EPS)
    np.testing.assert_allclose(np.linalg.norm(vl, axis=0), 1.0, rtol=4 * n * EPS)


def test_condition_numbers_agree_with_scipys_vectors():
    # kappa_j = 1 / |y_j^H x_j| from scipy's unit vectors, paired by value.
    a = random_matrix(20, 11)
    r = korvane.solve(a, condition=True)
    ws, vls, vrs = scipy_linalg.eig(a, left=True)
    kappa_scipy = 1.0 / np.abs(np.sum(vls.conj() * vrs, axis=0))
    for z, kappa in zip(r.w, r.condition):
        k = np.argmin(np.abs(ws - z))
        assert kappa == pytest.approx(kappa_scipy[k], rel=1e-8)


def test_swapping_the_import():
    # Code written for scipy runs unchanged with korvane's eig.
    a = random_matrix(8, 12)
    for eig in (scipy_linalg.eig, korvane.eig):
        w, v = eig(a)
        np.testing.assert_allclose(a @ v, v @ np.diag(w), atol=1e-12)
        w, vl, vr = eig(a, left=True, right=True)
        np.testing.assert_allclose(vl.conj().T @ a, np.diag(w) @ vl.conj().T, atol=1e-12)
