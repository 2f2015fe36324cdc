#!/usr/bin/python3
"""varlo.convert on a Dask LocalCluster of 1 and of 4 worker processes, for bench/run, and
beside it the same files copied by 1 and by 4 processes: the speed-up the disk allows.

Each cluster (and each pool of copying processes) is started, and has imported what it
needs, before anything is timed; the output folder is emptied before every run. The ways
take turns, RUNS rounds; prints the best wall time of each as "NAME SECONDS" pairs.
Usage: dask_convert.py INPUT_DIR OUT_DIR RUNS   (with the varlo package on PYTHONPATH)
"""
import shutil
import sys
from concurrent.futures import ProcessPoolExecutor
from contextlib import ExitStack
from pathlib import Path

import distributed

import varlo
from taking_turns import best_of_turns, copy_into, print_figures

WORKERS = (1, 4)


def empty(folder):
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)


def convert_all(files, out, client):
    failed = [r for r in varlo.convert(files, out, client=client) if not r.ok]
    if failed:
        raise SystemExit(f"{failed[0].input}: {failed[0].reason}")


def main():
    inputs, out, runs = Path(sys.argv[1]), Path(sys.argv[2]), int(sys.argv[3])
    files = sorted(inputs.glob("*.dat"))
    with ExitStack() as stack:
        ways = {}
        for n in WORKERS:
            cluster = stack.enter_context(distributed.LocalCluster(
                n_workers=n, threads_per_worker=1, processes=True, host="127.0.0.1",
                dashboard_address=None))
            client = stack.enter_context(distributed.Client(cluster))
            client.run(lambda: __import__("varlo"))
            ways[f"dask{n}"] = lambda client=client: convert_all(files, out, client)
            pool = stack.enter_context(ProcessPoolExecutor(n))
            list(pool.map(abs, range(n)))  # the processes are up
            ways[f"copy{n}"] = lambda pool=pool: list(pool.map(copy_into, files,
                                                               [out] * len(files)))
        best = best_of_turns(ways, runs, before_each=lambda: empty(out))
        shutil.rmtree(out, ignore_errors=True)
    print_figures(best)


if __name__ == "__main__":
    main()
