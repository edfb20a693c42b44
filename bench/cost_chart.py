#!/usr/bin/python3
"""The cost of a solve as n grows, as a log-log chart (PNG).

    /usr/bin/python3 bench/cost_chart.py STAGES.json PEERS.json OUT.png

STAGES.json is the JSON output of bench_stages (--benchmark_out=STAGES.json),
PEERS.json that of bench_peers; either may be given as '-' to leave it out.
Plotted, in seconds of processor time against n: Korvane's reduction, its
QR stage with vectors (the back-substitution included), its whole solve with
vectors, and OpenBLAS's dgeev with right eigenvectors; a dotted line grows
as n^3 from Korvane's whole solve at the smallest order plotted. Orders
below 500 are left out, where the fixed costs of a call bend the lines.
"""
import json
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

# Benchmark name (before "/n") and the line it gets.
SERIES = [
    ("stages", "reduce_to_hessenberg", "Korvane: reduction", "-o"),
    ("stages", "hessenberg_qr", "Korvane: QR stage with vectors", "-s"),
    ("stages", "solve_eigen", "Korvane: whole solve with vectors", "-D"),
    ("peers", "OpenBLAS", "OpenBLAS dgeev with vectors", "--^"),
]
MIN_N = 500


def seconds_by_order(path, name):
    """{n: seconds} of the benchmark name/n in a Google Benchmark JSON file."""
    if path == "-":
        return {}
    with open(path) as f:
        report = json.load(f)
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    times = {}
    for run in report.get("benchmarks", []):
        if run.get("error_occurred") or run.get("run_type") == "aggregate":
            continue
        parts = run["name"].split("/")
        if len(parts) < 2 or parts[0] != name or not parts[1].isdigit():
            continue
        n = int(parts[1])
        seconds = run["real_time"] * scale[run.get("time_unit", "ns")]
        times.setdefault(n, []).append(seconds)
    # The median of the repetitions.
    return {n: sorted(t)[len(t) // 2] for n, t in times.items() if n >= MIN_N}


def kernels_named(path):
    """What bench_peers said about OpenBLAS's kernels, if its context has it."""
    if path == "-":
        return ""
    with open(path) as f:
        context = json.load(f).get("context", {})
    about = context.get("openblas_kernels", "")
    return about[about.find("kernels for"):] if "kernels for" in about else ""


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    files = {"stages": argv[1], "peers": argv[2]}
    fig, ax = plt.subplots(figsize=(7, 5), dpi=110)
    whole = {}
    for source, name, label, style in SERIES:
        times = seconds_by_order(files[source], name)
        if not times:
            continue
        if name == "OpenBLAS" and kernels_named(files["peers"]):
            label += " (" + kernels_named(files["peers"]) + ")"
        orders = sorted(times)
        ax.plot(orders, [times[n] for n in orders], style, label=label)
        if name == "solve_eigen":
            whole = times
    if whole:
        n0 = min(whole)
        orders = sorted(whole)
        ax.plot(orders, [whole[n0] * (n / n0) ** 3 for n in orders], ":", color="gray",
                label="grows as n^3")
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlabel("n")
    ax.set_ylabel("processor seconds, one thread")
    ax.set_title("Cost of a solve as n grows")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(argv[3])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
