"""varlo serve's JSON API against a real server on 127.0.0.1: every question, the answers
compared with what varlo.read, varlo.read_span, `varlo info` and `varlo convert` make of the
same files, and each question's refusals."""
import json
import re
import subprocess
import urllib.parse

import numpy as np
import pytest
import varlo

from conftest import CAMPAIGN, CLI, run_cli

NS = 10**9


def epoch_ns(iso):
    """Exact nanoseconds since 1970 of "YYYY-MM-DDTHH:MM:SS[.f]Z"."""
    m = re.fullmatch(r"(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)(?:\.(\d{1,9}))?Z", iso)
    import calendar
    seconds = calendar.timegm(tuple(int(m.group(i)) for i in range(1, 7)))
    return seconds * NS + int((m.group(7) or "").ljust(9, "0"))


def iso(ns):
    import datetime
    seconds, fraction = divmod(ns, NS)
    whole = datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc)
    return whole.strftime("%Y-%m-%dT%H:%M:%S") + f".{fraction:09d}Z"


def fold_columns(path, from_ns, to_ns, columns, channels=None, into=None):
    """What the plot's pass gives for the file: each pixel column's lowest and highest
    sample of each channel, by the exact column of each frame's time."""
    recording = varlo.read(path)
    data = recording.data if channels is None else recording.data[:, [c - 1 for c in channels]]
    start = epoch_ns(recording.start.strftime("%Y-%m-%dT%H:%M:%SZ"))
    period = round(NS / recording.rate)
    frames = np.arange(data.shape[0], dtype=np.int64)
    # Exact in 64 bits for windows of these files: times of an hour in nanoseconds times
    # thousands of columns.
    column = ((start - from_ns + frames * period) * columns) // (to_ns - from_ns)
    inside = (column >= 0) & (column < columns)
    low, high = into if into is not None else (
        np.full((columns, data.shape[1]), np.inf, dtype=np.float32),
        np.full((columns, data.shape[1]), -np.inf, dtype=np.float32))
    for j in range(data.shape[1]):
        np.fmin.at(low[:, j], column[inside], data[inside, j])
        np.fmax.at(high[:, j], column[inside], data[inside, j])
    return low, high


def answered_extremes(answer):
    """The answer's lows and highs as float32 arrays (columns x channels), inf and -inf where
    a column holds no sample."""
    def side(values, empty):
        return np.array([empty if v is None else float(v) for v in values], dtype=np.float32)
    low = np.stack([side(c["low"], np.inf) for c in answer["channels"]], axis=1)
    high = np.stack([side(c["high"], -np.inf) for c in answer["channels"]], axis=1)
    return low, high


def path_of(campaign, name):
    return str(campaign / CAMPAIGN / name)


def test_inventory_lists_every_file_with_the_coverage_and_the_refusals(server):
    status, inventory = server.json("/api/inventory")
    assert status == 200
    files = {f["file"]: f for f in inventory["files"]}
    assert set(files) == {f"{CAMPAIGN}/{n}" for n in (
        "a1.dat", "a2.dat", "a3.dat", "b1.age", "broken.dat", "escape.dat", "deep/c1.dat")}
    assert files[f"{CAMPAIGN}/broken.dat"]["reason"].startswith("shorter than the 2048-byte header")
    # The link out of the tree is named, and nothing of what it leads to is read.
    escape = files[f"{CAMPAIGN}/escape.dat"]
    assert not escape["accepted"] and "leads outside the served paths" in escape["reason"]
    assert escape["identifier"] is None and escape["start_time"] is None
    coverage = {c["identifier"]: c for c in inventory["coverage"]}
    assert set(coverage) == {1001, 1002, 1003}
    assert [(g["start"], g["end"]) for g in coverage[1001]["gaps"]] == [
        ("2024-05-01T12:10:00.000Z", "2024-05-01T12:10:10.000Z")]
    assert [(o["start"], o["end"]) for o in coverage[1001]["overlaps"]] == [
        ("2024-05-01T12:20:00.000Z", "2024-05-01T12:20:10.000Z")]
    assert inventory["limits"]["max_columns"] == 8192


