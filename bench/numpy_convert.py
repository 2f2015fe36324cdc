#!/usr/bin/python3
"""The conversion written the straightforward way in numpy, as a peer for the benchmarks.

Decodes the 24-bit words of an integer-mode AGE file, scales them by sign with each
channel's factors, and throws the floats away. Two ways: the whole file in one np.fromfile
(the obvious script; it holds several copies of the file in memory), or pieces of 2000
frames as the plug-in reads them (bounded memory, and faster because the pieces stay in
cache). Prints the best wall time of the given number of runs and the frames converted.
Usage: numpy_convert.py FILE [RUNS] [--whole]
"""
import sys
import time

import numpy as np

HEADER_SIZE = 2048
PIECE_FRAMES = 2000


def factors(header, nch):
    pos = [np.frombuffer(header, "<f4", 1, 544 + 64 * j)[0] for j in range(nch)]
    neg = [np.frombuffer(header, "<f4", 1, 572 + 64 * j)[0] for j in range(nch)]
    return np.array(pos, np.float32), np.array(neg, np.float32)


def convert_whole(path):
    header = np.fromfile(path, np.uint8, HEADER_SIZE)
    nch = int(header[54])
    pos, neg = factors(header.tobytes(), nch)
    words = np.fromfile(path, "<i4", offset=HEADER_SIZE)
    v = ((words[: words.size // nch * nch] << 8) >> 8).reshape(-1, nch)
    out = v.astype(np.float32) * np.where(v > 0, pos, neg)
    return out.shape[0]


def convert(path):
    frames = 0
    with open(path, "rb") as f:
        header = f.read(HEADER_SIZE)
        nch = header[54]
        pos, neg = factors(header, nch)
        while True:
            words = np.fromfile(f, "<i4", nch * PIECE_FRAMES)
            n = words.size // nch
            if n == 0:
                break
            v = ((words[: n * nch] << 8) >> 8).reshape(n, nch)
            out = v.astype(np.float32) * np.where(v > 0, pos, neg)
            frames += out.shape[0]
    return frames


def main():
    args = [a for a in sys.argv[1:] if a != "--whole"]
    whole = "--whole" in sys.argv[1:]
    path = args[0]
    runs = int(args[1]) if len(args) > 1 else 1
    best = None
    frames = 0
    for _ in range(runs):
        start = time.perf_counter()
        frames = convert_whole(path) if whole else convert(path)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    print(f"seconds {best:.6f} frames {frames}")


if __name__ == "__main__":
    main()
