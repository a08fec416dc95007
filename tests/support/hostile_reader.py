#!/usr/bin/python3
"""A reader that misbehaves on purpose, built on paramiko rather than libssh,
so that the player's SSH client meets a peer that none of its own libraries
wrote.

    /usr/bin/python3 hostile_reader.py HOST_KEY_FILE BEHAVIOUR

Listens on 127.0.0.1 with a port the system picks, prints that port as
"127.0.0.1:PORT" on a line of its own, and serves every connection with the
named behaviour until it is killed. The user "tivra" logs in with any public
key; the subsystem is "tivra". Each behaviour is one small function below;
BEHAVIOURS maps the names that the tests use onto them.
"""

import io
import json
import os
import queue
import socket
import struct
import sys
import threading
import time

import paramiko
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ed25519
from paramiko.common import (
    MSG_CHANNEL_FAILURE,
    MSG_CHANNEL_OPEN,
    MSG_CHANNEL_SUCCESS,
    cMSG_CHANNEL_DATA,
    cMSG_CHANNEL_EOF,
    cMSG_CHANNEL_EXTENDED_DATA,
    cMSG_CHANNEL_OPEN_SUCCESS,
    cMSG_CHANNEL_REQUEST,
    cMSG_GLOBAL_REQUEST,
)
from paramiko.message import Message

# The client's largest packet; floods go in pieces of this size.
PIECE = 32768
FLOOD_BYTES = 48 * 1024 * 1024
LONGEST_LINE = 1048575


def page_line(title="Seite", main="Text", total=0):
    line = json.dumps(
        {"tivra": 1, "status": "ok", "type": "page",
         "data": {"title": title, "blocks": {"main": main}}},
        ensure_ascii=False, separators=(",", ":")).encode()
    return line + b" " * max(0, total - len(line))


def message(*parts):
    """An SSH message from (kind, value) pairs: ("int", 7), ("string", b"x")."""
    m = Message()
    for kind, value in parts:
        getattr(m, "add_" + kind)(value)
    return m


def fresh_ed25519():
    pem = ed25519.Ed25519PrivateKey.generate().private_bytes(
        serialization.Encoding.PEM, serialization.PrivateFormat.OpenSSH,
        serialization.NoEncryption())
    return paramiko.Ed25519Key(file_obj=io.StringIO(pem.decode()))


class Reader(paramiko.ServerInterface):
    """Admits "tivra" with any key and grants the subsystem "tivra", unless
    the behaviour says otherwise."""

    def __init__(self, session):
        self.session = session

    def get_allowed_auths(self, username):
        return "publickey"

    def check_auth_publickey(self, username, key):
        ok = username == "tivra"
        return paramiko.AUTH_SUCCESSFUL if ok else paramiko.AUTH_FAILED

    def check_channel_request(self, kind, chanid):
        if kind == "session":
            return paramiko.OPEN_SUCCEEDED
        return paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED

    def check_channel_subsystem_request(self, channel, name):
        if self.session.on_subsystem is not None:
            # accept() may not have returned the channel yet
            self.session.chan = channel
            return self.session.on_subsystem()
        return name == "tivra" and not self.session.refuse_subsystem


class ReaderTransport(paramiko.Transport):
    """Lets a behaviour add packets to the channel's open confirmation, in
    the same TCP segment, and see the client's replies to the channel
    requests it sends (paramiko itself would close the channel on a
    failure)."""

    _handler_table = dict(paramiko.Transport._handler_table)
    _channel_handler_table = dict(paramiko.Transport._channel_handler_table)
    replies = None  # a queue of "success" and "failure", one per reply

    def _channel_reply(chan, m, kind):
        chan.transport.replies.put(kind)

    _channel_handler_table[MSG_CHANNEL_SUCCESS] = lambda chan, m: ReaderTransport._channel_reply(chan, m, "success")
    _channel_handler_table[MSG_CHANNEL_FAILURE] = lambda chan, m: ReaderTransport._channel_reply(chan, m, "failure")

    def _channel_open(self, m):
        m.rewind()
        m.get_text()
        chanid = m.get_int()
        m.rewind()
        hook = getattr(self, "after_open", None)
        if hook is None:
            return paramiko.Transport._parse_channel_open(self, m)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_CORK, 1)
        try:
            paramiko.Transport._parse_channel_open(self, m)
            hook(chanid)
        finally:
            self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_CORK, 0)

    _handler_table[MSG_CHANNEL_OPEN] = _channel_open