def test_info_is_what_varlo_info_says(server, campaign):
    for name in ("a1.dat", "b1.age", "broken.dat"):
        status, info = server.json("/api/info", file=f"{CAMPAIGN}/{name}")
        assert status == 200
        said = subprocess.run([str(CLI), "info", "--json", f"{CAMPAIGN}/{name}"], cwd=campaign,
                              capture_output=True, text=True)
        assert info == json.loads(said.stdout)[0]


# Windows of a1.dat (600 s from 12:00:00 at 500 Hz): the whole file at a screen's width, a
# stretch whose columns fall between frames, a window reaching past both ends, and one of a
# few frames per column, which the file answers instead of the pyramid.
ENVELOPE_WINDOWS = [
    ("whole file", None, None, 1500, "pyramid"),
    ("a stretch, columns between frames", "2024-05-01T12:00:07.123456789Z",
     "2024-05-01T12:06:41.987654321Z", 997, "pyramid"),
    ("past both ends", "2024-05-01T11:59:30Z", "2024-05-01T12:11:30Z", 1200, "pyramid"),
    ("a few frames a column", "2024-05-01T12:00:10Z", "2024-05-01T12:00:12Z", 400, "file"),
    ("one column", None, None, 1, "pyramid"),
]


@pytest.mark.parametrize("what,start,stop,width,source", ENVELOPE_WINDOWS,
                         ids=[w[0] for w in ENVELOPE_WINDOWS])
def test_a_files_envelope_is_the_min_and_max_of_each_pixel_column(server, campaign, what, start,
                                                                   stop, width, source):
    query = {"file": f"{CAMPAIGN}/a1.dat", "width": width}
    if start:
        query.update({"from": start, "to": stop})
    status, answer = server.json("/api/envelope", **query)
    assert status == 200, answer
    assert answer["files"] == [{"file": f"{CAMPAIGN}/a1.dat", "answered_from": source}]
    assert answer["columns"] == width
    from_ns, to_ns = epoch_ns(answer["from"]), epoch_ns(answer["to"])
    if start:
        assert (from_ns, to_ns) == (epoch_ns(start), epoch_ns(stop))
    low, high = fold_columns(path_of(campaign, "a1.dat"), from_ns, to_ns, width)
    got_low, got_high = answered_extremes(answer)
    np.testing.assert_array_equal(got_low, low)
    np.testing.assert_array_equal(got_high, high)
    assert [c["column"] for c in answer["channels"]] == ["ch101", "ch102", "ch103"]


def test_an_envelope_takes_the_channels_asked_for_in_their_order(server, campaign):
    status, answer = server.json("/api/envelope", file=f"{CAMPAIGN}/b1.age", width=300,
                                 channels="ch102,1")
    assert status == 200, answer
    assert [c["channel"] for c in answer["channels"]] == [2, 1]
    low, high = fold_columns(path_of(campaign, "b1.age"), epoch_ns(answer["from"]),
                             epoch_ns(answer["to"]), 300, channels=[2, 1])
    np.testing.assert_array_equal(answered_extremes(answer)[0], low)
    np.testing.assert_array_equal(answered_extremes(answer)[1], high)


def test_a_stations_envelope_folds_each_of_its_files_at_its_own_time(server, campaign):
    # Across the gap after a1 and the overlap of a2 and a3, as the plot folds them.
    start, stop, width = "2024-05-01T12:09:30Z", "2024-05-01T12:20:40Z", 1300
    status, answer = server.json("/api/envelope", id=1001, width=width, **{"from": start, "to": stop})
    assert status == 200, answer
    assert [f["file"] for f in answer["files"]] == [f"{CAMPAIGN}/a{k}.dat" for k in (1, 2, 3)]
    extremes = None
    for k in (1, 2, 3):
        extremes = fold_columns(path_of(campaign, f"a{k}.dat"), epoch_ns(start), epoch_ns(stop),
                                width, into=extremes)
    got_low, got_high = answered_extremes(answer)
    np.testing.assert_array_equal(got_low, extremes[0])
    np.testing.assert_array_equal(got_high, extremes[1])
    # The gap's columns hold nothing.
    gap_column = (epoch_ns("2024-05-01T12:10:05Z") - epoch_ns(start)) * width // (
        epoch_ns(stop) - epoch_ns(start))
    assert answer["channels"][0]["low"][gap_column] is None


