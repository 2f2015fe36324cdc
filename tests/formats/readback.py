#!/usr/bin/python3
"""The outputs read back by the tools people use, with nothing but the file: HDF5 by h5py,
WAV by sox (without a warning) and by soundfile, CSV by pandas (comment='#'). Every value is
compared with the record output, which is what the plug-in hands its host.

    readback.py VARLO
"""
import json
import os
import struct
import subprocess
import sys
import tempfile

import h5py
import numpy as np
import pandas as pd
import soundfile

HEADER = 2048
failures = []
passed = [0]


def check(what, ok, detail=""):
    print(f"{'PASS' if ok else 'FAIL'}  {what}" + (f": {detail}" if not ok and detail else ""))
    if ok:
        passed[0] += 1
    else:
        failures.append(what)


def run(varlo, *args, stdin=None):
    done = subprocess.run([varlo, *map(str, args)], stdin=stdin, capture_output=True)
    if done.returncode != 0:
        raise SystemExit(f"varlo {' '.join(map(str, args))}: {done.stderr.decode()}")
    return done


def rec_samples(path):
    """The frames and the RecordHeader of a record file."""
    data = open(path, "rb").read()
    channels = struct.unpack_from("<h", data, 8)[0]
    return np.frombuffer(data[HEADER:], "<f4").reshape(-1, channels), data[:HEADER]