class Session:
    """One connection: the channel and the moves a behaviour makes on it."""

    def __init__(self, sock, host_key):
        self.sock = sock
        self.host_key = host_key
        self.refuse_subsystem = False
        self.on_subsystem = None
        self.transport = None
        self.chan = None

    def start(self, keys=None, max_packet=None, window=None, after_open=None):
        t = ReaderTransport(self.sock)
        t.replies = queue.Queue()
        for key in keys or [self.host_key]:
            t.add_server_key(key)
        if max_packet is not None:
            t.default_max_packet_size = max_packet
        if window is not None:
            # The window the client may fill; paramiko widens it again by
            # what it has read, and only then.
            t.default_window_size = window
        if after_open is not None:
            t.after_open = lambda chanid: after_open(t, chanid)
        self.transport = t
        t.start_server(server=Reader(self))
        self.chan = t.accept(30)
        return self.chan is not None

    # What the client sent: its request line, once its input has ended.
    def request(self):
        got = b""
        while len(got) <= 4096:
            piece = self.chan.recv(4096)
            if not piece:
                break
            got += piece
        return got

    def send(self, data):
        self.chan.sendall(data)

    def line(self, data):
        self.send(data + b"\n")

    def stderr(self, data):
        self.chan.sendall_stderr(data)

    def exit(self, status):
        self.chan.send_exit_status(status)

    def eof(self):
        self.chan.shutdown_write()

    def close(self):
        self.chan.close()

    def answer(self, data=None):
        self.line(page_line() if data is None else data)
        self.exit(0)
        self.eof()
        self.close()

    # Packets that paramiko would never send, built by hand.
    def packet(self, *parts):
        self.transport._send_user_message(message(*parts))

    def channel_request(self, name, want_reply, payload):
        self.packet(("byte", cMSG_CHANNEL_REQUEST), ("int", self.chan.remote_chanid),
                    ("string", name), ("boolean", want_reply), ("bytes", payload))

    def raw_data(self, data, stderr=False):
        """Channel data past the client's window, as much as asked for."""
        for start in range(0, len(data), PIECE):
            piece = data[start:start + PIECE]
            if stderr:
                self.packet(("byte", cMSG_CHANNEL_EXTENDED_DATA), ("int", self.chan.remote_chanid),
                            ("int", 1), ("string", piece))
            else:
                self.packet(("byte", cMSG_CHANNEL_DATA), ("int", self.chan.remote_chanid),
                            ("string", piece))
            if not self.transport.is_active():
                return

    def flood(self, total=FLOOD_BYTES, stderr=False):
        chunk = b"x" * (4 * 1024 * 1024)
        sent = 0
        while sent < total and self.transport.is_active():
            self.raw_data(chunk, stderr)
            sent += len(chunk)

    def reply(self, within=1.0):
        """The client's reply to a channel request of ours, or None."""
        try:
            return self.transport.replies.get(timeout=within)
        except queue.Empty:
            return None

    def rekey(self):
        self.transport.renegotiate_keys()

    def wait_for_client(self, limit=60):
        """Holds the connection until the client leaves."""
        end = time.monotonic() + limit
        while self.transport.is_active() and time.monotonic() < end:
            time.sleep(0.02)


def exit_signal_payload(name=b"TERM"):
    return (struct.pack(">I", len(name)) + name + b"\x00" +
            struct.pack(">I", 0) + struct.pack(">I", 0))


def stall_in_handshake(s):
    while True:
        try:
            if not s.sock.recv(4096):
                return
        except OSError:
            return


