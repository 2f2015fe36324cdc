"""A campaign as one dataset: scan's inventory, reads across files and the lazy Dataset, each
checked against reads of the files one by one."""
import datetime as dt
import json

import numpy as np
import pandas as pd
import pytest

import varlo

from conftest import run_cli

T0 = np.datetime64("2024-05-01T00:00:00", "ns")
MS = np.timedelta64(1_000_000, "ns")

# Identifier 1001 (seeds 1, 9001, ...: the synth's identifier is 1000 + seed % 9000), three
# channels at 1000 per second: a and b back to back, a gap of 5 s, c and d overlapping by
# 5 s, then six files back to back, and a file at another rate after a gap.
LAYOUT = [("a", 0, 10), ("b", 10, 10), ("c", 25, 10), ("d", 30, 10)] + [
    (f"e{k}", 40 + 10 * k, 10) for k in range(6)]


@pytest.fixture(scope="module")
def campaign(tmp_path_factory):
    root = tmp_path_factory.mktemp("campaign")
    station = root / "st1001"
    station.mkdir()
    files = {}
    for k, (name, start, seconds) in enumerate(LAYOUT):
        path = station / f"{name}.dat"
        when = (T0 + np.timedelta64(start, "s")).astype("datetime64[s]")
        run_cli("synth", path, "--channels", 3, "--rate", 1000, "--seconds", seconds,
                "--start", f"{when}Z", "--seed", 1 + 9000 * k)
        files[name] = path
    slow = root / "slow" / "r.dat"
    slow.parent.mkdir()
    run_cli("synth", slow, "--channels", 3, "--rate", 500, "--seconds", 10, "--start",
            "2024-05-01T00:02:00Z", "--seed", 1 + 9000 * 20)
    files["slow"] = slow
    other = root / "other.dat"  # another identifier
    run_cli("synth", other, "--channels", 2, "--seconds", 5, "--start", "2024-05-01T00:00:00Z",
            "--seed", 7)
    files["other"] = other
    return root, files


