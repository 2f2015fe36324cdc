"""Start times for any year: the stored int16 year counts from 2000 below 1900, and starts
before 1970 and after 2106 (past a 32-bit unsigned count) come out as the true date."""
import datetime as dt

import numpy as np
import pytest

import varlo
from conftest import rewrite_header


@pytest.mark.parametrize("stored_year, year", [
    (1969, 1969),
    (1900, 1900),
    (-70, 1930),  # below 1900: from 2000
    (106, 2106),
    (2107, 2107),
    (250, 2250),
    (7999, 7999),  # beyond datetime64[ns]
])
def test_start_is_the_true_date(synth, tmp_path, stored_year, year):
    # synth's files start at 2024-05-01T12:00:00Z; only the year is rewritten.
    source = synth("times.dat", channels=1, rate=7812.5, seconds=0.01, seed=7)
    path = rewrite_header(source, tmp_path / "year.dat", year=stored_year)
    start = dt.datetime(year, 5, 1, 12, tzinfo=dt.timezone.utc)
    rec = varlo.read(path, start=3)
    assert rec.start == start + dt.timedelta(microseconds=3 * 128)
    assert rec.end == start + dt.timedelta(microseconds=rec.frames * 128 + 3 * 128)
    assert varlo.info(path)["start_time"] == f"{year:04d}-05-01T12:00:00Z"
    times = rec.times("us") if year > 2262 else rec.times()
    assert times[0] == np.datetime64(rec.start.replace(tzinfo=None))
    assert times[-1] == np.datetime64(rec.end.replace(tzinfo=None)) - np.timedelta64(128, "us")
    if year > 2262:
        with pytest.raises(OverflowError, match="unit='us'"):
            rec.times()
    # A datetime picks the same frame as the frame number.
    assert varlo.read(path, start=rec.start).first_frame == 3
