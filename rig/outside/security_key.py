"""A software security key with real key pairs and a real counter. It speaks CTAP 2.0, CTAP 2.1 or U2F only."""

import os
import struct
import time

from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa
from cryptography.hazmat.primitives.hashes import SHA256
from fido2 import cbor
from fido2.utils import sha256

GET_ASSERTION, GET_INFO = 0x02, 0x04
OK, INVALID_COMMAND, INVALID_CBOR, OPERATION_DENIED, NO_CREDENTIALS = b"\x00", b"\x01", b"\x12", b"\x27", b"\x2e"
SW_OK, SW_NEEDS_TOUCH, SW_WRONG_DATA, SW_UNKNOWN_INSTRUCTION = b"\x90\x00", b"\x69\x85", b"\x6a\x80", b"\x6d\x00"

INFO = {
    "ctap2.0": {1: ["U2F_V2", "FIDO_2_0"], 3: bytes(16), 4: {"rk": True, "up": True}, 5: 1200},
    "ctap2.1": {
        1: ["FIDO_2_0", "FIDO_2_1"],
        2: ["credProtect", "hmac-secret"],
        3: bytes(16),
        4: {"rk": True, "up": True, "clientPin": False},
        7: 8,
        8: 512,
        9: ["usb", "nfc"],
        10: [{"alg": -7, "type": "public-key"}, {"alg": -257, "type": "public-key"}],
        # Members from a later CTAP. A reader that does not pass over them whole finds a false id limit here.
        22: ["packed"],
        23: 8,
        24: False,
    },
}


class SecurityKey:
    def __init__(self, protocol):
        self.protocol = protocol
        self.request_times = []  # of the assertion requests, in seconds
        self.requested_extensions = []  # those of each request in the canonical form, or None
        self._credentials = {}  # by id: (application parameter, private key)
        self._counter = 0

        # What tests can change.
        self.touched = True
        self.keeps_alive = True  # until it is touched; otherwise it refuses, and must be asked again
        self.answer = None  # in hexadecimal: what it says to an assertion request, in place of the truth
        # (a list of answers is given in turn, round and round)
        self.extensions = None  # the names that its GetInfo lists, in place of its protocol's
        self.fault = None  # the name of one, from this module, usb.py or nfc.py

    def configure(self, **behaviour):
        for name, value in behaviour.items():
            getattr(self, name)  # refuses a misspelt name
            setattr(self, name, value)

    @property
    def assertion_requests(self):
        return len(self.request_times)

    @property
    def speaks_ctap2(self):
        return self.protocol in INFO

    def make_credential(self, application, algorithm, id_length):
        key = ec.generate_private_key(ec.SECP256R1()) if algorithm == "ES256" else rsa.generate_private_key(65537, 2048)
        credential_id = os.urandom(id_length)
        self._credentials[credential_id] = (sha256(application.encode()), key)
        return credential_id, key.public_key()

    def ctap2(self, request, await_touch=lambda: None):
        if request[0] == GET_INFO:
            info = dict(INFO[self.protocol])
            if self.extensions is not None:
                info[2] = self.extensions
            return OK + cbor.encode(info)
        if request[0] != GET_ASSERTION:
            return INVALID_COMMAND
        if (told := self._told_answer()) is not None:
            return told

        parameters = canonical_cbor(request[1:])
        if not isinstance(parameters, dict) or parameters.get(5) != {"up": True}:
            return INVALID_CBOR  # as real keys do
        self.requested_extensions.append(parameters.get(4))
        application = sha256(parameters[1].encode())
        known = [entry["id"] for entry in parameters[3] if self._holds(entry["id"], application)]
        if not known:
            return NO_CREDENTIALS
        if self.keeps_alive:
            await_touch()
        if not self.touched:
            return OPERATION_DENIED

        auth_data, signature = self._sign(known[0], application, parameters[2])
        reply = {1: {"id": known[0], "type": "public-key"}, 2: auth_data, 3: signature}
        if self.protocol == "ctap2.0" and len(parameters[3]) == 1:
            del reply[1]  # as CTAP 2.0 allows
        return OK + cbor.encode(reply)

    def u2f(self, header, data):
        if header != b"\x00\x02\x03\x00":
            return SW_UNKNOWN_INSTRUCTION
        if (told := self._told_answer()) is not None:
            return told

        challenge, application, length, handle = data[:32], data[32:64], data[64], data[65:]
        if length != len(handle) or not self._holds(handle, application):
            return SW_WRONG_DATA
        if not self.touched:
            return SW_NEEDS_TOUCH
        auth_data, signature = self._sign(handle, application, challenge)
        return auth_data[32:] + signature + SW_OK

    def _told_answer(self):
        """Counts an assertion request, and gives the answer that the test has put in place of the truth, if any."""
        self.request_times.append(time.monotonic())
        if self.answer is None:
            return None
        answers = [self.answer] if isinstance(self.answer, str) else self.answer
        return bytes.fromhex(answers[(self.assertion_requests - 1) % len(answers)])

    def _holds(self, credential_id, application):
        return credential_id in self._credentials and self._credentials[credential_id][0] == application

    def _sign(self, credential_id, application, client_data_hash):
        if self.fault != "replayed_counter":
            self._counter += 1
        if self.fault == "other_relying_party":
            application = sha256(b"elsewhere.example")
        auth_data = application + struct.pack(">BI", self.fault != "no_presence", self._counter)
        message = auth_data + (bytes(32) if self.fault == "forged_signature" else client_data_hash)

        key = self._credentials[credential_id][1]
        scheme = (padding.PKCS1v15(), SHA256()) if isinstance(key, rsa.RSAPrivateKey) else (ec.ECDSA(SHA256()),)
        return auth_data, key.sign(message, *scheme)


def canonical_cbor(data):
    """The value of `data` when it is CTAP2's canonical CBOR, and None otherwise.

    python-fido2 writes that form: definite lengths, every head as short as it can be, and the keys of every map sorted
    by their encoding, the lower major type first, then the shorter, then bytewise: 5 before "id", "uvm" before
    "credProtect". So the canonical form is the one that comes back unchanged from being decoded and encoded again.
    """
    try:
        value = cbor.decode(data)
        return value if cbor.encode(value) == data else None
    except (ValueError, KeyError, IndexError, TypeError, UnicodeDecodeError, struct.error):
        return None


def parse_apdu(frame):
    """Returns (header, data). Raises unless the lengths are exactly right."""
    header, body = frame[:4], frame[4:]
    extended = len(body) > 3 and body[0] == 0
    width = 3 if extended else 1
    length = int.from_bytes(body[:width], "big")
    data, trailer = body[width : width + length], body[width + length :]
    chained = header[0] & 0x10
    if len(data) != length or trailer != bytes(0 if chained else 1 + extended):
        raise ValueError(f"malformed APDU {frame.hex()}")
    return header, data
