"""Interleaved pairs for the benchmarks: ours, the peer, ours, the peer, ... on the same input, so
that a busy neighbour slows both sides of a pair alike. What counts is the median of the pairs'
ratios, printed with their minimum and maximum; single runs on a shared machine are noise.

BENCH_PAIRS sets the number of pairs (at least 7). When BENCH_TABLE names a file, every verdict
is also appended to it as one tab-separated row, for bench/all's table."""
import atexit
import os
import resource
import shutil
import statistics
import subprocess
import tempfile
import time

PAIRS = max(7, int(os.environ.get("BENCH_PAIRS", "7")))


def private_world():
    """Gives this process and every program it starts a world of their own, as the tests have:
    a temporary home, XDG folders, temporary folder, system drive and registry store, removed at
    exit, so that no run writes into the home of whoever started it. Returns its folder."""
    root = tempfile.mkdtemp(prefix="velmora-bench-world-")
    atexit.register(shutil.rmtree, root, True)
    for name, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                      ("XDG_CACHE_HOME", "cache"), ("XDG_STATE_HOME", "state"), ("XDG_RUNTIME_DIR", "runtime"),
                      ("TMPDIR", "tmp"), ("VELMORA_SYSTEM_DRIVE", "drive_c"), ("MESA_SHADER_CACHE_DIR", "mesa")):
        os.environ[name] = os.path.join(root, sub)
        os.makedirs(os.environ[name], mode=0o700)
    os.environ["VELMORA_REGISTRY"] = os.path.join(root, "registry.db")
    tempfile.tempdir = os.environ["TMPDIR"]
    return root


def wall(cmd, **kwargs):
    """Seconds (wall) of one run of a command, which must succeed; its output is dropped."""
    start = time.monotonic()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, **kwargs)
    return time.monotonic() - start


def children_cpu():
    """CPU seconds (user and system, all threads) of the programs this process started and saw
    end so far: the difference around a run is that run's, which a busy neighbour disturbs less
    than its wall clock."""
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def interleave(ours, peer, pairs=PAIRS):
    """Runs ours() and peer() alternately `pairs` times and returns both lists of what they
    returned."""
    a, b = [], []
    for _ in range(pairs):
        a.append(ours())
        b.append(peer())
    return a, b


def report(row, ratios, goal=None, op="<=", detail=""):
    """Prints the median ratio of a row with its spread and the verdict against the goal."""
    med, lo, hi = statistics.median(ratios), min(ratios), max(ratios)
    if goal is None:
        verdict = "-"
    else:
        verdict = "met" if (med <= goal if op == "<=" else med >= goal) else "missed"
    goal_text = "-" if goal is None else f"{op} {goal:g}"
    print(f"{row}: median ratio {med:.2f} (min {lo:.2f}, max {hi:.2f}, {len(ratios)} pairs), "
          f"goal {goal_text}: {verdict}" + (f"   [{detail}]" if detail else ""))
    table = os.environ.get("BENCH_TABLE")
    if table:
        with open(table, "a", encoding="utf-8") as f:
            f.write(f"{row}\t{med:.2f}\t{lo:.2f}\t{hi:.2f}\t{len(ratios)}\t{goal_text}\t{verdict}\n")
    return med


def ratios(ours, peer):
    return [a / b for a, b in zip(ours, peer)]


def median(values):
    return statistics.median(values)