def test_samples_of_a_file_are_varlo_reads_of_the_same_window(server, campaign):
    start, stop = "2024-05-01T12:00:03.0031Z", "12.5"
    status, answer = server.json("/api/samples", file=f"{CAMPAIGN}/a1.dat", channels="3,1",
                                 **{"from": start, "to": stop})
    assert status == 200, answer
    read = varlo.read(path_of(campaign, "a1.dat"), start, stop, channels=[3, 1])
    assert answer["first_frame"] == read.first_frame and answer["frames"] == read.frames
    for j, channel in enumerate(answer["channels"]):
        np.testing.assert_array_equal(np.array(channel["values"], dtype=np.float32),
                                      read.data[:, j])
    assert epoch_ns(answer["start"]) == epoch_ns(read.start.strftime("%Y-%m-%dT%H:%M:%S.%fZ"))


def test_samples_of_a_station_follow_the_plan_of_its_span(server, campaign):
    start, stop = "2024-05-01T12:09:58Z", "2024-05-01T12:10:12Z"
    status, answer = server.json("/api/samples", id=1001, **{"from": start, "to": stop})
    assert status == 200, answer
    span = varlo.read_span([path_of(campaign, f"a{k}.dat") for k in (1, 2, 3)], 1001, start, stop)
    assert answer["frames"] == span.frames
    for j, channel in enumerate(answer["channels"]):
        got = np.array([np.nan if v is None else v for v in channel["values"]], dtype=np.float32)
        np.testing.assert_array_equal(got, span.data[:, j])
    assert [g["frames"] for g in answer["gaps"]] == [10 * 500]


def test_a_spectrogram_has_a_spectrum_in_each_column(server):
    status, answer = server.json("/api/spectrogram", file=f"{CAMPAIGN}/a1.dat", width=200,
                                 channel="ch102")
    assert status == 200, answer
    assert answer["channel"]["channel"] == 2
    decibels = answer["decibels"]
    assert len(decibels) == answer["columns"] * answer["bins"]
    assert answer["fft_size"] == 2 * (answer["bins"] - 1)
    assert sum(v is not None for v in decibels) > 0.9 * len(decibels)


@pytest.mark.parametrize("form", ["wav", "csv", "h5", "rec"])
def test_an_export_is_varlo_convert_of_the_same_selection_byte_for_byte(server, campaign,
                                                                        tmp_path, form):
    selection = {"from": "2024-05-01T12:00:05.5Z", "to": "33.25", "channels": "ch103,2"}
    status, headers, body = server.get("/api/export", file=f"{CAMPAIGN}/a2.dat", format=form,
                                       **selection)
    assert status == 200, body
    assert headers["Content-Disposition"] == f'attachment; filename="a2.{form}"'
    run_cli("convert", f"{CAMPAIGN}/a2.dat", "--format", form, "-o", tmp_path,
            *[x for k, v in selection.items() for x in (f"--{k}", v)], cwd=campaign)
    assert body == (tmp_path / f"a2.{form}").read_bytes()


def test_an_export_of_a_whole_file(server, campaign, tmp_path):
    status, _, body = server.get("/api/export", file=f"{CAMPAIGN}/b1.age", format="h5")
    assert status == 200
    run_cli("convert", f"{CAMPAIGN}/b1.age", "--format", "h5", "-o", tmp_path, cwd=campaign)
    assert body == (tmp_path / "b1.h5").read_bytes()


