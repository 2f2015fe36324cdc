#!/usr/bin/python3
"""Output hazards, one table for every tool that stores records.

Runs the tool's command (everything after "--"), followed by [--force] OUT-OPTION DIR INPUT,
once per row against a hazard planted in or around the output directory, and checks that
nothing it must not touch changed, that no partial output stayed behind, and the exit status
and message. The final record's name is learnt from a clean run first.

    output_hazards.py --examples DIR --out-option=-o --stream-input=- -- varlo convert
    output_hazards.py --examples DIR --out-option=--out --windows-paths -- wine zpkhost.exe import

With --stream-input, the name by which the tool reads its standard input, the rows that
signal a run mid-write feed it a header and then zeros without end, so that the run cannot
finish before the signal; a tool without one converts a large sparse file instead.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HEADER_BYTES = 2048  # an AGE file's header; its frames follow and their count is the size's
TEMPORARY = re.compile(r"^\..+\.[0-9a-f]{8}\.part$")
EXISTS = ": it exists already (--force replaces it)"
# Seconds a run or an awaited event may take at most: far beyond anything a busy machine of
# two processors takes, so that it only turns a run that never ends, or an event that never
# comes, into a failure instead of a hang. No verdict rests on it.
SAFETY_LIMIT = 600


class Skip(Exception):
    pass


class Tool:
    def __init__(self, args):
        self.command = args.command
        self.out_option = args.out_option
        self.windows = args.windows_paths
        self.stream_input = args.stream_input

    def path(self, path):
        if path == self.stream_input or not self.windows:
            return path
        return "Z:" + path.replace("/", "\\")

    def argv(self, out, source, force):
        return self.command + (["--force"] if force else []) + [
            self.out_option, self.path(out), self.path(source)]

    def run(self, out, source, force=False, stdout=None):
        done = subprocess.run(self.argv(out, source, force), stdin=subprocess.DEVNULL,
                              stdout=stdout or subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=SAFETY_LIMIT)
        text = (done.stdout or b"").decode(errors="replace") + done.stderr.decode(errors="replace")
        return done.returncode, text

    def start(self, out, source, stdin=subprocess.DEVNULL):
        return subprocess.Popen(self.argv(out, source, False), stdin=stdin,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                preexec_fn=default_signals)


def default_signals():
    # A run started in the background inherits SIGINT ignored, and a tool keeps what it
    # inherits ignored; the rows that signal the tool want the signals as a terminal gives.
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, signal.SIG_DFL)


def snapshot(path):
    """What a victim is: a link's target, a directory's entries, or a file's bytes."""
    if os.path.islink(path):
        return ("link", os.readlink(path))
    if os.path.isdir(path):
        return ("directory", sorted(os.listdir(path)))
    if os.path.exists(path):
        with open(path, "rb") as f:
            return ("file", f.read())
    return ("missing", None)


class Row:
    def __init__(self, ctx, title):
        self.ctx, self.title = ctx, title
        self.out = os.path.join(ctx.root, re.sub(r"\W+", "-", title))
        os.mkdir(self.out)
        self.final = os.path.join(self.out, ctx.name)
        self.victims = {}
        self.allowed = set()  # names in the output directory besides the record

    def plant_file(self, path, content):
        with open(path, "wb") as f:
            f.write(content)
        return path

    def outside(self, content=b"victim outside the output directory"):
        path = os.path.join(self.ctx.root, "victim-" + os.path.basename(self.out))
        return self.plant_file(path, content)

    def keep(self, *paths):
        for path in paths:
            self.victims[path] = snapshot(path)
            if os.path.dirname(path) == self.out:
                self.allowed.add(os.path.basename(path))

    def check(self, status, text, want_status, want_text=None, stored=None):
        problems = []
        if callable(want_status):
            if not want_status(status):
                problems.append(f"exit status {status}")
        elif status != want_status:
            problems.append(f"exit status {status}, expected {want_status}")
        if want_text is not None and want_text not in text:
            problems.append(f"no message containing {want_text!r}")
        for path, before in self.victims.items():
            if snapshot(path) != before:
                problems.append(f"{path} changed")
        names = set(os.listdir(self.out)) - self.allowed
        if stored:
            if snapshot(self.final) != ("file", self.ctx.reference):
                problems.append(f"{self.ctx.name} is not the complete record")
            names.discard(self.ctx.name)
        if names:
            problems.append(f"left behind: {sorted(names)}")
        if problems:
            raise AssertionError("; ".join(problems) + "\n" + text)


