"""Converting many files with the tool's own converter: in local processes, or on the
workers of a Dask cluster.

The outputs are named after their inputs, as `varlo convert` names them; the names are
planned once, here, for the whole run (a later input whose output name an earlier one holds
is refused, as the tool refuses it); each file is then converted where it is sent by the
same C++ converter as `varlo convert`. So the stored files are the ones the tool stores,
whatever runs where.
"""
import multiprocessing
import os
import pkgutil
from concurrent.futures import ProcessPoolExecutor
from typing import NamedTuple, Optional

from . import _varlo
from ._select import channels_text, position_text, whole_number


class ConvertResult(NamedTuple):
    """What became of one input file."""

    input: str  #: the file, as given or as found in a directory given
    output: Optional[str]  #: the stored file (in out_dir as given); None when none was
    #: "converted"; the reader's refusal ("shorter_than_header", ...); "refused" when the
    #: file is fine but the selection or its output's name does not fit it (an earlier
    #: input of the run holds the name); "failed" when a read or a write failed on the way,
    #: or the output's name exists already
    outcome: str
    reason: Optional[str]  #: why nothing was stored, in the tool's words; None when stored
    #: how the stored data differ from the input's, in the words `varlo convert` prints on
    #: stderr (a WAV file's rounded rate, samples beyond full scale); empty when they do not
    changes: tuple[str, ...] = ()
    #: with per="day" or "hour": every input the output is made from, in time order
    inputs: tuple[str, ...] = ()

    @property
    def ok(self):
        return self.outcome == "converted"


def _convert_part(paths, out_dir, settings, input_dir):
    """Converts the files into out_dir, here: in a local process or on a Dask worker, whose
    working directory may not be the caller's. Relative paths are read from input_dir (the
    caller's) and named as given. Answers [(input, output or None, outcome, reason or None,
    changes)]."""
    reports = _varlo.convert_files([os.fsencode(path) for path in paths],
                                   os.fsencode(out_dir), settings, os.fsencode(input_dir))
    return [(os.fsdecode(given), os.fsdecode(output) if output else None, outcome,
             reason or None, tuple(changes), tuple(os.fsdecode(i) for i in inputs))
            for given, output, outcome, reason, changes, inputs in reports]


def _expand(paths, recursive):
    """Each argument in its place: every file as given or as found in a directory given, and
    a ConvertResult for a directory that gave none."""
    entries = []
    for given in paths:
        given = os.fsdecode(given)
        files, errors = _varlo.expand_inputs([os.fsencode(given)], recursive)
        entries.extend(os.fsdecode(f) for f in files)
        entries.extend(ConvertResult(given, None, "failed", error.removeprefix(given + ": "))
                       for error in errors)
    return entries


def _run_locally(parts, out_dir, settings, input_dir, jobs):
    workers = max(1, min(jobs or os.cpu_count() or 1, len(parts)))
    # spawn: the processes start clean, whatever threads this one runs.
    with ProcessPoolExecutor(workers, mp_context=multiprocessing.get_context("spawn")) as pool:
        running = [pool.submit(_convert_part, part, out_dir, settings, input_dir)
                   for part in parts]
        return [future.result() for future in running]


def _check_workers(client):
    """Every worker imports what a conversion runs, before any file is sent: a worker that
    cannot dies taking the task from the scheduler, and the task would wait for ever."""
    answers = client.run(pkgutil.resolve_name, f"{__name__}:{_convert_part.__name__}",
                         on_error="return")
    lacking = sorted((worker, answer) for worker, answer in answers.items()
                     if isinstance(answer, BaseException))
    if lacking:
        why = "; ".join(f"{worker}: {type(error).__name__}: {error}" for worker, error in lacking)
        raise ImportError(f"varlo cannot be imported on {len(lacking)} of the {len(answers)} "
                          f"Dask workers ({why}); install it there (scripts/install-python) "
                          "or put it on their PYTHONPATH", name="varlo")


def _run_on(client, parts, out_dir, settings, input_dir):
    _check_workers(client)
    running = client.map(_convert_part, parts, out_dir=out_dir, settings=settings,
                         input_dir=input_dir,
                         key=[f"varlo-convert-{i}" for i in range(len(parts))], pure=False)
    return client.gather(running)