def expected(files, start, stop, channels=None, fill=np.nan):
    """The window [start, stop) at 1 ms frames, frame by frame from the files read one by
    one: the file that starts first keeps its frames."""
    frames = int(-(-(stop - start) // MS))  # the frames before stop
    want = np.full((frames, 3 if channels is None else len(channels)), np.float32(fill))
    taken = np.zeros(frames, bool)
    for name, begin, seconds in LAYOUT:
        rec = varlo.read(files[name], channels=channels)
        places = (rec.times() - start) // MS
        inside = (places >= 0) & (places < frames)
        places, rows = places[inside], np.nonzero(inside)[0]
        free = ~taken[places]
        want[places[free]] = rec.data[rows[free]]
        taken[places[free]] = True
    return want, ~taken


def test_scan_gives_the_tools_facts_as_tables(campaign):
    root, files = campaign
    inventory = varlo.scan(root, recursive=True)
    tool = json.loads(run_cli("scan", "-r", "--json", root).stdout)
    assert inventory.report == tool
    table = inventory.files
    assert list(table["file"]) == [f["file"] for f in tool["files"]]
    assert str(table["start_time"].dtype) == "datetime64[ns, UTC]"
    a = table.loc[table["path"] == str(files["a"])].iloc[0]
    assert a["start_time"] == pd.Timestamp("2024-05-01T00:00:00Z")
    assert a["frames"] == 10_000 and a["identifier"] == 1001
    assert inventory.identifiers == [1001, 1007]
    gaps = inventory.coverage
    assert list(gaps.columns) == ["identifier", "kind", "start", "end", "seconds", "before",
                                  "after"]
    kinds = gaps.loc[gaps["identifier"] == 1001, ["kind", "seconds"]].values.tolist()
    assert kinds == [["gap", 5.0], ["overlap", 5.0], ["gap", 20.0]]
    # Without recursive=True the subfolders' files are not taken in, as for the tool.
    assert len(varlo.scan(root)) == 1
    assert varlo.scan(root, tolerance=50).coverage.empty
    with pytest.raises(ValueError, match="not a number of seconds"):
        varlo.scan(root, tolerance=-1)


WINDOWS = [
    ("inside one file", "00:00:02", "00:00:03.5"),
    ("across two files", "00:00:08", "00:00:12"),
    ("across the gap and the overlap", "00:00:05", "00:00:45"),
    ("across ten files", "00:00:00", "00:01:40"),
    ("starting in the gap", "00:00:22", "00:00:27"),
    ("ending past the last file", "00:01:35", "00:01:50"),
    ("between frames", "00:00:01.0004", "00:00:01.0104"),
]


@pytest.fixture(params=["one by one", "side by side"])
def read_way(request, monkeypatch):
    """Small reads go file after file; large ones are cut into equal shares of frames read
    side by side. Three threads: the shares' bounds then fall inside files."""
    if request.param == "side by side":
        monkeypatch.setattr(varlo._campaign, "_SHARE_BYTES", 1)
        monkeypatch.setattr(varlo._campaign, "_THREADS", 3)
    else:
        monkeypatch.setattr(varlo._campaign, "_SHARE_BYTES", 1 << 40)
    return request.param


@pytest.mark.parametrize("what,start,stop", WINDOWS, ids=[w[0] for w in WINDOWS])
def test_read_span_equals_the_files_read_one_by_one(campaign, read_way, what, start, stop):
    root, files = campaign
    begin = np.datetime64(f"2024-05-01T{start}", "ns")
    end = np.datetime64(f"2024-05-01T{stop}", "ns")
    got = varlo.read_span(root / "st1001", 1001, begin, end)
    first = begin + (-(begin - T0) % MS)  # the first frame at or after the start
    want, missing = expected(files, first, end)
    assert got.times()[0] == first
    assert got.data.shape == want.shape
    np.testing.assert_array_equal(got.data.view(np.uint32), want.view(np.uint32))
    assert (got.times() == first + np.arange(len(want)) * MS).all()
    held = np.zeros(len(want), bool)
    for gap in got.gaps:
        held[gap.first:gap.first + gap.frames] = True
        assert gap.start == got.times()[gap.first]
    assert (held == missing).all()


def test_read_span_takes_an_inventory_channels_and_a_fill(campaign):
    root, files = campaign
    inventory = varlo.scan(root / "st1001")
    start = dt.datetime(2024, 5, 1, 0, 0, 8, tzinfo=dt.timezone.utc)
    got = varlo.read_span(inventory, 1001, start, "2024-05-01T00:00:27Z", channels=[3, "ch101"],
                          fill=-1)
    want, _ = expected(files, np.datetime64("2024-05-01T00:00:08", "ns"),
                       np.datetime64("2024-05-01T00:00:27", "ns"), channels=[3, 1], fill=-1)
    np.testing.assert_array_equal(got.data, want)
    assert [c.number for c in got.channels] == [3, 1]
    assert got.paths == [str(files[n]) for n in ("a", "b", "c")]


def test_read_span_refuses_what_cannot_make_one_run(campaign):
    root, files = campaign
    with pytest.raises(ValueError, match=r"r\.dat.*differ in rate|differ in rate.*r\.dat"):
        varlo.read_span(root, 1001, None, None, recursive=True)
    with pytest.raises(ValueError, match="no file of 1001 holds time"):
        varlo.read_span(root / "st1001", 1001, "2024-05-02T00:00:00Z", "2024-05-02T00:01:00Z")
    with pytest.raises(ValueError, match="no time zone"):
        varlo.read_span(root / "st1001", 1001, dt.datetime(2024, 5, 1), None)
    with pytest.raises(TypeError):
        varlo.read_span(root / "st1001", "1001", None, None)


def test_open_dataset_is_read_span_lazily(campaign):
    root, files = campaign
    ds = varlo.open_dataset(root / "st1001")
    assert ds.samples.dims == ("time", "channel")
    assert list(ds.channel.values) == [101, 102, 103]
    assert ds.attrs["rate"] == 1000 and ds.attrs["identifier"] == 1001
    assert ds.samples.chunks is not None
    a, b = np.datetime64("2024-05-01T00:00:05", "ns"), np.datetime64("2024-05-01T00:00:45", "ns")
    part = ds.samples.sel(time=slice(a, b - MS)).values
    span = varlo.read_span(root / "st1001", 1001, a, b)
    np.testing.assert_array_equal(part.view(np.uint32), span.data.view(np.uint32))
    with pytest.raises(ValueError, match="several identifiers; name one of 1001, 1007"):
        varlo.open_dataset(root, recursive=True)


def test_open_dataset_computes_on_a_cluster(campaign):
    distributed = pytest.importorskip("distributed")
    root, files = campaign
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, scheduler_port=0) as cluster, \
            distributed.Client(cluster):
        ds = varlo.open_dataset(root / "st1001", fill=0, chunks=4096)
        mean = ds.samples.mean(dim="time", dtype=np.float64).compute().values
    whole = varlo.read_span(root / "st1001", 1001, None, None, fill=0).data
    np.testing.assert_allclose(mean, whole.mean(axis=0, dtype=np.float64), rtol=1e-9)


def test_recording_as_a_table_and_a_dataset(campaign):
    root, files = campaign
    rec = varlo.read(files["a"], start=10, stop=20)
    frame = rec.to_dataframe()
    assert list(frame.columns) == ["ch101", "ch102", "ch103"]
    assert str(frame.index.dtype) == "datetime64[ns, UTC]"
    np.testing.assert_array_equal(frame.values, rec.data)
    xs = rec.to_xarray()
    np.testing.assert_array_equal(xs.samples.values, rec.data)
    assert (xs.time.values == rec.times()).all()


@pytest.mark.parametrize("frames, channels", [
    (slice(4000, 26000), slice(None)),
    (slice(26000, 20, -7), [2, 0]),
    ([25000, 3, 3, 49999], 1),
], ids=["across files", "backwards", "frame-list"])
def test_a_selection_of_the_lazy_run_reads_what_read_span_gives(campaign, frames, channels):
    root, files = campaign
    whole = varlo.read_span(root / "st1001", 1001, None, None).data
    ds = varlo.open_dataset(root / "st1001", chunks=False)
    picked = ds.samples.isel(time=frames, channel=channels).values
    np.testing.assert_array_equal(picked.view(np.uint32), whole[frames][..., channels].view(np.uint32))
