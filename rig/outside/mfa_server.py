"""The MFA server's HTTPS front: it checks the API credential, records every request, and misbehaves when told to."""

import base64
import contextlib
import http.server
import json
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
    disable_nagle_algorithm = True

    def __init__(self, stream, address, server, accepted):
        self.accepted = accepted  # the time.monotonic() of the connection's start
        super().__init__(stream, address, server)

    def log_message(self, *_):
        pass

    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"])).decode()
        request = json.loads(body)
        command = request.get("type") if self.path == OATH_PATH else self.path.removeprefix(FIDO_PATH)
        headers = {name.lower(): value for name, value in self.headers.items()}
        self.server.received.append({"command": command, "path": self.path, "headers": headers, "body": body})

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

    def misbehave(self, how="reply", status=200, body="", after=0, gap=1.0, count=None, end="whole", lasting=0):
        """Each way begins `after` seconds after the connection began. `trickle_head` sends the head and the body a
        byte every `gap` seconds, and with a `count` only that many bytes, and then nothing. `chunked` sends the body as
        one chunk, and then by `end`: the last chunk ("whole"), nothing more before it hangs up ("cut_short"), or a
        chunk of one blank every `gap` seconds for ever ("never"). `stream` sends `body` as it stands, and then `end`
        again and again, every `gap` seconds or, with no gap, as fast as the client takes it, until it hangs up after
        `lasting` seconds."""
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
                self.server.closed.wait()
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
            self.stream(body.encode(), end.encode(), gap, lasting)
        elif how == "say_nothing":
            self.server.closed.wait()
        elif how != "hang_up":
            raise ValueError(how)

    def stream(self, start, unit, gap, lasting):
        stop = time.monotonic() + lasting
        self.wfile.write(start)
        if not gap:
            unit *= max(1, 65536 // len(unit))  # a write of its own for each would slow the flood to Python's pace
        while time.monotonic() < stop and not self.server.closed.wait(gap):
            self.wfile.write(unit)

    @staticmethod
    def chunk(data):
        return b"%X\r\n%s\r\n" % (len(data), data)


class MfaServer:
    def __init__(self, certificates):
        self.oath = OathApi()
        self.fido = FidoApi()
        self.received = []
        self.closed = threading.Event()
        self._certificates = certificates
        self._mischief = {}
        self._listener = None
        self._reservation = None  # keeps the port ours, and refusing, while the server is stopped
        self._slow = False

    def start(self, certificate="trusted", mute=False, slow=False):
        """A mute server accepts connections and never even begins the TLS handshake. A slow one sends all that it
        sends, its half of the handshake too, 16 bytes a second."""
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
        """The server's end of a relay that passes on the client's bytes at once, and the server's 16 a second."""
        server, relay = socket.socketpair()

        def forward(source, target, chunk, pause):
            try:
                while (data := source.recv(chunk)) and not self.closed.wait(pause):
                    target.sendall(data)
                target.shutdown(socket.SHUT_WR)
            except OSError:
                pass  # one side has given up

        def slowly():
            towards_server = threading.Thread(target=forward, args=(client, relay, 65536, 0), daemon=True)
            towards_server.start()
            forward(relay, client, 16, 1)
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
