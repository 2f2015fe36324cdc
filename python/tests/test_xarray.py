"""xarray's engine "varlo": a file as a Dataset of the very samples and times varlo.read
gives, read only when values are asked for, and only those asked for.

The engine is named by its class here, so that these tests hold for a package installed
without its metadata as well; test_wheel finds it by its entry point."""
import pickle
import shutil

import numpy as np
import pytest

import varlo
from conftest import AGE_HEADER_SIZE, piped, rewrite_header, same_bits

xr = pytest.importorskip("xarray")
from varlo._xarray_backend import VarloBackendEntrypoint  # noqa: E402 (needs xarray)


def open_dataset(path, **options):
    return xr.open_dataset(path, engine=VarloBackendEntrypoint, **options)


def test_the_dataset_holds_what_read_gives(int_file):
    rec = varlo.read(int_file)
    ds = open_dataset(int_file)
    assert ds.samples.dims == ("time", "channel") and ds.samples.dtype == np.float32
    assert same_bits(ds.samples.values, rec.data)
    assert ds.time.dtype == np.dtype("datetime64[ns]")
    assert np.array_equal(ds.time.values, rec.times())
    assert list(ds.channel.values) == [c.identifier for c in rec.channels]
    assert ds.attrs["rate"] == rec.rate and ds.attrs["identifier"] == rec.identifier
    assert ds.attrs["text"] == rec.text
    for name, field in [("channel_number", "number"), ("gain_code", "gain_code"),
                        ("gain", "gain")]:
        assert list(ds.attrs[name]) == [getattr(c, field) for c in rec.channels]
    for name in ("pos_scale", "neg_scale"):
        assert same_bits(ds.attrs[name], [getattr(c, name) for c in rec.channels])


@pytest.mark.parametrize("frames, channels", [
    (slice(100, 900), slice(None)),
    (slice(7, 2000, 13), [2, 0]),
    (slice(None, None, -1), 1),
    (slice(1500, 20, -9), [1, 1, 2]),
    ([11718, 0, 5, 5], [0, 2]),
    (-1, slice(None)),
    (slice(40, 40), [0]),
    (slice(None), []),
], ids=["window", "steps-and-order", "reversed", "backwards-repeated", "frame-list", "last",
        "no-frames", "no-channels"])
def test_a_selection_reads_the_frames_and_channels_it_names(int_file, frames, channels):
    whole = varlo.read(int_file).data
    ds = open_dataset(int_file)
    picked = ds.samples.isel(time=frames, channel=channels).values
    expected = whole[frames][..., channels]
    assert same_bits(picked, expected), (picked.shape, expected.shape)


def test_samples_are_read_only_when_asked_for(synth, tmp_path):
    # Opened first, then the file's samples replaced in place: the values are those on disk
    # when asked for, not when opened.
    path = tmp_path / "changing.dat"
    shutil.copy(synth("old.dat", channels=2, rate=1000, seconds=1, seed=1), path)
    replacement = synth("new.dat", channels=2, rate=1000, seconds=1, seed=2).read_bytes()
    ds = open_dataset(path)
    before = varlo.read(path).data
    with open(path, "r+b") as file:
        file.seek(AGE_HEADER_SIZE)
        file.write(replacement[AGE_HEADER_SIZE:])
    after = varlo.read(path).data
    assert not same_bits(before, after)
    assert same_bits(ds.samples.values, after)


def test_a_time_window_selects_the_frames_read_would(float_file):
    ds = open_dataset(float_file)
    start, stop = ds.time.values[250], ds.time.values[750]
    window = ds.samples.sel(time=slice(start, stop - np.timedelta64(1, "ns")))
    assert same_bits(window.values, varlo.read(float_file, start=start, stop=stop).data)


def test_chunks_and_pickles_give_the_same_samples(int_file):
    whole = varlo.read(int_file).data
    pytest.importorskip("dask")
    chunked = open_dataset(int_file, chunks={"time": 1000})
    assert chunked.samples.chunks is not None
    assert same_bits(chunked.samples.values, whole)
    again = pickle.loads(pickle.dumps(open_dataset(int_file)))
    assert same_bits(again.samples.values, whole)


def test_dropped_variables_are_left_out(int_file):
    assert "samples" not in open_dataset(int_file, drop_variables="samples")
    ds = open_dataset(int_file, drop_variables=["time"])
    assert "time" not in ds.coords and ds.samples.shape == (11719, 3)


def test_a_refused_file_raises_as_read_does(int_file, tmp_path):
    path = rewrite_header(int_file, tmp_path / "refused.dat", channel_count=0)
    with pytest.raises(varlo.RefusedFileError) as raised:
        open_dataset(path)
    assert raised.value.outcome == "bad_channel_count"


def test_a_stream_is_refused_as_it_has_no_length_before_it_is_read(synth):
    path = synth("short.dat", channels=1, rate=125, seconds=1, seed=3)
    with piped(path) as stream, pytest.raises(ValueError, match="read it with varlo.read"):
        open_dataset(stream)


@pytest.mark.parametrize("name, takes", [
    ("a.dat", True), ("B.AGE", True), ("dir/c.age", True), ("a.nc", False), ("dat", False),
])
def test_the_engine_claims_age_files_by_their_names(name, takes):
    assert VarloBackendEntrypoint().guess_can_open(name) is takes


def test_the_engine_describes_itself():
    engine = VarloBackendEntrypoint()
    assert engine.description and engine.open_dataset_parameters == (
        "filename_or_obj", "drop_variables")
