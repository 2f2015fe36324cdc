"""varlo.blocks, joined, is varlo.read of the same window."""
import numpy as np
import pytest

import varlo
from conftest import same_bits


@pytest.mark.parametrize("frames, overlap, window, with_out", [
    (1000, 0, dict(), False),
    (4096, 0, dict(start=777, stop=10_000, channels=[3, 1]), False),
    (1000, 100, dict(), False),
    (300, 299, dict(start=0.2, stop=0.3), False),
    (1000, 0, dict(channels="ch102"), True),
    (1000, 250, dict(stop=5000), True),
    (100_000, 0, dict(), False),  # one block, larger than the file
    (np.int64(1000), np.int32(100), dict(), False),
])
def test_blocks_joined_are_the_read(int_file, frames, overlap, window, with_out):
    whole = varlo.read(int_file, **window)
    out = np.empty((frames, whole.data.shape[1]), np.float32) if with_out else None
    pieces, starts, joined = [], [], []
    for block in varlo.blocks(int_file, frames, overlap=overlap, out=out, **window):
        assert block.frames <= frames and block.channels == whole.channels
        starts.append(block.first_frame)
        # Each block repeats the end of the one before, then goes on.
        joined.append(block.data[overlap if joined else 0:].copy())
        pieces.append(block)
    assert same_bits(np.concatenate(joined), whole.data)
    step = frames - overlap
    count = 1 + -(-max(whole.frames - frames, 0) // step)  # until a block reaches the end
    assert starts == [whole.first_frame + i * step for i in range(count)]
    assert pieces[0].start == whole.start and pieces[-1].end == whole.end


def test_an_empty_window_is_refused(int_file):
    with pytest.raises(ValueError, match="the window from 100 to 100 holds no frame"):
        varlo.blocks(int_file, start=100, stop=100)
