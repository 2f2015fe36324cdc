"""varlo.convert takes every option of `varlo convert` by the same names and values, and
stores the very bytes the tool stores with them."""
import datetime as dt
import os

import pytest

import varlo

from conftest import run_cli

CASES = [
    ({"to": "wav", "channels": [3, "ch101"], "start": 0.25, "stop": 5000},
     ["--format", "wav", "--channels", "3,ch101", "--from", "0.25", "--to", "5000"]),
    ({"to": "wav", "sample": "int24", "normalize": True},
     ["--format", "wav", "--sample", "int24", "--normalize"]),
    ({"to": "wav", "sample": "int32"}, ["--format", "wav", "--sample", "int32"]),
    ({"to": "csv", "time": "utc", "start": dt.datetime(2024, 5, 1, 12, 0, 0, 500000,
                                                       tzinfo=dt.timezone.utc)},
     ["--format", "csv", "--time", "utc", "--from", "2024-05-01T12:00:00.500000Z"]),
    ({"to": "h5", "compress": True, "threads": 2}, ["--format", "h5", "--compress"]),
    ({"to": "rec", "sidecar": True, "channels": "2-3"},
     ["--format", "rec", "--sidecar", "--channels", "2-3"]),
    ({"to": "wav", "names": "record"}, ["--format", "wav", "--name", "record"]),
    ({"to": "csv", "sync": True, "strict": True}, ["--format", "csv", "--sync", "--strict"]),
]


@pytest.mark.parametrize("keywords, options", CASES, ids=[
    "window-and-channels", "int24-normalized", "int32", "csv-utc", "h5-compressed",
    "rec-sidecar", "record-names", "strict-sync"])
def test_the_keywords_store_what_the_options_store(int_file, tmp_path, keywords, options):
    mine, tools = tmp_path / "python", tmp_path / "tool"
    results = varlo.convert(int_file, mine, jobs=1, **keywords)
    assert [r.outcome for r in results] == ["converted"], results
    run_cli("convert", int_file, "-o", tools, *options)
    made = sorted(p.name for p in mine.iterdir())
    assert made == sorted(p.name for p in tools.iterdir())
    for name in made:
        # A sidecar names its output, in the folder each was given.
        ours = (mine / name).read_bytes().replace(str(mine).encode(), str(tools).encode())
        assert ours == (tools / name).read_bytes(), name


@pytest.mark.parametrize("keywords, says", [
    ({"to": "mp3"}, 'to must be "rec", "wav", "csv" or "h5", not "mp3"'),
    ({"names": "station"}, 'names must be "input" or "record"'),
    ({"sample": "int16"}, 'sample must be "float", "int24" or "int32"'),
    ({"time": "local"}, 'time must be "relative" or "utc"'),
    ({"channels": "ch"}, "is neither a channel number"),
    ({"start": "soon"}, "is neither a frame number"),
], ids=["format", "names", "sample", "time", "channels", "start"])
def test_a_keyword_the_converter_refuses_raises_before_any_file_is_read(int_file, tmp_path,
                                                                        keywords, says):
    with pytest.raises(ValueError, match=says):
        varlo.convert(int_file, tmp_path / "out", **keywords)
    assert not (tmp_path / "out").exists() or not any((tmp_path / "out").iterdir())


@pytest.fixture(scope="module")
def tree(tmp_path_factory, synth):
    """Two station folders, two consecutive files each (identifiers 1001 and 1002)."""
    root = tmp_path_factory.mktemp("tree")
    for station, seed in (("st1", 1), ("st2", 2)):
        (root / station).mkdir()
        for k, start in enumerate(("00:00:00", "00:00:02")):
            made = synth(f"tree-{station}-{k}.dat", channels=2, rate=1000, seconds=2,
                         start=f"2024-05-01T{start}Z", seed=seed + 9000 * k)
            (root / station / f"{station}-{k}.dat").write_bytes(made.read_bytes())
    return root


@pytest.mark.parametrize("keywords, options", [
    ({"to": "csv", "tree": True}, ["--format", "csv", "--tree"]),
    ({"to": "h5", "per": "day"}, ["--format", "h5", "--per", "day", "-r"]),
    ({"to": "wav", "per": "hour", "gaps": "split", "sidecar": True},
     ["--format", "wav", "--per", "hour", "--gaps", "split", "--sidecar", "-r"]),
    ({"to": "rec", "recursive": True}, ["--format", "rec", "-r"]),
], ids=["tree", "per-day", "per-hour-split", "recursive"])
def test_whole_runs_store_what_the_tool_stores(tree, tmp_path, keywords, options):
    mine, tools = tmp_path / "python", tmp_path / "tool"
    recursive = {"recursive": True} if "per" in keywords else {}
    results = varlo.convert(tree, mine, jobs=2, **keywords, **recursive)
    assert results and all(r.ok for r in results), results
    run_cli("convert", tree, "-o", tools, *options)
    made = sorted(str(p.relative_to(mine)) for p in mine.rglob("*") if p.is_file())
    assert made == sorted(str(p.relative_to(tools)) for p in tools.rglob("*") if p.is_file())
    for name in made:
        ours = (mine / name).read_bytes().replace(str(mine).encode(), str(tools).encode())
        assert ours == (tools / name).read_bytes(), name
    assert all(os.path.exists(r.output) for r in results)


def test_a_second_run_skips_what_is_up_to_date(tree, tmp_path):
    first = varlo.convert(tree, tmp_path, to="csv", recursive=True)
    again = varlo.convert(tree, tmp_path, to="csv", recursive=True, skip_existing=True)
    assert [r.outcome for r in first] == ["converted"] * 4
    assert [r.outcome for r in again] == ["skipped"] * 4
    other = varlo.convert(tree, tmp_path, to="csv", recursive=True, skip_existing=True,
                          time="utc")
    assert [r.outcome for r in other] == ["stale"] * 4
