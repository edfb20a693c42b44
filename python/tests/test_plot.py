"""plot_spectrum draws one marker per eigenvalue at its place and, with
condition numbers, a disk of each error bound's radius."""

import sys

import numpy as np
import pytest

import korvane
from conftest import random_matrix

matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")
import matplotlib.patches  # noqa: E402
import matplotlib.pyplot as plt  # noqa: E402


def markers(ax):
    (line,) = ax.get_lines()
    return line.get_xydata()


def test_markers_at_the_eigenvalues_and_disks_of_the_bounds():
    # A Jordan block's bound is infinite: it gets its marker, but no disk.
    a = np.zeros((8, 8))
    a[:6, :6] = random_matrix(6, 41)
    a[6:, 6:] = [[2.0, 1.0], [0.0, 2.0]]
    r = korvane.solve(a, condition=True)
    fig, ax = plt.subplots()
    assert korvane.plot_spectrum(r, ax=ax) is ax
    np.testing.assert_array_equal(markers(ax), np.column_stack([r.wr, r.wi]))
    disks = [p for p in ax.patches if isinstance(p, matplotlib.patches.Circle)]
    finite = np.isfinite(r.error_bound)
    assert finite.sum() == 6
    assert [d.center for d in disks] == [(z.real, z.imag) for z in r.w[finite]]
    assert [d.radius for d in disks] == list(r.error_bound[finite])
    plt.close(fig)


def test_without_condition_numbers_no_disks_and_the_current_axes():
    fig = plt.figure()
    ax = korvane.plot_spectrum(korvane.solve([[0.0, -1.0], [1.0, 0.0]]))
    assert ax is fig.gca()
    np.testing.assert_array_equal(markers(ax), [[0.0, 1.0], [0.0, -1.0]])
    assert ax.patches == [] or len(ax.patches) == 0
    plt.close(fig)


def test_an_array_of_eigenvalues():
    fig, ax = plt.subplots()
    korvane.plot_spectrum(korvane.eigvals(np.diag([1.0, -2.0, 3.0])), ax=ax)
    np.testing.assert_array_equal(markers(ax), [[1.0, 0.0], [-2.0, 0.0], [3.0, 0.0]])
    plt.close(fig)


def test_without_matplotlib_a_clear_import_error(monkeypatch):
    for name in list(sys.modules):
        if name == "matplotlib" or name.startswith("matplotlib."):
            monkeypatch.delitem(sys.modules, name)
    monkeypatch.setitem(sys.modules, "matplotlib", None)
    with pytest.raises(ImportError, match="needs matplotlib"):
        korvane.plot_spectrum(korvane.solve(np.eye(2)))
