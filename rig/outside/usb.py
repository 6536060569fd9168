"""A key's USB side: CTAPHID over a stream of 64-byte reports."""

import os
import struct
import time

from .security_key import parse_apdu

REPORT_SIZE = 64
BROADCAST = b"\xff" * 4
MSG, INIT, CBOR, KEEPALIVE, ERROR = 0x83, 0x86, 0x90, 0xBB, 0xBF
USER_PRESENCE_NEEDED, INVALID_COMMAND, INVALID_CHANNEL = b"\x02", b"\x01", b"\x0b"


class UsbInterface:
    def __init__(self, key, reader, writer):
        self._key = key
        self._reader = reader
        self._writer = writer
        self._channel = os.urandom(4)

    def serve(self):
        try:
            while True:
                self._answer(*self._receive())
        except EOFError:
            pass  # the device was closed

    def _answer(self, channel, command, payload):
        if command == INIT and channel == BROADCAST:
            nonce = bytes(8) if self._key.fault == "wrong_nonce" else payload
            self._send(BROADCAST, INIT, nonce + self._channel + bytes([2, 1, 0, 0, 4 * self._key.speaks_ctap2]))
        elif channel != self._channel:
            self._send(channel, ERROR, INVALID_CHANNEL)
        elif command == CBOR and self._key.speaks_ctap2:
            reply = self._key.ctap2(payload, self._await_touch)
            self._send(channel, CBOR, reply, fault=self._key.fault if len(payload) > 1 else None)  # spares GetInfo
        elif command == MSG:
            self._send(channel, MSG, self._key.u2f(*parse_apdu(payload)), fault=self._key.fault)
        else:
            self._send(channel, ERROR, INVALID_COMMAND)

    def _await_touch(self):
        while not self._key.touched:
            self._send(self._channel, KEEPALIVE, USER_PRESENCE_NEEDED)
            time.sleep(0.1)

    def _read_report(self):
        report = self._reader.read(REPORT_SIZE)
        if len(report) < REPORT_SIZE:
            raise EOFError
        return report

    def _receive(self):
        channel, command, length, payload = struct.unpack(">4sBH57s", self._read_report())
        sequence = 0
        while len(payload) < length:
            report = self._read_report()
            if report[:5] != channel + bytes([sequence]):
                raise ValueError(f"continuation packet out of order: {report.hex()}")
            payload += report[5:]
            sequence += 1
        return channel, command, payload[:length]

    def _send(self, channel, command, payload, fault=None):
        if fault == "silence":
            return
        if fault == "wrong_channel":
            channel = bytes(4)
        length = len(payload) + (1000 if fault == "false_length" else 0)
        reports = [struct.pack(">4sBH57s", channel, command, length, payload)]
        for sequence, start in enumerate(range(57, len(payload), 59), start=int(fault == "wrong_sequence")):
            reports.append(struct.pack(">4sB59s", channel, sequence, payload[start:]))
        self._writer.write(b"".join(reports))