def scripted(*steps, **start):
    """A behaviour that reads the request, then runs the steps in order."""
    def run(s):
        if not s.start(**start):
            return
        s.request()
        for step in steps:
            step(s)
        s.wait_for_client()
    return run


def answer(data=None):
    return lambda s: s.answer(data)


def line(data):
    return lambda s: s.line(data)


def exit_with(status):
    return lambda s: s.exit(status)


def eof(s):
    s.eof()


def close(s):
    s.close()


def exit_request(payload, want_reply=False):
    return lambda s: s.channel_request("exit-status", want_reply, payload)


def exit_signal(payload, want_reply=False):
    return lambda s: s.channel_request("exit-signal", want_reply, payload)


def channel_request(name, want_reply, payload):
    return lambda s: s.channel_request(name, want_reply, payload)


def expect_failure_reply(s):
    """Goes on only when the client answered the last request with failure;
    otherwise holds the channel open until the client gives up."""
    if s.reply() != "failure":
        s.wait_for_client()


def expect_no_reply(s):
    """Goes on only when the client sent no reply; a reply ends the channel
    before the answer."""
    if s.reply(within=0.5) is not None:
        s.close()
        s.wait_for_client()


def stderr_bytes(count):
    return lambda s: s.stderr(b"e" * count)


def raw_stderr_bytes(count):
    """Past the end of file too, where paramiko itself sends nothing."""
    return lambda s: s.raw_data(b"e" * count, stderr=True)


def drip(data, pause):
    def run(s):
        for byte in data:
            s.send(bytes([byte]))
            time.sleep(pause)
    return run


def drip_forever(s):
    while s.transport.is_active():
        s.send(b"x")
        time.sleep(0.05)


def keepalive_and_channel_open(s):
    s.transport.global_request("keepalive@openssh.com", wait=True)
    try:
        s.transport.open_session(timeout=5)
        raise SystemExit("the client accepted a channel")
    except paramiko.ChannelException:
        pass


def rekey_with(key_for):
    def run(s):
        keys = key_for(s)
        s.transport.server_key_dict.clear()
        for key in keys:
            s.transport.add_server_key(key)
        s.rekey()
    return run


def flood_before_subsystem_reply(s):
    """Never answers the subsystem request; floods the channel instead. The
    transport's own thread waits here, so the server notices the client's
    leaving only when a send fails."""
    def flood():
        try:
            s.flood()
            while s.transport.is_active():
                s.transport.send_ignore()
                time.sleep(0.05)
        except Exception:
            pass  # the client has gone

    def hold():
        flooding = threading.Thread(target=flood, daemon=True)
        flooding.start()
        flooding.join(60)
        return False

    s.on_subsystem = hold
    if s.start():
        s.wait_for_client()


def before_subsystem_reply(action, **start):
    """Runs the action in the transport's own thread while the client waits
    for the subsystem reply, then grants the subsystem and answers."""
    def run(s):
        def granted():
            action(s)
            return True
        s.on_subsystem = granted
        scripted(answer(), **start)(s)
    return run


def second_confirmation(max_packet):
    """A second open confirmation for the client's channel, as if it were
    still opening, with a maximum packet size of its own."""
    def send(s):
        s.transport._send_message(message(
            ("byte", cMSG_CHANNEL_OPEN_SUCCESS), ("int", s.chan.remote_chanid), ("int", s.chan.chanid),
            ("int", 2097152), ("int", max_packet)))
    return before_subsystem_reply(send)


FLOOD_TIME = 20


def flood_without_reading(make_message):
    """Floods messages that the client must answer while the transport's
    own thread waits in the subsystem request, so that nothing is read: the
    client's answers pile up."""
    def run(s):
        def flood():
            end = time.monotonic() + FLOOD_TIME
            try:
                while s.transport.is_active() and time.monotonic() < end:
                    s.transport.packetizer.send_message(make_message(s))
            except Exception:
                pass  # the client has gone

        def hold():
            flooding = threading.Thread(target=flood, daemon=True)
            flooding.start()
            flooding.join(FLOOD_TIME + 5)
            return False

        s.on_subsystem = hold
        # A small receive buffer, so that the client's answers wait in its
        # own memory rather than in the kernel's.
        s.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        if s.start():
            s.wait_for_client()
    return run


