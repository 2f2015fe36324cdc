#!/usr/bin/python3
"""File names in every output, read by the programs people read them with.

A name may hold a line break, a tab or bytes that are not UTF-8. Every output shows it in the
one escape of docs/varlo.md (Names in outputs), so that it keeps to its line, its field and
its column, reads as UTF-8, and stays apart from every other name: the listing of convert,
the text and JSON of info and scan, scan's CSV, the CSV's first line (read by pandas), the
HDF5 `source` attribute (read by h5py), the sidecar, and a message on stderr. A plain UTF-8
name comes out as it is.

    names_in_outputs.py VARLO EXAMPLES
"""
import csv
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

import h5py
import pandas as pd

# The raw name, and how every output shows it.
NAMES = [
    (b"new\nline.dat", "new\\nline.dat"),
    (b"carriage\rreturn.dat", "carriage\\rreturn.dat"),
    (b"tab\there.dat", "tab\\there.dat"),
    (b"caf\xe9.dat", "caf\\xE9.dat"),  # Latin-1: once shown as U+FFFD, alike with the next
    (b"caf\xff.dat", "caf\\xFF.dat"),
    (b"back\\new.dat", "back\\\\new.dat"),  # a backslash that would read as an escape
    ("plain été.dat".encode(), "plain été.dat"),
]
REFUSED = (b"short\nfile.dat", "short\\nfile.dat")

# The reading back that docs/varlo.md gives.
CONTROLS = {b"\\": b"\\", b"n": b"\n", b"r": b"\r", b"t": b"\t"}


def name_bytes(shown):
    return re.sub(rb"\\(\\|n|r|t|x[0-9A-F]{2})",
                  lambda m: CONTROLS.get(m[1]) or bytes([int(m[1][1:], 16)]), shown.encode())

failures = []
passed = [0]


def check(what, ok, detail=""):
    print(f"{'PASS' if ok else 'FAIL'}  {what}" + (f": {detail}" if not ok else ""))
    if ok:
        passed[0] += 1
    else:
        failures.append(what)


def utf8(what, data):
    try:
        text = data.decode()
    except UnicodeDecodeError as e:
        check(f"{what} is UTF-8", False, str(e))
        return data.decode(errors="replace")
    return text


def run(varlo, *args, cwd):
    """The run's exit status, stdout and stderr, each of which must be UTF-8."""
    done = subprocess.run([varlo, *args], cwd=cwd, capture_output=True, stdin=subprocess.DEVNULL)
    what = " ".join(a for a in args[:2] if isinstance(a, str))
    return done.returncode, utf8(what + ": stdout", done.stdout), utf8(what + ": stderr",
                                                                       done.stderr)


def main():
    varlo, examples = sys.argv[1], sys.argv[2]
    root = tempfile.mkdtemp(prefix="names-in-outputs-")
    try:
        sample = open(os.path.join(examples, "station-a-int24-1ch.dat"), "rb").read()
        os.mkdir(os.path.join(root, "in"))
        inputs = [b"in/" + raw for raw, _ in NAMES]
        shown = ["in/" + name for _, name in NAMES]
        for path in inputs:
            with open(os.path.join(root.encode(), path), "wb") as f:
                f.write(sample)
        stem = [name[:-len(".dat")] for name in shown]

        status, out, err = run(varlo, "convert", *inputs, "-o", "csv", "--format", "csv",
                               "--sidecar", cwd=root)
        check("convert: every file converted", status == 0, err)
        listing = [f"{name} -> csv/{s[len('in/'):]}.csv" for name, s in zip(shown, stem)]
        check("convert: one listing line per file, the names escaped", out.splitlines() == listing,
              out)
        for (raw, name), s in zip(NAMES, stem):
            csv_path = os.path.join(root.encode(), b"csv/" + raw[:-len(b".dat")] + b".csv")
            first = utf8(f"csv {name!r}: its first line", open(csv_path, "rb").readline())
            check(f"csv {name!r}: its first line names it escaped",
                  first.startswith("# varlo ") and first.endswith(f" from in/{name}\n"), first)
            try:
                table = pd.read_csv(os.fsdecode(csv_path), comment="#")
                columns, rows = list(table.columns), len(table)
            except UnicodeDecodeError as e:
                columns, rows = str(e), 0
            check(f"csv {name!r}: pandas reads the header row and the frames",
                  columns == ["time_s", "ch101"] and rows > 0, columns)
            sidecar = json.loads(utf8(f"sidecar {name!r}", open(csv_path + b".json", "rb").read()))
            check(f"sidecar {name!r}: file and output escaped",
                  sidecar["file"] == f"in/{name}" and sidecar["output"] == f"csv/{s[3:]}.csv",
                  (sidecar["file"], sidecar["output"]))

        status, out, err = run(varlo, "convert", *inputs, "-o", "h5", "--format", "h5", cwd=root)
        check("convert to h5: every file converted", status == 0, err)
        for raw, name in NAMES:
            with h5py.File(os.path.join(root.encode(), b"h5/" + raw[:-len(b".dat")] + b".h5"),
                           "r") as f:
                try:
                    source = f.attrs["source"]
                except UnicodeDecodeError as e:
                    source = e
            check(f"h5 {name!r}: source is the escaped name, as UTF-8 text",
                  source == f"in/{name}", repr(source))

        status, out, err = run(varlo, "info", *inputs, cwd=root)
        blocks = out.split("\n\n")
        check("info: one block per file, each first line the escaped name",
              status == 0 and [b.splitlines()[0] for b in blocks] == shown, out[:400])
        status, out, err = run(varlo, "info", "--json", *inputs, cwd=root)
        files = [entry["file"] for entry in json.loads(out)]
        check("info --json: every file escaped, no two alike",
              files == shown and len(set(files)) == len(files), files)
        check("info --json: every name reads back as the documented escape says",
              [name_bytes(f) for f in files] == inputs, files)

        status, out, err = run(varlo, "scan", *inputs, cwd=root)
        lines = out.splitlines()
        check("scan: one line per file, each starting with its escaped name",
              len(lines) > len(shown) and all(line.startswith(name + "  ")
                                              for line, name in zip(lines, shown)), out[:400])
        check("scan: the overlaps name the files escaped",
              all(name in out.split("between ", 1)[1] for name in shown[1:]), out)
        status, out, err = run(varlo, "scan", "--json", *inputs, cwd=root)
        report = json.loads(out)
        files = [entry["file"] for entry in report["files"]]
        covered = report["coverage"][0]["files"]
        check("scan --json: files and coverage escaped, no two alike",
              files == shown and sorted(covered) == sorted(shown) and len(set(files)) == len(files),
              (files, covered))
        status, out, err = run(varlo, "scan", "--csv", *inputs, cwd=root)
        rows = [row for row in csv.DictReader(io.StringIO(out)) if row["kind"] == "file"]
        check("scan --csv: one file row per file, its name escaped",
              [row["file"] for row in rows] == shown, out[:400])

        refused = b"in/" + REFUSED[0]
        with open(os.path.join(root.encode(), refused), "wb") as f:
            f.write(sample[:100])
        status, out, err = run(varlo, "info", refused, cwd=root)
        check("stderr: a refused file's message on one line, its name escaped",
              status == 1 and err == f"varlo: in/{REFUSED[1]}: shorter than the 2048-byte "
              "header (100 bytes)\n", err)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print(f"{passed[0]} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