def existing_file(ctx, row, force):
    row.plant_file(row.final, b"an earlier record")
    if force:
        return row.check(*ctx.tool.run(row.out, ctx.small, force=True), 0, stored=True)
    row.keep(row.final)
    row.check(*ctx.tool.run(row.out, ctx.small), 1, ctx.name + EXISTS)


def link_at_final(ctx, row, force):
    victim = row.outside()
    os.symlink(victim, row.final)
    row.keep(victim)
    if force:  # the link itself is replaced; what it pointed at stays as it was
        return row.check(*ctx.tool.run(row.out, ctx.small, force=True), 0, stored=True)
    row.keep(row.final)
    row.check(*ctx.tool.run(row.out, ctx.small), 1, ctx.name + EXISTS)


def dangling_link_at_final(ctx, row):
    target = os.path.join(ctx.root, "never-made-" + os.path.basename(row.out))
    os.symlink(target, row.final)
    row.keep(row.final, target)
    row.check(*ctx.tool.run(row.out, ctx.small), 1, ctx.name + EXISTS)


def links_at_temporary_names(ctx, row):
    # The name every earlier version wrote through, and names of the temporaries' form.
    victim = row.outside()
    row.keep(victim)
    for name in [ctx.name + ".part"] + [f".{ctx.name}.{n:08x}.part" for n in range(16)]:
        os.symlink(victim, os.path.join(row.out, name))
        row.keep(os.path.join(row.out, name))
    row.check(*ctx.tool.run(row.out, ctx.small), 0, stored=True)


def other_runs_temporary(ctx, row):
    planted = row.plant_file(os.path.join(row.out, f".{ctx.name}.0badc0de.part"), b"half a record")
    row.keep(planted)
    row.check(*ctx.tool.run(row.out, ctx.small), 0, stored=True)


def directory_in_the_way(ctx, row):
    os.mkdir(row.final)
    row.keep(row.final)
    row.check(*ctx.tool.run(row.out, ctx.small), 1, ctx.name)


def full_file_system(ctx, row):
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs", row.out],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if mounted.returncode != 0:
        raise Skip("cannot mount a small tmpfs here: " + mounted.stderr.decode().strip())
    try:
        row.check(*ctx.tool.run(row.out, ctx.small), 1, ctx.name)
    finally:
        subprocess.run(["umount", row.out])


def concurrent_runs(ctx, row):
    runs = [ctx.tool.start(row.out, ctx.small) for _ in range(2)]
    results = [(run.wait(timeout=SAFETY_LIMIT), run.stdout.read().decode(errors="replace"))
               for run in runs]
    statuses = sorted(status for status, _ in results)
    text = "\n".join(text for _, text in results)
    row.check(statuses[0], text, 0, stored=True)
    row.check(statuses[1], text, 1, ctx.name + EXISTS, stored=True)


class EndlessInput:
    """A header, then zeros, into the run's standard input until stopped or the run is gone."""

    def __init__(self, run, header):
        self.pipe, self.header = run.stdin, header
        self.feeding = True
        self.thread = threading.Thread(target=self.feed)
        self.thread.start()

    def feed(self):
        zeros = bytes(1 << 16)
        try:
            self.pipe.write(self.header)
            while self.feeding:
                self.pipe.write(zeros)
        except (BrokenPipeError, ValueError):
            pass  # the run has gone, or stop() closed the pipe
        finally:
            try:
                self.pipe.close()
            except BrokenPipeError:
                pass

    def stop(self):
        self.feeding = False
        self.thread.join()


def temporary_written(directory):
    """Whether a temporary with bytes in it stands in the directory; one that is renamed or
    removed between the listing and its size is not."""
    for name in os.listdir(directory):
        try:
            if TEMPORARY.match(name) and os.path.getsize(os.path.join(directory, name)) > 0:
                return True
        except FileNotFoundError:
            pass
    return False


