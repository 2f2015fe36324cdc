"""The HDF5 output as netCDF-4 readers take it: xarray (through h5netcdf, through netCDF4 and
with its default engine) and the netCDF4 module give the samples bit for bit along the
dimensions `time` and `channel`, the time coordinate equal to varlo.read's times and the
channels' identifiers; h5py gives the same times from the coordinate's units. A stream's
file gets the coordinate a file's gets, and a short recording's file is about the size of
its samples."""
import os
import re
import subprocess

import h5py
import numpy as np
import pytest

import varlo
from conftest import CLI, RECORD_HEADER_SIZE, run_cli, same_bits

# (rate, start, options of varlo convert, the same selection for varlo.read): the 128 µs
# period, a start before 1970 with a window and a channel order, one beyond datetime64[ns]
# (2262), a slow rate a second before 1970 from its fourth frame.
CASES = [
    (7812.5, "2024-05-01T12:00:00Z", [], {}),
    (7812.5, "1950-03-04T05:06:07Z", ["--from", "0.5s", "--channels", "3,1"],
     dict(start=0.5, channels=[3, 1])),
    (1000, "2300-01-02T03:04:05Z", [], {}),
    (125, "1969-12-31T23:59:59Z", ["--from", "3"], dict(start=3)),
]
IDS = ["7812.5Hz", "1950-window", "2300", "125Hz-1969"]
ENGINES = ["h5netcdf", "netcdf4", None]  # None: xarray picks
ENGINE_MODULES = {"h5netcdf": "h5netcdf", "netcdf4": "netCDF4"}
DIMENSION_ATTRIBUTES = {"CLASS", "NAME", "REFERENCE_LIST", "DIMENSION_LIST"}


@pytest.fixture(scope="module", params=CASES, ids=IDS)
def converted(request, synth, tmp_path_factory):
    """(the .h5 file, varlo.read of the same frames and channels) for a case."""
    rate, start, options, selection = request.param
    name = f"h5-{rate}-{start[:4]}.dat"
    source = synth(name, channels=3, rate=rate, seconds=1.5, start=start, seed=11)
    out = tmp_path_factory.mktemp("h5")
    run_cli("convert", source, "-o", out, "--format", "h5", *options)
    return out / name.replace(".dat", ".h5"), varlo.read(source, **selection)


def stored_record_header(path):
    """The RecordHeader the file holds (for a window, the one that describes it)."""
    with h5py.File(path, "r") as f:
        return f["record_header"][...].tobytes()


def as_microseconds(times):
    """Decoded times as datetime64[us]: numpy's as they are; cftime's or datetime's (years
    numpy's nanoseconds cannot hold) through their fields."""
    values = np.asarray(times)
    if values.dtype.kind == "M":
        return values.astype("datetime64[us]")
    return np.array([np.datetime64(
        f"{t.year:04d}-{t.month:02d}-{t.day:02d}T{t.hour:02d}:{t.minute:02d}:{t.second:02d}."
        f"{t.microsecond:06d}", "us") for t in values.ravel()])


def test_h5py_reads_the_times_from_the_units_as_the_layout_says(converted):
    path, rec = converted
    with h5py.File(path, "r") as f:
        time = f["time"]
        unit, since = re.fullmatch(r"(microseconds) since (\S+)Z",
                                   time.attrs["units"].decode()).groups()
        assert time.attrs["calendar"] == b"proleptic_gregorian"
        times = np.datetime64(since, "us") + time[...].astype("timedelta64[us]")
        assert np.array_equal(times, rec.times("us"))
        assert same_bits(f["samples"][...], rec.data)
        assert [list(d.keys()) for d in f["samples"].dims] == [["time"], ["channel"]]
        assert list(f["channel"][...]) == [c.identifier for c in rec.channels]