def global_request_wanting_a_reply(s):
    return message(("byte", cMSG_GLOBAL_REQUEST), ("string", "flood@example.com"), ("boolean", True))


def unknown_message(s):
    return message(("byte", bytes([200])), ("string", "x"))


def channel_request_wanting_a_reply(s):
    return message(("byte", cMSG_CHANNEL_REQUEST), ("int", s.chan.remote_chanid),
                   ("string", "flood@example.com"), ("boolean", True))


def answer_with_confirmation(s):
    """The answer, its end and a clean exit status in the same segment as
    the channel's open confirmation; the close only after the request."""
    def extra(t, chanid):
        t._send_message(message(("byte", cMSG_CHANNEL_DATA), ("int", chanid), ("string", page_line() + b"\n")))
        t._send_message(message(("byte", cMSG_CHANNEL_EOF), ("int", chanid)))
        t._send_message(message(("byte", cMSG_CHANNEL_REQUEST), ("int", chanid), ("string", "exit-status"),
                                ("boolean", False), ("int", 0)))

    if s.start(after_open=extra):
        s.request()
        s.close()
        s.wait_for_client()


BUSY_WITH_LONE_SURROGATE = b'{"tivra":1,"status":"busy","message":"\\ud800"}'
LONGEST = page_line("Lang", total=LONGEST_LINE)
LONGEST_AND_ONE = page_line("Lang", total=LONGEST_LINE + 1)

def answer_from_file(s):
    """The line in the file that READER_LINE_FILE names, as a clean answer:
    a page that the caller built."""
    with open(os.environ["READER_LINE_FILE"], "rb") as f:
        scripted(answer(f.read().rstrip(b"\n")))(s)


