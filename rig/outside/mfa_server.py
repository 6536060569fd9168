"""The MFA server's HTTPS front: it checks the API credential, records every request, and misbehaves when told to."""

import base64
import contextlib
import http.server
import json
import select
import socket
import threading
import time

from .certificates import LOOPBACK
from .fido_api import FidoApi
from .oath_api import OathApi

API_TOKEN = "rig-api-token"
API_KEY = "rig-api-key-5f1c9e"
OATH_PATH = "/AuthServer/REST/OATH/OATHServer.aspx"
FIDO_PATH = "/api/fido/v2/assertion/"


class Exchange(http.server.BaseHTTPRequestHandler):
    """One request. Its `server` is the MfaServer."""

    protocol_version = "HTTP/1.1"
    # MfaServer._serve turns off Nagle's algorithm on the TCP connection itself: on the slow path this end is a socket
    # pair, which has no such option.

    def __init__(self, stream, address, server, accepted):
        self.accepted = accepted  # the time.monotonic() of the connection's start
        super().__init__(stream, address, server)

    def log_message(self, *_):
        pass

    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"])).decode(errors="replace")
        headers = {name.lower(): value for name, value in self.headers.items()}
        try:
            request = json.loads(body)
        except ValueError:
            request = None
        command = None
        if isinstance(request, dict):
            command = request.get("type") if self.path == OATH_PATH else self.path.removeprefix(FIDO_PATH)
        self.server.received.append({"command": command, "path": self.path, "headers": headers, "body": body})
        if not isinstance(request, dict):
            self.reply(400, "")
            return

        if mischief := self.server.take_mischief(command):
            self.misbehave(**mischief)
        elif not self.is_authorised(request):
            self.reply(401, "")
        else:
            api = self.server.oath if self.path == OATH_PATH else self.server.fido
            self.reply(200, json.dumps(getattr(api, command)(request), ensure_ascii=False))

    def is_authorised(self, request):
        if self.path != OATH_PATH:
            return self.headers["X-Api-Key"] == f"{API_TOKEN}.{API_KEY}"
        basic = "Basic " + base64.b64encode(f"{API_TOKEN}:{API_KEY}".encode()).decode()
        login = (request.get("vnAccountLoginName"), request.get("vnAccountLoginKey"))
        return self.headers["Authorization"] == basic and login == (API_TOKEN, API_KEY)

    def reply(self, status, body, missing_bytes=0):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data) + missing_bytes))
        if 300 <= status < 400:
            self.send_header("Location", self.path)
        self.end_headers()
        self.wfile.write(data)

    def misbehave(
        self, how="reply", status=200, body="", after=0, gap=1.0, count=None, end="whole", lasting=0, then="hang_up"
    ):
        """Each way begins `after` seconds after the connection began. `trickle_head` sends the head and the body a
        byte every `gap` seconds, and with a `count` only that many bytes, and then nothing. `chunked` sends the body as
        one chunk, and then by `end`: the last chunk ("whole"), nothing more before it hangs up ("cut_short"), or a
        chunk of one blank every `gap` seconds for ever ("never"). `stream` sends `body` as it stands, and then `end`
        again and again, every `gap` seconds or, with no gap, as fast as the client takes it, for `lasting` seconds;
        then it hangs up, or with `then` "silence" it waits for the client to. Wherever the server falls silent, it
        notes how long after its last byte the client hung up (see MfaServer.take_hang_ups)."""
        self.close_connection = True
        if self.server.closed.wait(max(0, self.accepted + after - time.monotonic())):
            return
        if how == "reply":
            self.reply(status, body)
        elif how == "cut_short":
            self.reply(status, body, missing_bytes=10)
        elif how == "trickle":
            self.reply(status, body, missing_bytes=10_000)
            while not self.server.closed.wait(0.5):
                self.wfile.write(b" ")
        elif how == "trickle_head":
            head = f"HTTP/1.1 {status} Trickling\r\nContent-Length: {len(body.encode())}\r\n\r\n{body}".encode()
            for byte in head[:count]:
                if self.server.closed.wait(gap):
                    return
                self.wfile.write(bytes([byte]))
            if count is not None:
                self.await_hang_up(time.monotonic())
        elif how == "chunked":
            self.wfile.write(f"HTTP/1.1 {status} Chunked\r\nTransfer-Encoding: chunked\r\n\r\n".encode())
            self.wfile.write(self.chunk(body.encode()))
            if end == "whole":
                self.wfile.write(self.chunk(b""))
            elif end == "never":
                while not self.server.closed.wait(gap):
                    self.wfile.write(self.chunk(b" "))
            elif end != "cut_short":
                raise ValueError(end)
        elif how == "stream":
            last_byte = self.stream(body.encode(), end.encode(), gap, lasting)
            if then == "silence":
                self.await_hang_up(last_byte)
            elif then != "hang_up":
                raise ValueError(then)
        elif how == "say_nothing":
            self.server.closed.wait()
        elif how != "hang_up":
            raise ValueError(how)

    def stream(self, start, unit, gap, lasting):
        stop = time.monotonic() + lasting
        self.wfile.write(start)
        last_byte = time.monotonic()
        if not gap:
            unit *= max(1, 65536 // len(unit))  # a write of its own for each would slow the flood to Python's pace
        while time.monotonic() < stop and not self.server.closed.wait(gap):
            self.wfile.write(unit)
            last_byte = time.monotonic()
        return last_byte

    def await_hang_up(self, last_byte):
        """Sends nothing more, and notes when the client has closed the connection, or broken it."""
        while not self.server.closed.is_set():
            try:
                if select.select([self.connection], [], [], 0.1)[0] and not self.connection.recv(4096):
                    break
            except OSError:
                break
        else:
            return
        self.server.hang_ups.append(time.monotonic() - last_byte)

    @staticmethod
    def chunk(data):
        return b"%X\r\n%s\r\n" % (len(data), data)


class MfaServer:
    def __init__(self, certificates):
        self.oath = OathApi()
        self.fido = FidoApi()
        self.received = []
        self.hang_ups = []
        self.closed = threading.Event()
        self._certificates = certificates
        self._mischief = {}
        self._listener = None
        self._reservation = None  # keeps the port ours, and refusing, while the server is stopped
        self._slow = 0  # bytes a second, or 0 for no limit

    def start(self, certificate="trusted", mute=False, slow=0):
        """A mute server accepts connections and never even begins the TLS handshake. A slow one sends all that it
        sends, its half of the handshake too, at `slow` bytes a second."""
        self.stop()
        self._slow = slow
        self._reservation = self._reservation or self._bind(0)
        port = self._reservation.getsockname()[1]
        self._listener = self._bind(port)
        self._listener.listen(16)
        if not mute:
            context = self._certificates.contexts[certificate]
            threading.Thread(target=self._accept, args=(self._listener, context), daemon=True).start()
        return {"port": port, "token": API_TOKEN, "key": API_KEY, "origin": self.fido.ORIGIN}

    def stop(self):
        if self._listener:
            self._listener.shutdown(socket.SHUT_RDWR)
            self._listener.close()
            self._listener = None

    def close(self):
        self.closed.set()
        self.stop()
        if self._reservation:
            self._reservation.close()

    def misbehave(self, command, **mischief):
        """Spoils the next request for `command` that is not spoilt yet."""
        self._mischief.setdefault(command, []).append(mischief)

    def take_mischief(self, command):
        queue = self._mischief.get(command)
        return queue.pop(0) if queue else None

    def take_requests(self):
        received, self.received = self.received, []
        return received

    def take_hang_ups(self):
        """For each connection on which the server fell silent and the client then hung up, in the order of the hang-ups:
        the seconds from the server's last byte to the hang-up."""
        hang_ups, self.hang_ups = self.hang_ups, []
        return hang_ups

    @staticmethod
    def _bind(port):
        bound = socket.socket()
        bound.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        bound.bind((LOOPBACK, port))
        return bound

    def _accept(self, listener, context):
        while True:
            try:
                connection, address = listener.accept()
            except OSError:
                return  # stopped
            accepted = time.monotonic()
            threading.Thread(target=self._serve, args=(connection, address, context, accepted), daemon=True).start()

    def _slowed(self, client):
        """The server's end of a relay that passes on the client's bytes at once, and the server's `self._slow` a
        second, in sixteenths of that, so that the pace does not depend on how the server splits its writes."""
        server, relay = socket.socketpair()

        def forward(source, target, rate=None):
            piece = max(1, rate // 16) if rate else 65536
            try:
                while (data := source.recv(piece)) and not (rate and self.closed.wait(len(data) / rate)):
                    target.sendall(data)
                target.shutdown(socket.SHUT_WR)
            except OSError:
                pass  # one side has given up

        def slowly():
            towards_server = threading.Thread(target=forward, args=(client, relay), daemon=True)
            towards_server.start()
            forward(relay, client, self._slow)
            with contextlib.suppress(OSError):
                client.shutdown(socket.SHUT_RDWR)
            towards_server.join()
            client.close()
            relay.close()

        threading.Thread(target=slowly, daemon=True).start()
        return server

    def _serve(self, connection, address, context, accepted):
        try:
            connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            if self._slow:
                connection = self._slowed(connection)
            with context.wrap_socket(connection, server_side=True) if context else connection as stream:
                Exchange(stream, address, self, accepted)
        except OSError:
            pass  # a client that refuses our certificate, or has given up