# xarray says so when it gives cftime dates for years past datetime64[ns] (2300).
@pytest.mark.filterwarnings("ignore:Unable to decode time axis into full numpy.datetime64")
@pytest.mark.parametrize("engine", ENGINES, ids=lambda e: e or "default")
def test_xarray_gives_the_samples_on_the_time_coordinate(converted, engine):
    xr = pytest.importorskip("xarray")
    if engine is None:
        if not any(_importable(m) for m in ENGINE_MODULES.values()):
            pytest.skip("neither h5netcdf nor netCDF4 is installed")
    else:
        pytest.importorskip(ENGINE_MODULES[engine])
    path, rec = converted
    with xr.open_dataset(path, engine=engine) as ds:
        samples = ds["samples"]
        assert samples.dims == ("time", "channel")
        assert same_bits(samples.values, rec.data)
        assert np.array_equal(as_microseconds(ds["time"].values), rec.times("us"))
        assert list(ds["channel"].values) == [c.identifier for c in rec.channels]
        assert ds["record_header"].values.tobytes() == stored_record_header(path)
        assert ds.attrs["sample_rate"] == rec.rate and ds.attrs["first_frame"] == rec.first_frame


def test_netcdf4_reads_every_variable_and_attribute(converted):
    netCDF4 = pytest.importorskip("netCDF4")
    path, rec = converted
    with netCDF4.Dataset(path) as nc:
        samples = nc["samples"]
        assert samples.dimensions == ("time", "channel")
        values = samples[...]
        assert not np.ma.is_masked(values)  # no sample taken for a fill value
        assert same_bits(values, rec.data)
        time = nc["time"]
        decoded = netCDF4.num2date(time[...], time.units, time.calendar,
                                   only_use_cftime_datetimes=False)
        assert np.array_equal(as_microseconds(decoded), rec.times("us"))
        assert list(nc["channel"][...]) == [c.identifier for c in rec.channels]
        assert nc["record_header"][...].tobytes() == stored_record_header(path)
        # Every attribute HDF5 holds reaches the netCDF reader (it leaves out, unsaid, any
        # of a type it does not know).
        with h5py.File(path, "r") as f:
            for name, where in [("/", nc), ("samples", samples), ("time", time),
                                ("channel", nc["channel"])]:
                assert set(where.ncattrs()) == set(f[name].attrs) - DIMENSION_ATTRIBUTES, name


def _importable(module):
    try:
        __import__(module)
    except ImportError:
        return False
    return True


@pytest.mark.parametrize("channels, rate, seconds", [
    (3, 7812.5, 3),  # some 280 KB of samples
    (1, 125, 1),  # 500 bytes
    (16, 1000, 2.5),
])
def test_a_short_recordings_file_is_about_the_size_of_its_samples(synth, tmp_path, channels,
                                                                   rate, seconds):
    source = synth(f"short-{channels}-{rate}.dat", channels=channels, rate=rate,
                   seconds=seconds, seed=12)
    run_cli("convert", source, "-o", tmp_path, "--format", "h5")
    path = tmp_path / f"short-{channels}-{rate}.h5"
    frames = round(rate * seconds)
    with h5py.File(path, "r") as f:
        assert f["samples"].shape == (frames, channels)
        assert f["samples"].chunks[0] <= frames
    samples = frames * channels * 4
    # The RecordHeader, and the metadata: attributes, dimension scales, the deflated times.
    assert os.path.getsize(path) <= samples + RECORD_HEADER_SIZE + 24 * 1024


def test_a_stream_gets_the_coordinate_a_file_gets(synth, tmp_path):
    # A pipe's frames are counted only at its end, when the time coordinate grows to them.
    source = synth("h5-stream.dat", channels=2, rate=7812.5, seconds=1.2, seed=13)
    piped = subprocess.run([str(CLI), "convert", "-", "-o", tmp_path / "pipe", "--format", "h5"],
                           input=source.read_bytes(), capture_output=True)
    assert piped.returncode == 0, piped.stderr
    rec = varlo.read(source)
    with h5py.File(tmp_path / "pipe" / "stdin.h5", "r") as f:
        assert f["time"].maxshape == (None,) and f["time"].shape == (rec.frames,)
    xr = pytest.importorskip("xarray")
    pytest.importorskip("h5netcdf")
    with xr.open_dataset(tmp_path / "pipe" / "stdin.h5", engine="h5netcdf") as ds:
        assert np.array_equal(as_microseconds(ds["time"].values), rec.times("us"))
        assert same_bits(ds["samples"].values, rec.data)
