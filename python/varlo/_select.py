"""Python's values as the selection grammar's texts, which the library parses and resolves
(lib/selection.hpp: the very rules of `varlo convert --channels/--from/--to`).

Nothing here judges a range or a syntax: a value becomes the text that says the same place
or channel, exactly, and the library answers or says why not.
"""
import datetime as _dt
import math
import numbers
import operator
from fractions import Fraction

import numpy as np

NS_PER_SECOND = 10**9
EPOCH = _dt.datetime(1970, 1, 1, tzinfo=_dt.timezone.utc)
#: The units numpy writes a datetime64 in as the grammar takes it (at most nine decimals).
_ISO_UNITS = ("s", "ms", "us", "ns")


def whole_number(value, name, least):
    """`value` as an int: anything integral (operator.index takes it: int, numpy's integers),
    not a bool. TypeError for another kind, ValueError below `least`."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be a whole number, not a bool")
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be a whole number, not {type(value).__name__}") from None
    if number < least:
        raise ValueError(f"{name} must be a whole number of at least {least}, not {number}")
    return number


def _seconds_text(seconds):
    # The number's exact value, to the nearest nanosecond: 1.1 s at 1000 per second is frame
    # 1100, not 1101. A fraction is exact already; any other real is taken as its float.
    if isinstance(seconds, numbers.Rational):
        exact = Fraction(seconds.numerator, seconds.denominator)
    else:
        value = float(seconds)
        if not math.isfinite(value):
            raise ValueError(f"{seconds} is not a time in seconds")
        exact = Fraction(value)
    ns = round(exact * NS_PER_SECOND)
    whole, fraction = divmod(abs(ns), NS_PER_SECOND)
    decimals = f"{fraction:09d}".rstrip("0") or "0"
    return f"{'-' if ns < 0 else ''}{whole}.{decimals}"


def _datetime64_text(when):
    if np.isnat(when):
        raise ValueError("NaT is not a time")
    unit, _ = np.datetime_data(when.dtype)
    if unit not in _ISO_UNITS:
        # Days and years are whole seconds; finer than nanoseconds the grammar cannot say.
        unit = "s" if when.astype("datetime64[s]") == when else "ns"
    return np.datetime_as_string(when, unit=unit, timezone="UTC")


def _datetime_text(when):
    if when.tzinfo is None or when.utcoffset() is None:
        raise ValueError(f"{when!r} has no time zone; give an aware datetime, "
                         "e.g. tzinfo=datetime.timezone.utc")
    micros = (when - EPOCH) // _dt.timedelta(microseconds=1)
    return _datetime64_text(np.datetime64(micros, "us"))


def position_text(position, name):
    """A start or stop as the grammar writes a place (None for none): a str as it is, an
    integral number as a frame number, any other real number as seconds, an aware datetime
    or a datetime64 as a UTC time."""
    if position is None or isinstance(position, str):
        return position
    if isinstance(position, (bool, np.bool_)):
        raise TypeError(f"{name} must be a frame number, seconds, or a datetime, not a bool")
    if isinstance(position, numbers.Integral):
        return str(int(position))
    if isinstance(position, numbers.Real):
        return _seconds_text(position)
    if isinstance(position, _dt.datetime):
        return _datetime_text(position)
    if isinstance(position, np.datetime64):
        return _datetime64_text(position)
    raise TypeError(f"{name} must be a frame number (int), seconds (float), a datetime or a "
                    f"place as text (\"1000\", \"2.5s\", \"2024-05-01T12:00:02.5Z\"), not "
                    f"{type(position).__name__}")


def moment_text(moment, name):
    """A moment as the library's parser takes it (None for none): an aware datetime or a
    datetime64 as a UTC time, a str as it is (ISO 8601, UTC)."""
    if moment is None or isinstance(moment, str):
        return moment
    if isinstance(moment, _dt.datetime):
        return _datetime_text(moment)
    if isinstance(moment, np.datetime64):
        return _datetime64_text(moment)
    raise TypeError(f"{name} must be an aware datetime, a numpy datetime64 or a UTC time as "
                    f"text (\"2024-05-01T12:00:02.5Z\"), not {type(moment).__name__}")


def seconds_text(seconds, name):
    """A length in seconds (any real number) in the grammar's decimal form."""
    if isinstance(seconds, (bool, np.bool_)) or not isinstance(seconds, numbers.Real):
        raise TypeError(f"{name} must be a number of seconds, not {type(seconds).__name__}")
    return _seconds_text(seconds)


#: What a channel of a list may be.
_CHANNEL_KINDS = 'a channel is a number (int) or text ("2", "ch103", "2-4")'


def _channel_item(item):
    if isinstance(item, (bool, np.bool_)):
        raise TypeError(f"{_CHANNEL_KINDS}, not a bool")
    if isinstance(item, numbers.Integral):
        return str(int(item))
    if isinstance(item, str):
        return item
    raise TypeError(f"{_CHANNEL_KINDS}, not {type(item).__name__}")


def channels_text(channels):
    """The channels as a --channels list (None for every channel): a str as it is, a
    channel number, or a list of them joined by commas."""
    if channels is None or isinstance(channels, str):
        return channels
    if isinstance(channels, numbers.Integral):
        return _channel_item(channels)
    try:
        wanted = list(channels)
    except TypeError:
        raise TypeError("channels must be a channel number, channels as text (\"1,ch103\"), "
                        f"or a list of them, not {type(channels).__name__}") from None
    return ",".join(_channel_item(item) for item in wanted)