def convert(paths, out_dir, to="rec", jobs=None, client=None, *, force=False, channels=None,
            start=None, stop=None, names="input", sidecar=False, sample="float",
            normalize=False, time="relative", compress=False, strict=False, threads=None,
            sync=False, recursive=False, tree=False, skip_existing=False, per="file",
            gaps=None):
    """Converts AGE files as `varlo convert` does, with the same C++ converter, and stores
    each record as a file in out_dir (made when missing). Answers one ConvertResult per
    file, in input order (a directory stands for its *.dat and *.age files, sorted by name).

    to
        "rec" (the RecordHeader and the float32 frames the plug-in hands its host), "wav"
        (float32 WAV, RF64 past 4 GiB), "csv" or "h5". Each output takes its input's name
        with the format's extension (a.dat becomes a.wav), as `varlo convert` names them.
    jobs
        Local processes converting at once (default: one per processor, at most one per
        file). Not used with a client.
    client
        A dask.distributed.Client: each file is converted on one of the cluster's workers.
        The workers must reach the input files and out_dir under the same paths (a shared
        file system) and have the varlo package installed.
    force
        Replace files that exist already in out_dir; without it such a file is kept and
        the input's outcome is "failed", its reason saying so.

    The other keywords are `varlo convert`'s options, with the same meaning and values:

    channels, start, stop
        The selection, as for varlo.read (--channels, --from, --to): channel numbers or
        "ch101" identifiers; frame numbers, seconds, datetimes or texts as --from takes.
    names
        "input" (a.dat becomes a.wav) or "record" (the identifier and the start time, as
        the host names records; --name). With "record" the names of a run depend on each
        other, so all files are converted by one process (or one worker), `jobs` of them
        at once.
    sidecar
        Also write <output>.json with what varlo.info says, the selection and the rate.
    sample, normalize
        WAV: "float", "int24" or "int32" samples; the peak scaled to just below full
        scale.
    time
        CSV: "relative" (seconds from the first frame) or "utc".
    compress
        HDF5: shuffle and deflate the chunks.
    strict
        A file whose data would change (a rounded rate, clipped samples, a normalisation
        factor) fails, and none of its output is kept.
    threads
        Threads that format CSV rows or compress HDF5 chunks for each file.
    sync
        Every file and its directory reach the disk before success.
    recursive
        Take in the AGE files of every subdirectory of a directory given (-r).
    tree
        Mirror the inputs' folders under out_dir (--tree).
    skip_existing
        Skip an input whose output was made from it as it is now, with these options
        (outcome "skipped"); an output made otherwise is "stale" and left alone unless
        force=True (--skip-existing).
    per, gaps
        "file" (one output per input), "day" or "hour" (one output per identifier and UTC
        period, from its consecutive files, by the same plan as varlo.read_span); gaps
        "fill" or "split" (--per, --gaps).

    With names="record", per="day" or "hour", or tree=True, the outputs of a run depend on
    one another, so one process (or one worker) converts all the inputs, `jobs` files at
    once.

    The paths reach the converter as given, so that a CSV's first line and an HDF5 file's
    source attribute hold them as the tool stores them; relative ones are read from this
    process's working directory, wherever the file is converted.

    A file that fails leaves nothing in out_dir; its result says why. Raises ValueError for
    an empty out_dir (it names no directory, as the tool refuses -o ""), OSError when
    out_dir cannot be made.
    """
    if jobs is not None:
        jobs = whole_number(jobs, "jobs", 1)
    settings = {
        "to": to, "force": bool(force), "channels": channels_text(channels),
        "start": position_text(start, "start"), "stop": position_text(stop, "stop"),
        "names": names, "sidecar": bool(sidecar), "sample": sample,
        "normalize": bool(normalize), "time": time, "compress": bool(compress),
        "strict": bool(strict), "sync": bool(sync),
        "threads": None if threads is None else whole_number(threads, "threads", 1),
        "recursive": bool(recursive), "tree": bool(tree),
        "skip_existing": bool(skip_existing), "per": per, "gaps": gaps,
    }
    for keyword in ("to", "names", "sample", "time", "per"):
        if not isinstance(settings[keyword], str):
            raise TypeError(f"{keyword} must be a str, not {type(settings[keyword]).__name__}")
    _varlo.check_convert_settings(settings)
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    shown_dir = os.fsdecode(out_dir)
    if not shown_dir:
        raise ValueError("out_dir is empty: it names no directory (give \".\" for the "
                         "working directory)")
    work_dir = os.path.abspath(shown_dir)
    os.makedirs(work_dir, exist_ok=True)

    def shown(output):
        return None if output is None else os.path.join(shown_dir,
                                                        os.path.relpath(output, work_dir))

    if names == "record" or per != "file" or tree:
        # One run makes every output: the names, the periods and the mirrored folders of a
        # run depend on one another, as in one run of the tool.
        settings["jobs"] = jobs or os.cpu_count() or 1
        whole = [[os.fsdecode(path) for path in paths]]
        if client is not None:
            (answers,) = _run_on(client, whole, work_dir, settings, os.getcwd())
        else:
            (answers,) = _run_locally(whole, work_dir, settings, os.getcwd(), 1)
        return [ConvertResult(given, shown(output), outcome, reason, changes, inputs)
                for given, output, outcome, reason, changes, inputs in answers]

    entries = _expand(paths, bool(recursive))
    files = [entry for entry in entries if not isinstance(entry, ConvertResult)]
    planned = _varlo.plan_input_names([os.fsencode(path) for path in files],
                                      os.fsencode(out_dir), to)
    clashes = {index: reason for index, (_, reason) in enumerate(planned) if reason}
    parts = [[os.fsdecode(path)] for index, (path, _) in enumerate(planned)
             if index not in clashes]
    if not parts:
        done = iter([])
    elif client is not None:
        done = iter(_run_on(client, parts, work_dir, settings, os.getcwd()))
    else:
        done = iter(_run_locally(parts, work_dir, settings, os.getcwd(), jobs))
    # One answer per file, whichever part converted it.
    done = iter([answer for part in done for answer in part])

    results = []
    file_index = 0
    for entry in entries:
        if isinstance(entry, ConvertResult):
            results.append(entry)
            continue
        if file_index in clashes:
            results.append(ConvertResult(entry, None, "refused", clashes[file_index]))
            file_index += 1
            continue
        file_index += 1
        (_, output, outcome, reason, changes, inputs) = next(done)
        results.append(ConvertResult(entry, shown(output), outcome, reason, changes, inputs))
    return results