def signal_mid_write(ctx, row, signal_number, want_status):
    endless = None
    if ctx.tool.stream_input:
        run = ctx.tool.start(row.out, ctx.tool.stream_input, stdin=subprocess.PIPE)
        endless = EndlessInput(run, ctx.header)
    else:
        run = ctx.tool.start(row.out, ctx.big)
    try:
        # Nothing announces the temporary: the folder is looked at until it shows one.
        limit = time.monotonic() + SAFETY_LIMIT
        while not temporary_written(row.out):
            if run.poll() is not None or time.monotonic() > limit:
                run.kill()
                raise AssertionError("the run ended, or never wrote, before its temporary was seen")
            time.sleep(0.005)
        os.kill(run.pid, signal_number)
    finally:
        # The end of the input: a run that the signal failed to end stops there, rather than
        # writing on for ever.
        if endless:
            endless.stop()
    status = run.wait(timeout=SAFETY_LIMIT)
    row.check(status, run.stdout.read().decode(errors="replace"), want_status)


def full_standard_output(ctx, row):
    with open("/dev/full", "wb") as full:
        status, text = ctx.tool.run(row.out, ctx.small, stdout=full)
    row.check(status, text, 1, "cannot write the standard output", stored=True)


def rows(windows):
    table = [
        ("a final file that exists", lambda c, r: existing_file(c, r, False)),
        ("a final file that exists, with --force", lambda c, r: existing_file(c, r, True)),
        ("a link at the final name", lambda c, r: link_at_final(c, r, False)),
        ("a link at the final name, with --force", lambda c, r: link_at_final(c, r, True)),
        ("a dangling link at the final name", dangling_link_at_final),
        ("links at temporary names", links_at_temporary_names),
        ("another run's temporary left behind", other_runs_temporary),
        ("a directory at the final name", directory_in_the_way),
        ("a full file system", full_file_system),
        ("two runs at once", concurrent_runs),
        ("standard output on a full device", full_standard_output),
    ]
    if windows:
        # Wine turns SIGINT into the console's Ctrl-C event; the program ends with
        # STATUS_CONTROL_C_EXIT, of which the low byte reaches the shell.
        table.append(("SIGINT in the middle of a write",
                      lambda c, r: signal_mid_write(c, r, signal.SIGINT, lambda s: s != 0)))
        table.append(("SIGTERM in the middle of a write", lambda c, r: (_ for _ in ()).throw(
            Skip("wine ends a Windows program on SIGTERM without running any of its code"))))
    else:
        for number, name in ((signal.SIGINT, "SIGINT"), (signal.SIGTERM, "SIGTERM"),
                             (signal.SIGHUP, "SIGHUP")):
            table.append((f"{name} in the middle of a write",
                          lambda c, r, n=number: signal_mid_write(c, r, n, -n)))
    return table


class Context:
    def __init__(self, tool, examples, root):
        self.tool, self.root = tool, root
        self.small = os.path.join(examples, "station-a-int24-1ch.dat")
        with open(self.small, "rb") as f:
            self.header = f.read(HEADER_BYTES)
        # For a tool without a stream input, a sparse file of 1 GiB behind the small file's
        # header: long enough to be caught in the middle of its write, and no disk space
        # until it is read.
        self.big = os.path.join(root, "big.dat")
        with open(self.big, "wb") as big:
            big.write(self.header)
            big.truncate(1 << 30)
        clean = os.path.join(root, "clean")
        os.mkdir(clean)
        status, text = tool.run(clean, self.small)
        names = os.listdir(clean)
        if status != 0 or len(names) != 1:
            raise SystemExit(f"a clean run gave status {status} and {names}:\n{text}")
        self.name = names[0]
        with open(os.path.join(clean, self.name), "rb") as f:
            self.reference = f.read()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--examples", required=True)
    parser.add_argument("--out-option", required=True)
    parser.add_argument("--windows-paths", action="store_true")
    parser.add_argument("--stream-input", default="",
                        help="the input name by which the tool reads its standard input")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    tool = Tool(args)
    root = tempfile.mkdtemp(prefix="output-hazards-")
    passed = failed = skipped = 0
    try:
        ctx = Context(tool, os.path.abspath(args.examples), root)
        for title, run in rows(args.windows_paths):
            try:
                run(ctx, Row(ctx, title))
                print(f"PASS  {title}")
                passed += 1
            except Skip as why:
                print(f"SKIP  {title}: {why}")
                skipped += 1
            except AssertionError as why:
                print(f"FAIL  {title}: {why}")
                failed += 1
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
