#!/usr/bin/env python3
"""Recompute the fingerprint of korvane's JSON results with Python's hashlib.

    korvane --format json -v --condition matrix.txt > results.json
    python3 tools/fingerprint.py results.json     # the "fingerprint" member

Follows the definition in docs/reproducibility.md and nothing of korvane's
own code, so that it checks the definition as much as the program. The
numbers must have been written with 17 significant digits (the JSON
default), which give every double back exactly.
"""
import hashlib
import json
import math
import struct
import sys

NAN_BITS = 0x7FF8000000000000


def double_bytes(x):
    """The 8 bytes of x little-endian; every NaN as one."""
    if math.isnan(x):
        return struct.pack("<Q", NAN_BITS)
    return struct.pack("<d", x)


def real_layout(vectors, wi):
    """The n x n matrix of the results file from complex vectors: column j
    holds a real vector, or, for a pair j, j+1, its real and imaginary parts."""
    n = len(wi)
    m = [[0.0] * n for _ in range(n)]
    for j in range(n):
        for i in range(n):
            re, im = (math.nan if x is None else x for x in vectors[j][i])
            if wi[j] > 0:
                m[i][j], m[i][j + 1] = re, im
            elif wi[j] == 0:
                m[i][j] = re
    return [x for row in m for x in row]


def fingerprint(results):
    n, ierr = results["n"], results["ierr"]
    # null is NaN among the eigenvalues (not reached) and the vectors,
    # infinity among the condition numbers and bounds (defective). An
    # eigenvalue beyond the range of a double, null too, cannot be told from
    # NaN: its fingerprint cannot be recomputed from the JSON alone.
    wr = [math.nan if re is None else re for re, _ in results["eigenvalues"]]
    wi = [math.nan if im is None else im for _, im in results["eigenvalues"]]
    infinite = lambda values: [math.inf if x is None else x for x in values]
    arrays = [
        wr,
        wi,
        real_layout(results["eigenvectors"], wi) if "eigenvectors" in results else None,
        infinite(results["condition"]) if "condition" in results else None,
        infinite(results["error_bound"]) if "error_bound" in results else None,
        real_layout(results["left_vectors"], wi) if "left_vectors" in results else None,
    ]
    h = hashlib.sha256(struct.pack("<qq", n, ierr))
    for values in arrays:
        values = values or []
        h.update(struct.pack("<Q", len(values)))
        for x in values:
            h.update(double_bytes(x))
    return h.hexdigest()[:32]


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: python3 tools/fingerprint.py RESULTS.json (- for standard input)")
    source = sys.stdin if sys.argv[1] == "-" else open(sys.argv[1], encoding="utf-8")
    print(fingerprint(json.load(source)))


if __name__ == "__main__":
    main()