def main():
    varlo = sys.argv[1]
    tmp = tempfile.mkdtemp(prefix="readback-")
    age = os.path.join(tmp, "r.dat")
    run(varlo, "synth", age, "--channels", "5", "--rate", "7812.5", "--seconds", "3", "--start",
        "2031-07-08T09:10:11Z")
    run(varlo, "convert", age, "-o", tmp)
    whole, record_header = rec_samples(os.path.join(tmp, "r.rec"))
    info = json.loads(run(varlo, "info", "--json", age).stdout)[0]

    # HDF5: the values bit for bit and every attribute.
    for compress in ([], ["--compress"]):
        out = os.path.join(tmp, "h5" + "".join(compress))
        run(varlo, "convert", age, "-o", out, "--format", "h5", *compress)
        with h5py.File(os.path.join(out, "r.h5"), "r") as f:
            samples = f["samples"]
            tag = f"h5 {compress or 'uncompressed'}"
            check(f"{tag}: values", samples.dtype == np.float32 and
                  np.array_equal(samples[...].view("<u4"), whole.view("<u4")))
            check(f"{tag}: chunked by time", samples.chunks is not None and
                  samples.chunks[1] == 5 and (samples.compression == "gzip") == bool(compress))
            a = f.attrs
            expected = {"sample_rate": 7812.5, "start_time": "2031-07-08T09:10:11.000000Z",
                        "start_ns": 1941268211 * 10**9, "start_seconds": 1941268211,
                        "start_subsecond_ns": 0, "identifier": info["identifier"],
                        "free_text": info["free_text"], "interval_code": -2,
                        "sample_format": "int24", "sample_format_byte": 0, "first_frame": 0}
            for key, value in expected.items():
                check(f"{tag}: attribute {key}", a[key] == value, f"{a.get(key)!r} != {value!r}")
            s = samples.attrs
            channels = info["channels"]
            check(f"{tag}: channel attributes",
                  list(s["channel_identifier"]) == [c["identifier"] for c in channels] and
                  list(s["gain_code"]) == [c["gain_code"] for c in channels] and
                  list(s["gain"]) == [c["gain"] for c in channels] and
                  list(s["pos_scale"]) == [np.float32(c["pos_scale"]) for c in channels] and
                  list(s["neg_scale"]) == [np.float32(c["neg_scale"]) for c in channels] and
                  list(s["channel_name"]) == [f"ch{c['identifier']}" for c in channels])
            check(f"{tag}: record header", f["record_header"][...].tobytes() == record_header)

    # A selection is a slice of the whole; a stream gives the same values as a file.
    out = os.path.join(tmp, "h5-window")
    run(varlo, "convert", age, "-o", out, "--format", "h5", "--channels", "4,ch102", "--from", "0.5s",
        "--to", "2.5s")
    with h5py.File(os.path.join(out, "r.h5"), "r") as f:
        check("h5 selection: a slice", np.array_equal(f["samples"][...], whole[3907:19532, [3, 1]]))
        check("h5 selection: its start", f.attrs["start_time"] == "2031-07-08T09:10:11.500096Z" and
              f.attrs["first_frame"] == 3907)
    out = os.path.join(tmp, "h5-stream")
    with open(age, "rb") as piped:
        run(varlo, "convert", "-", "-o", out, "--format", "h5", stdin=piped)
    with h5py.File(os.path.join(out, "stdin.h5"), "r") as f:
        check("h5 from the standard input", np.array_equal(f["samples"][...], whole) and
              f["record_header"][...].tobytes() == record_header)

    # WAV: sox reads every variant without a warning; soundfile reads the same values.
    for channels in ("1", "1,2", "1,2,3"):
        for options in ([], ["--normalize"], ["--normalize", "--sample", "int24"],
                        ["--normalize", "--sample", "int32"]):
            tag = f"wav {channels} {' '.join(options) or 'float'}"
            out = os.path.join(tmp, "wav-" + tag.replace(" ", "_").replace(",", "-"))
            run(varlo, "convert", age, "-o", out, "--format", "wav", "--channels", channels, *options)
            path = os.path.join(out, "r.wav")
            warnings = ""
            for command in (["sox", "--i", path], ["sox", path, "-n", "stat"]):
                done = subprocess.run(command, capture_output=True, text=True)
                warnings += done.stderr if done.returncode == 0 else f"exit {done.returncode}"
            # Calibrated values beyond full scale clip in sox, which says so; that is what
            # --normalize is for. Nothing else may draw a word from it.
            complaints = [line for line in warnings.splitlines()
                          if ("WARN" in line or "FAIL" in line or "exit" in line) and
                          (options or "clipped" not in line)]
            check(f"{tag}: sox without warnings", not complaints, "; ".join(complaints))
            data, rate = soundfile.read(path, dtype="float32", always_2d=True)
            picked = whole[:, [int(c) - 1 for c in channels.split(",")]]
            factor = (32767 / 32768) / float(np.max(np.abs(picked))) if options else 1.0
            tolerance = 0 if not options else 2.0 ** -23 if "int24" in options else 1e-7
            check(f"{tag}: soundfile values", rate == 7813 and data.shape == picked.shape and
                  np.allclose(data, picked * factor, atol=tolerance, rtol=0))

    # CSV: pandas reads it as it is, with the channels named by their identifiers.
    for time in ("relative", "utc"):
        out = os.path.join(tmp, "csv-" + time)
        run(varlo, "convert", age, "-o", out, "--format", "csv", "--time", time)
        frame = pd.read_csv(os.path.join(out, "r.csv"), comment="#")
        names = [f"ch{c['identifier']}" for c in info["channels"]]
        check(f"csv {time}: columns", list(frame.columns[1:]) == names)
        check(f"csv {time}: values", np.array_equal(frame[names].to_numpy(np.float32), whole))
        if time == "utc":
            stamps = pd.to_datetime(frame["time_utc"])
            check("csv utc: times", stamps.iloc[1] - stamps.iloc[0] == pd.Timedelta(microseconds=128)
                  and str(stamps.iloc[0]) == "2031-07-08 09:10:11+00:00")
        else:
            check("csv relative: times", np.array_equal(frame["time_s"].to_numpy(),
                                                        np.arange(len(whole)) / 7812.5))

    # The sidecar: info --json of the input, the selection, and for WAV its factor.
    out = os.path.join(tmp, "sidecar")
    run(varlo, "convert", age, "-o", out, "--format", "wav", "--sidecar", "--normalize", "--from", "1s")
    sidecar = json.load(open(os.path.join(out, "r.wav.json")))
    check("sidecar: info --json of the input",
          all(sidecar[k] == v for k, v in info.items() if k != "file"))
    check("sidecar: selection and factor", sidecar["selection"]["first_frame"] == 7813 and
          sidecar["selection"]["start_time"] == "2031-07-08T09:10:12.000064Z" and
          sidecar["wav"]["stored_sample_rate"] == 7813 and sidecar["sample_rate_exact"] == 7812.5 and
          0 < sidecar["wav"]["normalize_factor"])

    print(f"{passed[0]} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
