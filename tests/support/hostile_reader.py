#!/usr/bin/python3
"""A reader that misbehaves on purpose, built on paramiko rather than libssh,
so that the player's SSH client meets a peer that none of its own libraries
wrote.

    /usr/bin/python3 hostile_reader.py HOST_KEY_FILE ROW

Listens on 127.0.0.1 with a port the system picks, prints that port as
"127.0.0.1:PORT" on a line of its own, and serves every connection as the
named row of the faults table (reader_faults.json beside this file, whose
"about" says what its steps mean), or as "answer-from-file", until it is
killed. The user "tivra" logs
in with any public key; the subsystem is "tivra".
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
        ok = username == "tivra" and not self.session.refuse_login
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
        self.refuse_login = False
        self.input_ended = False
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
        if self.input_ended:
            self.raw_data(data, stderr=True)  # past the end of file, where paramiko itself sends nothing
        else:
            self.chan.sendall_stderr(data)

    def exit(self, status):
        self.chan.send_exit_status(status)

    def eof(self):
        self.chan.shutdown_write()
        self.input_ended = True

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


# --- the faults table -------------------------------------------------------

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reader_faults.json")


def content_of(step):
    """A step's content: a page (padded, followed by more) or a text."""
    if len(step) < 2:
        return page_line()
    content = step[1]
    if "text" in content:
        return content["text"].encode()
    return page_line(content["page"], total=content.get("bytes", 0)) + content.get("then", "").encode()


def keys_of(name):
    return {
        "pinned": lambda s: [s.host_key],
        "other-ed25519": lambda s: [fresh_ed25519()],
        "pinned-and-ecdsa": lambda s: [s.host_key, paramiko.ECDSAKey.generate()],
        "pinned-and-rsa": lambda s: [s.host_key, paramiko.RSAKey.generate(2048)],
    }[name]


def step_of(step):
    verb, args = step[0], step[1:]
    if verb == "answer":
        return answer(content_of(step))
    if verb == "line":
        return line(content_of(step))
    if verb == "send":
        return lambda s: s.send(content_of(step))
    if verb == "exit":
        return exit_with(args[0])
    if verb == "exit-signal":
        return exit_signal(exit_signal_payload())
    if verb == "eof":
        return eof
    if verb == "close":
        return close
    if verb == "stderr":
        return lambda s: s.stderr(b"e" * args[0])
    if verb == "flush":
        return lambda s: None  # paramiko sends at once
    if verb == "keep-alive-and-channel-open":
        return keepalive_and_channel_open
    if verb == "exit-request":
        return exit_request(bytes.fromhex(args[0]), args[1])
    if verb == "exit-signal-request":
        return exit_signal(bytes.fromhex(args[0]), args[1])
    if verb == "channel-request":
        return channel_request(args[0].encode(), args[1], bytes.fromhex(args[2]))
    if verb == "expect-failure-reply":
        return expect_failure_reply
    if verb == "expect-no-reply":
        return expect_no_reply
    if verb == "rekey":
        return rekey_with(keys_of(args[0]))
    if verb == "drip":
        return drip(page_line() + b"\n", 0.002)
    if verb == "drip-forever":
        return drip_forever
    if verb == "flood":
        return lambda s: s.flood(stderr=args[0] == "stderr")
    raise SystemExit("unknown step %r" % verb)


FLOOD_MESSAGES = {
    "global-request": global_request_wanting_a_reply,
    "unknown-message": unknown_message,
    "channel-request": channel_request_wanting_a_reply,
}


def session_of(session):
    verb, args = session[0], session[1:]
    if verb == "second-confirmation":
        return second_confirmation(args[0])
    if verb == "flood-without-reading":
        return flood_without_reading(FLOOD_MESSAGES[args[0]])
    if verb == "flood-instead-of-the-subsystem-reply":
        return flood_before_subsystem_reply
    if verb == "answer-beside-the-channel-confirmation":
        return answer_with_confirmation
    raise SystemExit("unknown session %r" % verb)


def behaviour_of(row):
    """What the server does for one row of the table."""
    if "session" in row:
        return session_of(row["session"])
    setup = row.get("setup", {})
    if setup.get("handshake") == "stall":
        return stall_in_handshake
    steps = [step_of(step) for step in row.get("server", [])]
    start = {}
    if "max-packet" in setup:
        start["max_packet"] = setup["max-packet"]
    if "window" in setup:
        start["window"] = setup["window"]
    keys = keys_of(setup.get("keys", "pinned"))

    def run(s):
        s.refuse_subsystem = setup.get("subsystem") == "refused"
        s.refuse_login = setup.get("login") == "refused"
        scripted(*steps, keys=keys(s), **start)(s)
    return run


def answer_from_file(s):
    """The line in the file that READER_LINE_FILE names, as a clean answer:
    a page that the caller built (not a fault: the browser test's largest
    page)."""
    with open(os.environ["READER_LINE_FILE"], "rb") as f:
        scripted(answer(f.read().rstrip(b"\n")))(s)


def behaviour_named(name):
    if name == "answer-from-file":
        return answer_from_file
    with open(TABLE, encoding="utf-8") as f:
        rows = json.load(f)["rows"]
    for row in rows:
        if row["name"] == name and "paramiko" in row["peers"]:
            return behaviour_of(row)
    raise SystemExit("no row %r for paramiko in %s" % (name, TABLE))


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
    behaviour = behaviour_named(name)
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
