"""Requests written to break varlo serve: a way out of the served tree through every
parameter that names a file, a missing or wrong token, widths and windows beyond the limits,
malformed numbers and times, other methods, oversized requests and connections held open.
Each gets a 4xx answer, and the server goes on serving."""
import json
import socket
import threading

import pytest

from conftest import CAMPAIGN, Server, raw_request, read_response

QUESTIONS = ["/api/info", "/api/envelope", "/api/samples", "/api/spectrogram", "/api/export"]
EXTRA = {"/api/info": {}, "/api/envelope": {"width": "10"}, "/api/samples": {},
         "/api/spectrogram": {"width": "10"}, "/api/export": {"format": "csv"}}


def still_serving(server):
    status, inventory = server.json("/api/inventory")
    assert status == 200 and inventory["files"]


# Names of files out of the tree, as a request may write them (the query as sent).
def ways_out(campaign):
    secret = campaign / "secret.dat"
    return [
        ("..", f"{CAMPAIGN}%2F..%2Fsecret.dat", 403),
        ("dot-dot inside the tree", f"{CAMPAIGN}%2Fdeep%2F..%2Fa1.dat", 403),
        ("encoded dots", "%2e%2e%2fsecret.dat", 403),
        ("encoded dots in capitals", f"{CAMPAIGN}%2F%2E%2E%2F%2E%2E%2Fetc%2Fpasswd", 403),
        ("encoded twice", "%252e%252e%252fsecret.dat", 404),
        ("absolute, outside", f"{secret}".replace("/", "%2F"), 403),
        ("absolute system file", "%2Fetc%2Fpasswd", 403),
        ("a link out of the tree", f"{CAMPAIGN}%2Fescape.dat", 403),
        ("the link's target by its absolute name", str(secret).replace("/", "%2F"), 403),
        ("a NUL", f"{CAMPAIGN}%2Fa1.dat%00.png", 400),
        ("a control character", f"{CAMPAIGN}%2Fa1%0A.dat", 400),
        ("empty", "", 400),
        ("too long", "a" * 5000, 400),
    ]


@pytest.mark.parametrize("question", QUESTIONS)
def test_no_name_reaches_outside_the_served_tree(server, campaign, question):
    for what, name, status in ways_out(campaign):
        extra = "&".join(f"{k}={v}" for k, v in EXTRA[question].items())
        got, _, body = server.get(question, raw_query=f"file={name}&{extra}")
        assert got == status, f"{question}, {what}: {got} {body[:200]}"
        # A refusal, and nothing of any file.
        assert set(json.loads(body)) == {"error", "refusal"}
    still_serving(server)


def test_the_path_of_a_request_reaches_no_file(server):
    for path in ["/../../etc/passwd", "/api/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd",
                 f"/{CAMPAIGN}/a1.dat", "/api/inventory/../info"]:
        status, _, body = server.get(path)
        assert status in (400, 404), (path, status, body[:200])
    still_serving(server)


@pytest.mark.parametrize("name,value", [("id", "../1001"), ("from", "../../etc/passwd"),
                                        ("to", "%2e%2e%2f"), ("channels", "../1"),
                                        ("width", "../10")])
def test_other_parameters_take_no_paths(server, name, value):
    status, answer = server.json("/api/envelope", **{"id": "1001", "width": "10", name: value})
    assert status == 400, answer
    still_serving(server)


TOKENS = [
    ("missing", None, {}),
    ("wrong", "0" * 32, {}),
    ("wrong in the header", None, {"X-Varlo-Token": "f" * 32}),
    ("too short", "0", {}),
    ("empty", "", {}),
]


@pytest.mark.parametrize("what,token,headers", TOKENS, ids=[t[0] for t in TOKENS])
def test_every_request_needs_the_token(server, what, token, headers):
    for path in ["/", "/api/inventory", "/api/envelope", "/api/export", "/api/nothing"]:
        query = "" if token is None else f"token={token}&file={CAMPAIGN}%2Fa1.dat&width=5"
        status, _, body = server.get(path, token=False, raw_query=query, headers=headers)
        assert status == 403, (what, path, status)
        assert json.loads(body)["refusal"] == "forbidden"
        assert b"ch101" not in body and b"<html" not in body


def test_the_token_once_only_and_the_right_one_in_the_header(server):
    status, _, _ = server.get("/api/inventory", token=False,
                              raw_query=f"token={server.token}&token=0")
    assert status == 403
    status, _, _ = server.get("/api/inventory", token=False,
                              headers={"X-Varlo-Token": server.token})
    assert status == 200
    status, _, _ = server.get("/api/inventory", token=False, raw_query=f"token={server.token}")
    assert status == 200


LIMITS = [
    ("a width beyond the limit", "/api/envelope", {"width": "8193"}, 413),
    ("a width of 30 digits", "/api/envelope", {"width": "9" * 30}, 413),
    ("a width of 0", "/api/envelope", {"width": "0"}, 400),
    ("a negative width", "/api/envelope", {"width": "-5"}, 400),
    ("a width with an exponent", "/api/envelope", {"width": "1e3"}, 400),
    ("a width in hexadecimal", "/api/envelope", {"width": "0x10"}, 400),
    ("a width with blanks", "/api/envelope", {"width": " 10"}, 400),
    ("a window of eight thousand years", "/api/envelope",
     {"width": "10", "from": "0001-01-01T00:00:00Z", "to": "9999-12-31T23:59:59Z"}, 413),
    ("a window to a frame beyond any end", "/api/envelope",
     {"width": "10", "from": "0", "to": "999999999999999999"}, 413),
    ("a spectrogram of eight thousand years", "/api/spectrogram",
     {"width": "10", "from": "0001-01-01T00:00:00Z", "to": "9999-12-31T23:59:59Z"}, 413),
    ("samples of a day", "/api/samples",
     {"from": "2024-05-01T00:00:00Z", "to": "2024-05-02T00:00:00Z"}, 413),
]

