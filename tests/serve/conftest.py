"""Fixtures of varlo serve's tests: a small campaign written by `varlo synth` (a station of
three files with a gap and an overlap, another of one float file, a station in a
subdirectory, a refused file, a link that leads out of the tree), and a real server on
127.0.0.1 that serves it, started and stopped here.

scripts/test.d/47-serve runs them; VARLO_CLI names the tool (the native build's by default)
and PYTHONPATH the varlo module the envelopes are compared with.
"""
import faulthandler
import json
import os
import signal
import socket
import subprocess
import urllib.error
import urllib.parse
import urllib.request
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
CLI = Path(os.environ.get("VARLO_CLI", ROOT / "build" / "native" / "tools" / "varlo" / "varlo"))
# Seconds a test may take at most, far beyond anything a busy machine of two processors
# takes: a test whose event never comes (an answer, an exit) ends the run with every
# thread's traceback instead of hanging. No verdict rests on it, and nothing else in these
# tests looks at the clock: each waits for its event itself.
SAFETY_LIMIT = 600
CAMPAIGN = "camp"  # the served directory, named relative to the server's working directory


@pytest.fixture(autouse=True)
def hang_guard():
    faulthandler.dump_traceback_later(SAFETY_LIMIT, exit=True)
    yield
    faulthandler.cancel_dump_traceback_later()


def run_cli(*args, cwd=None):
    result = subprocess.run([str(CLI), *map(str, args)], capture_output=True, text=True, cwd=cwd)
    if result.returncode != 0:
        raise AssertionError(f"varlo {' '.join(map(str, args))}: {result.stderr}")
    return result


def synth(path, **options):
    flags = [x for key, value in options.items() for x in (f"--{key}", str(value))]
    run_cli("synth", path, *flags)


@pytest.fixture(scope="session")
def campaign(tmp_path_factory):
    """The working directory the server runs in; its campaign is CAMPAIGN under it."""
    work = tmp_path_factory.mktemp("serve")
    camp = work / CAMPAIGN
    (camp / "deep").mkdir(parents=True)
    # Station 1001 (seeds 1, 9001, 18001 give one identifier): ten minutes each at 500 Hz,
    # long enough that a screen's columns are answered from the pyramid; the second 10 s
    # after the first ends, the third overlapping the second by 10 s.
    synth(camp / "a1.dat", channels=3, rate=500, seconds=600, seed=1,
          start="2024-05-01T12:00:00Z")
    synth(camp / "a2.dat", channels=3, rate=500, seconds=600, seed=9001,
          start="2024-05-01T12:10:10Z")
    synth(camp / "a3.dat", channels=3, rate=500, seconds=600, seed=18001,
          start="2024-05-01T12:20:00Z")
    # Station 1002: float samples at 1000 Hz.
    synth(camp / "b1.age", channels=2, rate=1000, seconds=300, seed=2, format="float",
          start="2024-05-01T12:00:30Z")
    # Station 1003, in a subdirectory (served with -r).
    synth(camp / "deep" / "c1.dat", channels=1, rate=250, seconds=30, seed=3,
          start="2024-05-01T11:59:00Z")
    # Refused: shorter than its header.
    (camp / "broken.dat").write_bytes((camp / "a1.dat").read_bytes()[:1000])
    # A file outside the tree, and a link inside that leads to it.
    synth(work / "secret.dat", channels=1, rate=250, seconds=5, seed=4)
    (camp / "escape.dat").symlink_to(work / "secret.dat")
    return work


class Server:
    """`varlo serve` as a user starts it, its URL read from the line it prints."""

    def __init__(self, cwd, *args):
        self.process = subprocess.Popen([str(CLI), "serve", *map(str, args), "--port", "0"],
                                        cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        # The URL is the first line it prints, once it listens.
        self.url = self.process.stdout.readline().strip()
        if not self.url.startswith("http://"):
            self.process.kill()
            raise AssertionError(f"varlo serve printed {self.url!r}: {self.process.stderr.read()}")
        parts = urllib.parse.urlsplit(self.url)
        self.base = f"{parts.scheme}://{parts.netloc}"
        self.host, self.port = parts.hostname, parts.port
        self.token = urllib.parse.parse_qs(parts.query)["token"][0]

    def get(self, path, token=True, raw_query=None, headers=None, **params):
        """(status, headers, body bytes) of GET path?params."""
        query = raw_query if raw_query is not None else urllib.parse.urlencode(params)
        request = urllib.request.Request(f"{self.base}{path}?{query}", headers=headers or {})
        if token:
            request.add_header("X-Varlo-Token", self.token)
        try:
            with urllib.request.urlopen(request) as response:
                return response.status, response.headers, response.read()
        except urllib.error.HTTPError as error:
            return error.code, error.headers, error.read()

    def json(self, path, **params):
        status, _, body = self.get(path, **params)
        return status, json.loads(body)

    def stop(self):
        """Ctrl-C, as a person stops it; answers the exit status and what it printed."""
        self.process.send_signal(signal.SIGINT)
        try:
            status = self.process.wait()
        finally:
            if self.process.poll() is None:
                self.process.kill()
        return status, self.process.stderr.read()


@pytest.fixture(scope="session")
def server(campaign):
    served = Server(campaign, CAMPAIGN, "-r")
    yield served
    # After the last test, outside every test's guard.
    faulthandler.dump_traceback_later(SAFETY_LIMIT, exit=True)
    status, said = served.stop()
    faulthandler.cancel_dump_traceback_later()
    assert status == 0, said
    assert "stopped" in said


def read_response(s):
    """One HTTP response from the socket, its head and its body by Content-Length; b"" when
    the server closed the connection without one. The connection may stay open after it."""
    received = b""
    while b"\r\n\r\n" not in received:
        chunk = s.recv(65536)
        if not chunk:
            return received
        received += chunk
    head, _, body = received.partition(b"\r\n\r\n")
    length = next((int(line.split(b":", 1)[1]) for line in head.split(b"\r\n")
                   if line.lower().startswith(b"content-length:")), 0)
    while len(body) < length:
        chunk = s.recv(65536)
        if not chunk:
            break
        body += chunk
    return head + b"\r\n\r\n" + body


def raw_request(server, text):
    """Sends `text` as it is on a new connection; answers the response that comes back."""
    with socket.create_connection((server.host, server.port)) as s:
        s.sendall(text.encode("latin-1"))
        return read_response(s)
