"""Where a read starts and stops, which channels it takes, and the counts that shape it.

A position is a frame number (any integral number, negative counting from the end), seconds
from the recording's start (any other real number, negative counting from the end), or an
aware datetime or a numpy datetime64 (UTC). A time stands for the first frame at or after
it, so a window of times [start, stop) holds exactly the frames whose times lie in it.
"""
import datetime as _dt
import math
import numbers
import operator
from fractions import Fraction

import numpy as np

NS_PER_SECOND = 10**9
EPOCH = _dt.datetime(1970, 1, 1, tzinfo=_dt.timezone.utc)
#: Where a stream's positions stop counting: past any stream's end, and a frame number the
#: reader's 64-bit counts hold. (A file's positions stop at its end.)
FAR_FRAME = 2**62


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


def period_ns(rate):
    """The time from one frame to the next in whole nanoseconds: every rate the recorder has
    (7812.5, 4000, ..., 125 per second) has one."""
    period = round(NS_PER_SECOND / rate)
    if period * rate != NS_PER_SECOND:
        raise ValueError(f"the rate {rate} has no whole-nanosecond period")
    return period


def _ceil_div(a, b):
    return -(-a // b)


def _ns_of_datetime(when):
    if when.tzinfo is None or when.utcoffset() is None:
        raise ValueError(f"{when!r} has no time zone; give an aware datetime, "
                         "e.g. tzinfo=datetime.timezone.utc")
    return (when - EPOCH) // _dt.timedelta(microseconds=1) * 1000


def _ns_of_datetime64(when):
    if np.isnat(when):
        raise ValueError("NaT is not a time")
    return int(when.astype("datetime64[us]").astype(np.int64)) * 1000


def _seconds_to_ns(seconds):
    # The number's exact value, to the nearest nanosecond: 1.1 s at 1000 per second is frame
    # 1100, not 1101. A fraction is exact already; any other real is taken as its float.
    if isinstance(seconds, numbers.Rational):
        exact = Fraction(seconds.numerator, seconds.denominator)
    else:
        value = float(seconds)
        if not math.isfinite(value):
            raise ValueError(f"{seconds} is not a time in seconds")
        exact = Fraction(value)
    return round(exact * NS_PER_SECOND)


def frame_at(position, frames, start_seconds, rate, name):
    """The frame number `position` names, clipped to 0..frames. `frames` is None for a
    stream, where nothing counts from the end and positions stop at FAR_FRAME."""
    if isinstance(position, (bool, np.bool_)):
        raise TypeError(f"{name} must be a frame number, seconds, or a datetime, not a bool")
    period = period_ns(rate)
    if isinstance(position, numbers.Integral):
        frame = int(position)
        from_end = frame < 0
    elif isinstance(position, numbers.Real):
        ns = _seconds_to_ns(position)
        from_end = ns < 0
        if from_end and frames is not None:
            ns += frames * period
        frame = _ceil_div(ns, period)
    elif isinstance(position, _dt.datetime):
        frame = _ceil_div(_ns_of_datetime(position) - start_seconds * NS_PER_SECOND, period)
        from_end = False
    elif isinstance(position, np.datetime64):
        frame = _ceil_div(_ns_of_datetime64(position) - start_seconds * NS_PER_SECOND, period)
        from_end = False
    else:
        raise TypeError(f"{name} must be a frame number (int), seconds (float) or a datetime, "
                        f"not {type(position).__name__}")
    if frames is None:
        if from_end:
            raise ValueError(f"{name}: a stream's length is unknown, so nothing counts from "
                             "its end")
        return min(max(frame, 0), FAR_FRAME)
    if isinstance(position, numbers.Integral) and from_end:
        frame += frames
    return min(max(frame, 0), frames)


def window(start, stop, frames, start_seconds, rate):
    """(first frame, frame count or None for 'to the end of a stream')."""
    first = 0 if start is None else frame_at(start, frames, start_seconds, rate, "start")
    if stop is None:
        return first, None if frames is None else frames - first
    last = frame_at(stop, frames, start_seconds, rate, "stop")
    return first, max(last - first, 0)


def channel_numbers(channels, described):
    """1-based channel numbers for a selection: None for every channel, or one or a list of
    channel numbers (int) and channel identifiers (str, the identifier's decimal text).
    `described` is the file's Channel list. Repeats are kept."""
    if channels is None:
        return [c.number for c in described]
    if isinstance(channels, (str, numbers.Integral)):
        channels = [channels]
    try:
        wanted = list(channels)
    except TypeError:
        raise TypeError("channels must be a channel number, an identifier, or a list of "
                        f"them, not {type(channels).__name__}") from None
    if not wanted:
        raise ValueError("channels selects no channel")
    return [_channel_number(item, described) for item in wanted]


def _channel_number(item, described):
    if isinstance(item, (bool, np.bool_)):
        raise TypeError("a channel is a number or an identifier, not a bool")
    if isinstance(item, numbers.Integral):
        if not 1 <= item <= len(described):
            raise ValueError(f"channel {item} is outside 1..{len(described)}")
        return int(item)
    if isinstance(item, str):
        matches = [c.number for c in described if str(c.identifier) == item]
        if not matches:
            known = ", ".join(str(c.identifier) for c in described)
            raise ValueError(f"no channel has the identifier {item!r} (the file has {known})")
        if len(matches) > 1:
            raise ValueError(f"channels {matches} all have the identifier {item!r}; "
                             "select them by number")
        return matches[0]
    raise TypeError(f"a channel is a number (int) or an identifier (str), not "
                    f"{type(item).__name__}")
