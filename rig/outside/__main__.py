"""Serves worlds on loopback. usage: python3 -m outside FOLDER

Writes the test CA to FOLDER/ca.der and then its own port to FOLDER/port. Each connection to that port gets a world of
its own, so tests can run side by side. A request is one line of JSON, {"call": "server.add_user", "args": {...}}, and
its answer one line too, {"result": ...} or {"error": "..."}. A connection that begins with the call "open_hid" carries
a key's raw HID reports from then on.
"""

import base64
import functools
import hashlib
import json
import pathlib
import socketserver
import subprocess
import sys
import traceback
import uuid

from cryptography.hazmat.primitives.ciphers import Cipher
from cryptography.hazmat.primitives.ciphers.algorithms import AES
from cryptography.hazmat.primitives.ciphers.modes import CBC
from cryptography.hazmat.primitives.padding import PKCS7

from .certificates import Certificates
from .mfa_server import MfaServer
from .nfc import NfcCard
from .security_key import SecurityKey
from .usb import UsbInterface

WORLDS = {}


class World:
    def __init__(self, certificates):
        self.name = uuid.uuid4().hex
        self.server = MfaServer(certificates)
        self.keys = {}
        self.cards = {}

    def identify(self):
        return self.name

    def add_key(self, key, protocol):
        self.keys[key] = SecurityKey(protocol)
        self.cards[key] = NfcCard(self.keys[key])

    def register_key(self, key, user, **options):
        return self.server.fido.register(user, self.keys[key], **options)

    def set_key(self, key, **behaviour):
        self.keys[key].configure(**behaviour)

    def assertion_requests(self, key):
        return self.keys[key].assertion_requests

    def request_times(self, key):
        """In milliseconds, of each assertion request in turn."""
        return [1000 * moment for moment in self.keys[key].request_times]

    def requested_extensions(self, key):
        return self.keys[key].requested_extensions

    def get_responses(self, key):
        return self.cards[key].get_responses

    def transmit(self, key, frame):
        return self.cards[key].transmit(bytes.fromhex(frame)).hex()

    def session_hash(self, salt_format, user, time):
        return base64.b64encode(hashlib.sha256((salt_format % (user, time)).encode()).digest()).decode()

    def legacy_cache_text(self, computer_name, iv, text):
        padder = PKCS7(128).padder()
        cipher = Cipher(AES(hashlib.sha256(computer_name.encode()).digest()), CBC(bytes.fromhex(iv))).encryptor()
        return base64.b64encode(cipher.update(padder.update(text.encode()) + padder.finalize())).decode()

    def screenshot(self, path, area):
        subprocess.run(["import", "-silent", "-window", "root", "-crop", area, "+repage", "-strip", path], check=True)


class Connection(socketserver.StreamRequestHandler):
    disable_nagle_algorithm = True

    def handle(self):
        world = World(self.server.certificates)
        WORLDS[world.name] = world
        try:
            for line in self.rfile:
                request = json.loads(line)
                if request["call"] == "open_hid":
                    key = WORLDS[request["args"]["world"]].keys[request["args"]["key"]]
                    UsbInterface(key, self.rfile, self.wfile).serve()
                    break
                self.wfile.write(json.dumps(self.answer(world, request)).encode() + b"\n")
        except ConnectionError:
            pass  # the other side has simply gone
        finally:
            WORLDS.pop(world.name).server.close()

    @staticmethod
    def answer(world, request):
        try:
            return {"result": functools.reduce(getattr, request["call"].split("."), world)(**request["args"])}
        except Exception:
            return {"error": traceback.format_exc()}


class ControlServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    request_queue_size = 64


def main(folder):
    with ControlServer(("127.0.0.1", 0), Connection) as server:
        server.certificates = Certificates(folder)
        (folder / "port").write_text(str(server.server_address[1]))
        server.serve_forever()


if __name__ == "__main__":
    main(pathlib.Path(sys.argv[1]))
