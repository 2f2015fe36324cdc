#!/usr/bin/python3
"""A campaign in Python, for bench/run: varlo.open_dataset over a scanned campaign, read_span
across consecutive files beside varlo.read of one file of as many frames, and a Dask
reduction over one identifier's files on a LocalCluster of 4 worker processes beside 1,
with the same files copied by 4 processes beside 1 (the speed-up the disk allows).

Each cluster and pool is up before anything is timed; the ways take turns, RUNS rounds.
Prints the best wall time of each as "NAME SECONDS" pairs.
Usage: python_campaign.py CAMPAIGN IDENTIFIER SPAN_DIR ONE_FILE DASK_DIR COPY_DIR RUNS
       (with the varlo package on PYTHONPATH)
"""
import shutil
import sys
from concurrent.futures import ProcessPoolExecutor
from contextlib import ExitStack
from pathlib import Path

import distributed
import numpy as np

import varlo
from taking_turns import best_of_turns, copy_into, print_figures

WORKERS = (1, 4)


def main():
    campaign, identifier = Path(sys.argv[1]), int(sys.argv[2])
    span_dir, one_file, dask_dir, copy_dir = map(Path, sys.argv[3:7])
    runs = int(sys.argv[7])
    span_files = sorted(span_dir.glob("*.dat"))
    span_identifier = varlo.read(span_files[0], stop=1).identifier
    dask_files = sorted(dask_dir.glob("*.dat"))
    dask_identifier = varlo.read(dask_files[0], stop=1).identifier
    with ExitStack() as stack:
        ways = {
            "open_dataset": lambda: varlo.open_dataset(campaign, identifier),
            "read_span": lambda: varlo.read_span(span_dir, span_identifier),
            "read_one": lambda: varlo.read(one_file),
        }
        for n in WORKERS:
            cluster = stack.enter_context(distributed.LocalCluster(
                n_workers=n, threads_per_worker=1, processes=True, host="127.0.0.1",
                dashboard_address=None))
            client = stack.enter_context(distributed.Client(cluster))
            client.run(lambda: __import__("varlo"))

            def reduce(client=client):
                ds = varlo.open_dataset(dask_dir, dask_identifier, fill=0)
                ds.samples.mean(dim="time", dtype=np.float64).compute(scheduler=client)

            ways[f"dask{n}"] = reduce
            pool = stack.enter_context(ProcessPoolExecutor(n))
            list(pool.map(abs, range(n)))  # the processes are up

            def copy(pool=pool):
                shutil.rmtree(copy_dir, ignore_errors=True)
                copy_dir.mkdir(parents=True)
                list(pool.map(copy_into, dask_files, [copy_dir] * len(dask_files)))

            ways[f"copy{n}"] = copy
        best = best_of_turns(ways, runs)
        shutil.rmtree(copy_dir, ignore_errors=True)
    print_figures(best)


if __name__ == "__main__":
    main()