# Each question's refusals: (question, parameters, status, words of the message).
REFUSALS = [
    ("/api/info", {}, 400, "file=NAME is missing"),
    ("/api/info", {"file": f"{CAMPAIGN}/nothing.dat"}, 404, "not among the served files"),
    ("/api/envelope", {"width": 10}, 400, "give file=NAME or id=IDENTIFIER"),
    ("/api/envelope", {"file": f"{CAMPAIGN}/a1.dat", "id": 1001, "width": 10}, 400, "give one"),
    ("/api/envelope", {"file": f"{CAMPAIGN}/a1.dat"}, 400, "width=COLUMNS is missing"),
    ("/api/envelope", {"file": f"{CAMPAIGN}/a1.dat", "width": 10, "colour": "red"}, 400,
     "unknown parameter colour"),
    ("/api/envelope", {"id": 4242, "width": 10}, 404, "identifier 4242"),
    ("/api/envelope", {"file": f"{CAMPAIGN}/broken.dat", "width": 10}, 422,
     "shorter than the 2048-byte header"),
    ("/api/envelope", {"file": f"{CAMPAIGN}/a1.dat", "width": 10, "channels": "4"}, 422,
     "channel 4 is not in the recording"),
    ("/api/envelope", {"file": f"{CAMPAIGN}/a1.dat", "width": 10, "from": "30", "to": "10"}, 400,
     "the window is empty"),
    ("/api/samples", {"id": 1001}, 413, "more than the 100000"),
    ("/api/samples", {"file": f"{CAMPAIGN}/a1.dat", "from": "2025-01-01T00:00:00Z"}, 422,
     "holds no frame"),
    ("/api/samples", {"id": 1001, "from": "2024-05-02T00:00:00Z", "to": "2024-05-02T00:00:01Z"},
     422, "no file of 1001"),
    ("/api/spectrogram", {"file": f"{CAMPAIGN}/a1.dat", "width": 10, "channel": "1,2"}, 400,
     "names one channel"),
    ("/api/spectrogram", {"file": f"{CAMPAIGN}/a1.dat", "width": 4097}, 413, "4096 columns"),
    ("/api/export", {"file": f"{CAMPAIGN}/a1.dat"}, 400, "format= is one of rec, wav, csv, h5"),
    ("/api/export", {"id": 1001, "format": "wav"}, 400, "unknown parameter id"),
    ("/api/export", {"file": f"{CAMPAIGN}/a1.dat", "format": "wav", "from": "2030-01-01T00:00:00Z"},
     422, "holds no frame"),
    ("/api/export", {"file": f"{CAMPAIGN}/broken.dat", "format": "csv"}, 422, "shorter than"),
    ("/api/inventory", {"file": f"{CAMPAIGN}/a1.dat"}, 400, "takes no parameters"),
    ("/api/nothing", {}, 404, "no such page"),
]


@pytest.mark.parametrize("path,params,status,words", REFUSALS,
                         ids=[f"{r[0]} {r[3]}" for r in REFUSALS])
def test_each_refusal_is_a_json_answer_with_its_status(server, path, params, status, words):
    got, answer = server.json(path, **params)
    assert got == status, answer
    assert words in answer["error"], answer
    assert answer["refusal"]


def test_a_parameter_given_twice_is_refused(server):
    status, _, body = server.get("/api/envelope", raw_query="file=camp%2Fa1.dat&width=5&width=6")
    assert status == 400 and b"given twice" in body


def test_an_absolute_name_of_a_served_file_is_that_file(server, campaign):
    status, answer = server.json("/api/envelope", file=str(campaign / CAMPAIGN / "a1.dat"),
                                 width=3)
    assert status == 200 and answer["source"]["file"] == f"{CAMPAIGN}/a1.dat"


def test_the_page_is_served_whole_with_its_policy(server):
    status, headers, body = server.get("/")
    assert status == 200
    page = body.decode()
    policy = headers["Content-Security-Policy"]
    assert "default-src 'none'" in policy and "connect-src 'self'" in policy
    nonce = re.search(r"'nonce-([0-9a-f]+)'", policy).group(1)
    assert f'<script nonce="{nonce}">' in page and f'<style nonce="{nonce}">' in page
    # Nothing is loaded from anywhere else.
    assert not re.search(r"(src|href)=\"(https?:)?//", page)
    assert "%NONCE%" not in page and "//%SCRIPT%" not in page


def test_answers_and_downloads_go_as_they_are_to_a_client_that_takes_compression(server):
    # The HTTP library would compress them at brotli's slowest setting, seconds for a large
    # answer, for nothing on this machine's own network.
    takes = {"Accept-Encoding": "br, gzip, deflate"}
    for path, params in [("/api/envelope", {"file": f"{CAMPAIGN}/a1.dat", "width": "2000"}),
                         ("/api/export", {"file": f"{CAMPAIGN}/a1.dat", "format": "csv",
                                          "to": "1000"})]:
        status, headers, body = server.get(path, headers=takes, **params)
        assert status == 200 and "Content-Encoding" not in headers, (path, dict(headers))
        assert body.startswith(b"{" if path.endswith("envelope") else b"#")