BEHAVIOURS = {
    "clean-answer": scripted(answer()),
    "answer-from-file": answer_from_file,
    "status-answer": scripted(answer(b'{"tivra":1,"status":"busy","message":"sp\xc3\xa4ter"}')),
    "lone-surrogate-in-message": scripted(answer(BUSY_WITH_LONE_SURROGATE)),
    "invalid-document": scripted(answer(b"{}")),
    "other-ed25519-key": lambda s: scripted(answer(), keys=[fresh_ed25519()])(s),
    "ecdsa-key-beside-the-pinned-one":
        lambda s: scripted(answer(), keys=[s.host_key, paramiko.ECDSAKey.generate()])(s),
    "refused-subsystem": lambda s: (setattr(s, "refuse_subsystem", True), scripted(answer())(s)),
    "exit-status-one": scripted(line(page_line()), exit_with(1), eof, close),
    "two-exit-statuses": scripted(line(page_line()), exit_with(0), exit_with(0), eof, close),
    "exit-status-and-signal":
        scripted(line(page_line()), exit_with(0), exit_signal(exit_signal_payload()), eof, close),
    "no-exit-status": scripted(line(page_line()), eof, close),
    "exit-status-with-want-reply":
        scripted(line(page_line()), exit_request(b"\0\0\0\0", True), expect_failure_reply, eof, close),
    "exit-status-of-five-bytes": scripted(line(page_line()), exit_request(b"\0\0\0\0\0"), eof, close),
    "exit-status-then-one-of-three-bytes":
        scripted(line(page_line()), exit_with(0), exit_request(b"\0\0\0"), eof, close),
    "exit-signal-with-only-a-name":
        scripted(line(page_line()), exit_with(0), exit_signal(b"\0\0\0\x04TERM"), eof, close),
    "empty-exit-signal": scripted(line(page_line()), exit_with(0), exit_signal(b""), eof, close),
    "exit-signal-with-want-reply":
        scripted(line(page_line()), exit_with(0), exit_signal(exit_signal_payload(), True), expect_failure_reply,
                 eof, close),
    "exit-status-with-a-nul-in-its-type":
        scripted(line(page_line()), channel_request(b"exit-status\0x", False, struct.pack(">I", 1)),
                 exit_with(0), eof, close),
    "exit-signal-with-a-nul-in-its-type":
        scripted(line(page_line()), exit_with(0), channel_request(b"exit-signal\0", False, exit_signal_payload()),
                 eof, close),
    "keep-alive-without-want-reply":
        scripted(channel_request("keepalive@openssh.com", False, b""), expect_no_reply, answer()),
    "global-request-flood-without-reading": flood_without_reading(global_request_wanting_a_reply),
    "unknown-message-flood-without-reading": flood_without_reading(unknown_message),
    "channel-request-flood-without-reading": flood_without_reading(channel_request_wanting_a_reply),
    "error-stream-of-exactly-4096-bytes": scripted(stderr_bytes(4000), stderr_bytes(96), answer()),
    "error-stream-of-4097-bytes": scripted(stderr_bytes(4000), stderr_bytes(97), answer()),
    "error-stream-of-4097-bytes-after-the-whole-answer":
        scripted(line(page_line()), exit_with(0), eof, raw_stderr_bytes(4097), close),
    "error-stream-flood": scripted(lambda s: s.flood(stderr=True), answer()),
    "keep-alive-and-channel-open-from-the-server": scripted(keepalive_and_channel_open, answer()),
    "stall-during-handshake": stall_in_handshake,
    "stall-after-the-request": scripted(),
    "line-and-exit-status-without-close": scripted(line(page_line()), exit_with(0)),
    "line-end-of-file-and-exit-status-without-close": scripted(line(page_line()), eof, exit_with(0)),
    "carriage-return-line-feed": scripted(answer(page_line() + b"\r")),
    "two-lines": scripted(answer(page_line() + b"\n" + page_line())),
    "line-without-line-feed": scripted(lambda s: s.send(page_line()), exit_with(0), eof, close),
    "empty-answer": scripted(exit_with(0), eof, close),
    "longest-line": scripted(answer(LONGEST)),
    "longest-line-and-one-byte-more": scripted(answer(LONGEST_AND_ONE)),
    "dripped-answer": scripted(drip(page_line() + b"\n", 0.002), exit_with(0), eof, close),
    "endless-drip": scripted(drip_forever),
    "data-flood-after-the-request": scripted(lambda s: s.flood(), answer()),
    "data-flood-instead-of-the-subsystem-reply": flood_before_subsystem_reply,
    "answer-beside-the-channel-confirmation": answer_with_confirmation,
    "re-key-with-the-same-key": scripted(rekey_with(lambda s: [s.host_key]), answer()),
    "re-key-with-another-ed25519-key": scripted(rekey_with(lambda s: [fresh_ed25519()]), answer()),
    "re-key-with-an-ecdsa-key":
        scripted(rekey_with(lambda s: [s.host_key, paramiko.ECDSAKey.generate()]), answer()),
}
for size in (0, 1, 9, 10, 11):
    BEHAVIOURS["maximum-packet-size-%d" % size] = scripted(answer(), max_packet=size)
for size in (0, 1, 9, 10):
    BEHAVIOURS["second-confirmation-with-packet-size-%d" % size] = second_confirmation(size)
for size in (0, 16):
    BEHAVIOURS["window-of-%d-bytes" % size] = scripted(answer(), window=size)


def serve(conn, host_key, behaviour):
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    session = Session(conn, host_key)
    try:
        behaviour(session)
    except (paramiko.SSHException, EOFError, OSError):
        pass  # the client left, as it may at any moment
    finally:
        if session.transport is not None:
            session.transport.close()
        conn.close()


def main():
    key_file, name = sys.argv[1], sys.argv[2]
    behaviour = BEHAVIOURS[name]
    host_key = paramiko.Ed25519Key.from_private_key_file(key_file)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("127.0.0.1:%d" % listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, host_key, behaviour), daemon=True).start()


if __name__ == "__main__":
    main()
