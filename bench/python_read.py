#!/usr/bin/python3
"""varlo.read beside the other ways of getting the same samples into numpy, for bench/run.

Reads a 16-channel integer-mode AGE file whole with varlo.read (as it comes, and on the
calling thread alone), the same file's sample bytes with numpy.fromfile (no conversion at
all: the floor), and the 24-bit WAV holding the same samples with soundfile.read as float32
and as its default float64. The ways take turns, RUNS rounds; prints the best wall time of
each as "NAME SECONDS" pairs on one line.
Usage: python_read.py AGE WAV RUNS   (with the varlo package on PYTHONPATH)
"""
import gc
import sys
import time

import numpy as np
import soundfile

import varlo

HEADER_SIZE = 2048


def timed(read):
    start = time.perf_counter()
    data = read()
    elapsed = time.perf_counter() - start
    del data
    gc.collect()
    return elapsed


def main():
    age, wav, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    ways = {
        "varlo": lambda: varlo.read(age).data,
        "varlo_one_thread": lambda: varlo.read(age, threads=1).data,
        "fromfile": lambda: np.fromfile(age, "<f4", offset=HEADER_SIZE),
        "soundfile_float32": lambda: soundfile.read(wav, dtype="float32")[0],
        "soundfile_float64": lambda: soundfile.read(wav)[0],
    }
    best = {}
    for _ in range(runs):
        for name, read in ways.items():
            best[name] = min(best.get(name, float("inf")), timed(read))
    print(" ".join(f"{name} {seconds:.6f}" for name, seconds in best.items()))


if __name__ == "__main__":
    main()
