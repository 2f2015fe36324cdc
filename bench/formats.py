"""The outputs of varlo convert over the 1 GiB 16-channel file, beside their peers: rec
against `cat in > out` on the same file system, wav and h5 against rec, csv against pandas
DataFrame.to_csv and numpy.savetxt of the same values, and the peak memory of every format
on two sizes. Used by bench/run."""
import os
import re
import shutil
import subprocess
import tempfile
import time

import numpy as np

# pandas and savetxt take minutes over the whole file: they are timed on this many frames of
# it and scaled to the whole, which their cost per row allows (it does not depend on where
# in the file a row is).
PEER_FRAMES = 1 << 16


def best_seconds(command, repetitions, out, **kwargs):
    """Best wall time of a command whose output goes to `out`, removed before each run."""
    best = float("inf")
    for _ in range(repetitions):
        shutil.rmtree(out, ignore_errors=True)
        if out.endswith(".out"):
            os.makedirs(os.path.dirname(out), exist_ok=True)
        # No write-back of the gigabytes written before is left to slow this run's writes.
        os.sync()
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, **kwargs)
        best = min(best, time.perf_counter() - start)
    return best


def peak_rss_kib(command):
    # Through /usr/bin/time: a child forked from this process would count this process's
    # own pages (numpy's, pandas') in its peak.
    done = subprocess.run(["/usr/bin/time", "-f", "peak %M", *command], capture_output=True,
                          text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{command} failed: {done.stderr[-500:]}")
    return int(re.search(r"peak (\d+)", done.stderr).group(1))


def formats(report, say, varlo, big, small, repetitions):
    say(f"\n== outputs: varlo convert of {os.path.basename(big)} "
        f"({os.path.getsize(big) / 2**30:.2f} GiB), best of {repetitions}")
    work = tempfile.mkdtemp(prefix="formats-", dir=os.path.dirname(big))
    try:
        cat_out = os.path.join(work, "cat", "copy.out")

        def cat():
            with open(big, "rb") as source, open(cat_out, "wb") as sink:
                subprocess.run(["cat"], stdin=source, stdout=sink, check=True)
        best_cat = float("inf")
        for _ in range(repetitions):
            shutil.rmtree(os.path.dirname(cat_out), ignore_errors=True)
            os.makedirs(os.path.dirname(cat_out))
            os.sync()
            start = time.perf_counter()
            cat()
            best_cat = min(best_cat, time.perf_counter() - start)
        shutil.rmtree(os.path.dirname(cat_out), ignore_errors=True)

        seconds, sizes = {}, {}
        runs = [("rec", []), ("wav", []), ("h5", []), ("h5 --compress", ["--compress"]),
                ("csv", [])]
        # In turns, a round of every format at a time: each writes a gigabyte, and the
        # write-back of the last one's weighs on whichever runs next, so that formats timed
        # one after another in blocks would each meet another share of it.
        for turn in range(repetitions):
            for name, extra in runs:
                fmt = name.split()[0]
                if fmt == "csv" and turn > 0:
                    continue
                out = os.path.join(work, name.replace(" ", ""))
                took = best_seconds([varlo, "convert", big, "-o", out, "--format", fmt, *extra],
                                    1, out)
                seconds[name] = min(seconds.get(name, took), took)
                stored = os.path.join(out, os.path.splitext(os.path.basename(big))[0] + "." + fmt)
                sizes[name] = os.path.getsize(stored)
                if name != "rec":
                    shutil.rmtree(out)
        gib = os.path.getsize(big) / 1e9
        say(f"  cat in > out        {best_cat:7.3f} s  {gib / best_cat:6.2f} GB/s")
        for name, s in seconds.items():
            say(f"  {name:18}  {s:7.3f} s  {gib / s:6.2f} GB/s of input, "
                f"output {sizes[name] / os.path.getsize(big):.2f} x the input")
        report.target("rec output ÷ cat in > out, same file system", best_cat / seconds["rec"],
                      0.85)
        report.target("wav output ÷ rec", seconds["rec"] / seconds["wav"], 0.85)
        report.target("h5 output, uncompressed, ÷ rec", seconds["rec"] / seconds["h5"], 0.8)
        say(f"  h5 --compress: {sizes['h5'] / sizes['h5 --compress']:.2f} x smaller than "
            f"uncompressed, {seconds['h5 --compress'] / seconds['h5']:.1f} x its time "
            "(shuffle and deflate level 4, chunks compressed on several threads)")

        # The peers format the very values varlo writes, from the rec output.
        rec = os.path.join(work, "rec", os.path.splitext(os.path.basename(big))[0] + ".rec")
        whole = np.memmap(rec, dtype="<f4", mode="r", offset=2048).reshape(-1, 16)
        frames = whole.shape[0]
        part = np.array(whole[:PEER_FRAMES])
        import pandas as pd
        times = np.arange(PEER_FRAMES) / 4000.0
        frame = pd.DataFrame(part, columns=[f"ch{i}" for i in range(16)])
        frame.insert(0, "time_s", times)
        def peer_seconds(write):
            best = float("inf")
            for _ in range(repetitions):
                start = time.perf_counter()
                write()
                best = min(best, time.perf_counter() - start)
            return best * frames / PEER_FRAMES

        pandas_s = peer_seconds(
            lambda: frame.to_csv(os.path.join(work, "pandas.csv"), index=False))
        savetxt_s = peer_seconds(
            lambda: np.savetxt(os.path.join(work, "savetxt.csv"), np.column_stack([times, part]),
                               delimiter=","))
        say(f"  pandas to_csv {pandas_s:.1f} s and numpy.savetxt {savetxt_s:.1f} s for the "
            f"whole file (best of {repetitions} on {PEER_FRAMES} frames, scaled)")
        report.target("csv output × pandas DataFrame.to_csv", pandas_s / seconds["csv"], 20)
        report.target("csv output × numpy.savetxt", savetxt_s / seconds["csv"], 10)

        say("  peak resident memory (KiB), 1 GiB file and 10 MiB file:")
        for name, extra in runs:
            fmt = name.split()[0]
            peaks = []
            for source in (big, small):
                out = os.path.join(work, "peak")
                shutil.rmtree(out, ignore_errors=True)
                peaks.append(peak_rss_kib([varlo, "convert", source, "-o", out, "--format", fmt,
                                           *extra]))
            difference = abs(peaks[0] - peaks[1])
            ok = difference <= 1024
            report.targets.append((f"KiB: peak memory of {name}, 1 GiB against 10 MiB",
                                   float(difference), 1024, ok, "at most"))
            say(f"  {'PASS' if ok else 'MISS'}  {name:14} {peaks[0]:8} {peaks[1]:8} "
                f"(difference {difference}, target within 1024)")
    finally:
        shutil.rmtree(work, ignore_errors=True)
