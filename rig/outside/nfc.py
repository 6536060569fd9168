"""A key's NFC side: ISO 7816-4, with command chaining in and GET RESPONSE out."""

from .security_key import GET_INFO, INVALID_COMMAND, SW_OK, SW_UNKNOWN_INSTRUCTION, parse_apdu

FIDO_AID = bytes.fromhex("A0000006472F0001")
SELECT, CTAP_MESSAGE, GET_RESPONSE = b"\x00\xa4\x04\x00", b"\x80\x10\x00\x00", b"\x80\xc0\x00\x00\x00"
SW_NOT_FOUND, SW_USE_CTAP2 = b"\x6a\x82", b"\x69\x86"
CHUNK_SIZE = 64  # small, so that every assertion needs GET RESPONSE


class NfcCard:
    def __init__(self, key):
        self._key = key
        self._chain = b""
        self._unsent = b""
        self.get_responses = 0  # how many times it was asked for more of an answer

    def transmit(self, frame):
        if frame == GET_RESPONSE:
            self.get_responses += 1
            return self._next_chunk()
        header, data = parse_apdu(frame)
        if header[0] == 0x90:
            self._chain += data
            return SW_OK
        data, self._chain = self._chain + data, b""
        self._unsent = self._execute(header, data)
        return self._next_chunk()

    def _execute(self, header, data):
        key = self._key
        if header == SELECT:
            if data != FIDO_AID or key.fault == "hides_ctap2":
                return SW_NOT_FOUND
            return (b"FIDO_2_0" if key.speaks_ctap2 else b"U2F_V2") + SW_OK
        if header != CTAP_MESSAGE:
            return SW_USE_CTAP2 if key.fault == "hides_ctap2" else key.u2f(header, data)
        if not key.speaks_ctap2:
            return SW_UNKNOWN_INSTRUCTION
        if data[0] == GET_INFO and key.fault == "refuses_info_once":
            key.fault = None
            return INVALID_COMMAND + SW_OK
        return key.ctap2(data) + SW_OK

    def _next_chunk(self):
        if self._key.fault == "endless_answer" and self._key.assertion_requests:
            return b"\x61\x00"
        if len(self._unsent) <= CHUNK_SIZE + len(SW_OK):
            return self._unsent
        chunk, self._unsent = self._unsent[:CHUNK_SIZE], self._unsent[CHUNK_SIZE:]
        return chunk + bytes([0x61, min(len(self._unsent) - len(SW_OK), 0xFF)])