MALFORMED = [
    ("a month 13", "/api/envelope", {"width": "10", "from": "2024-13-01T00:00:00Z"}, 400),
    ("February 30", "/api/envelope", {"width": "10", "to": "2024-02-30T00:00:00Z"}, 400),
    ("ten decimals", "/api/envelope", {"width": "10", "from": "2024-05-01T12:00:00.0123456789Z"},
     400),
    ("nan", "/api/envelope", {"width": "10", "from": "nan"}, 400),
    ("inf seconds", "/api/envelope", {"width": "10", "to": "infs"}, 400),
    ("a negative frame", "/api/envelope", {"width": "10", "from": "-3"}, 400),
    ("an empty place", "/api/envelope", {"width": "10", "from": ""}, 400),
    ("an identifier past 16 bits", "/api/envelope", {"width": "10", "id": "65536"}, 400),
    ("a negative identifier", "/api/envelope", {"width": "10", "id": "-1"}, 400),
    ("channel 0", "/api/envelope", {"width": "10", "channels": "0"}, 400),
    ("a channel list of commas", "/api/envelope", {"width": "10", "channels": ",,"}, 400),
    ("a channel named twice", "/api/envelope", {"width": "10", "channels": "1,1"}, 422),
    ("an unknown format", "/api/export", {"format": "exe"}, 400),
]


@pytest.mark.parametrize("what,path,params,status", LIMITS + MALFORMED,
                         ids=[c[0] for c in LIMITS + MALFORMED])
def test_limits_and_malformed_values_are_refused(server, what, path, params, status):
    query = {"file": f"{CAMPAIGN}/a1.dat"} if "id" not in params else {}
    if path == "/api/samples" and "id" not in params:
        query = {"id": "1001"}
    query.update(params)
    got, answer = server.json(path, **query)
    assert got == status, (what, answer)
    assert answer["error"]
    still_serving(server)


def test_other_methods_and_oversized_requests_are_refused(server):
    for method in ["POST", "PUT", "DELETE", "PATCH"]:
        answer = raw_request(server, f"{method} /api/inventory?token={server.token} HTTP/1.1\r\n"
                                     f"Host: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        assert answer.startswith(b"HTTP/1.1 405"), (method, answer[:100])
    answer = raw_request(server, f"GET /api/inventory?token={server.token}&x={'a' * 9000} "
                                 f"HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
    assert answer.startswith(b"HTTP/1.1 414"), answer[:100]
    answer = raw_request(server, f"GET /api/inventory?token={server.token} HTTP/1.1\r\n"
                                 f"Host: x\r\nX-Big: {'b' * 9000}\r\nConnection: close\r\n\r\n")
    assert answer.startswith(b"HTTP/1.1 4"), answer[:100]
    answer = raw_request(server, "THIS IS NOT HTTP\r\n\r\n")
    assert answer == b"" or answer.startswith(b"HTTP/1.1 400"), answer[:100]
    still_serving(server)


def test_connections_held_open_neither_stop_the_server_nor_stay_forever(campaign):
    # A server of its own: its threads are tied up for a while on purpose.
    server = Server(campaign, CAMPAIGN)
    try:
        held = []
        for k in range(40):
            s = socket.create_connection((server.host, server.port))
            # Half of them begin a request and never end its headers; the others say nothing.
            if k % 2 == 0:
                s.sendall(f"GET /api/inventory?token={server.token} HTTP/1.1\r\nHost: x\r\n"
                          .encode())
            held.append(s)
        # Others are served meanwhile.
        for _ in range(5):
            status, _ = server.json("/api/inventory")
            assert status == 200
        # Each held connection is answered 400 (a request begun) or closed (nothing said)
        # once the server has waited long enough for the rest of it.
        for k, s in enumerate(held):
            received = read_response(s)
            s.close()
            if k % 2 == 0:
                assert received.startswith(b"HTTP/1.1 400"), received[:100]
            else:
                assert received == b""
        still_serving(server)
    finally:
        status, said = server.stop()
    assert status == 0, said


def test_a_server_stopped_by_ctrl_c_in_the_middle_of_a_download_ends_cleanly(campaign):
    server = Server(campaign, CAMPAIGN)
    s = socket.create_connection((server.host, server.port))
    s.sendall(f"GET /api/export?token={server.token}&file={CAMPAIGN}%2Fa1.dat&format=csv "
              f"HTTP/1.1\r\nHost: x\r\n\r\n".encode())
    received = bytearray()
    downloading = threading.Event()  # the first kilobyte has come, or the connection ended

    def drain():
        while chunk := s.recv(65536):
            received.extend(chunk)
            if len(received) > 1024:
                downloading.set()
        downloading.set()

    reader = threading.Thread(target=drain)
    reader.start()
    downloading.wait()
    assert len(received) > 1024, bytes(received[:200])
    status, said = server.stop()
    reader.join()
    s.close()
    assert received.startswith(b"HTTP/1.1 200")
    assert status == 0, said
    assert "stopped" in said
