"""What the Python benchmarks share: ways of doing one job that take turns, each timed as a
whole, the best of each kept, and the figures printed as "NAME SECONDS" pairs for bench/run."""
import shutil
import time
from pathlib import Path


def copy_into(source, folder):
    shutil.copyfile(source, Path(folder) / Path(source).name)


def best_of_turns(ways, runs, before_each=None):
    """Runs every way once a round, RUNS rounds (before_each() ahead of each run); answers
    the best wall time of each way."""
    best = {}
    for _ in range(runs):
        for name, step in ways.items():
            if before_each:
                before_each()
            start = time.perf_counter()
            step()
            seconds = time.perf_counter() - start
            best[name] = min(best.get(name, float("inf")), seconds)
    return best


def print_figures(best):
    print(" ".join(f"{name} {seconds:.6f}" for name, seconds in best.items()))
