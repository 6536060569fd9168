"""The two calls of the FIDO2 API. python3-fido2 judges the assertions."""

import json
import struct

from fido2.client import ClientData
from fido2.cose import ES256, RS256
from fido2.ctap2 import AttestedCredentialData, AuthenticatorData
from fido2.server import U2FFido2Server
from fido2.utils import websafe_decode, websafe_encode
from fido2.webauthn import PublicKeyCredentialRpEntity


class TerminatedClientData(ClientData):
    """The provider ends its client data with a zero byte. It is hashed with the rest, but it is not JSON."""

    def __init__(self, data):
        if not data.endswith(b"}\0"):
            raise ValueError("The client data does not end in one zero byte.")
        self.data = json.loads(data[:-1])


def _offline_credential(key):
    """A COSE key in the form that the provider hands to CNG."""
    if key.ALGORITHM == ES256.ALGORITHM:
        blob = b"\4" + key[-2] + key[-3]
    else:
        modulus, exponent = key[-1], key[-2]
        blob = b"RSA1" + struct.pack("<5I", 8 * len(modulus), len(exponent), len(modulus), 0, 0) + exponent + modulus
    return {"publicKey": websafe_encode(blob), "algorithm": key.ALGORITHM}


class FidoApi:
    RP_ID = "mfa.contoso.example"
    ORIGIN = f"https://{RP_ID}"
    APP_ID = f"{ORIGIN}/u2f"

    def __init__(self):
        self._verifier = U2FFido2Server(
            self.APP_ID,
            PublicKeyCredentialRpEntity(self.RP_ID, "Contoso"),
            verify_u2f_origin=self.ORIGIN.__eq__,
            verify_origin=self.ORIGIN.__eq__,
        )
        self._credentials = {}  # by user: (AttestedCredentialData, transports)
        self._pending = None
        self._timeout = 60000
        self._extensions = {"appid": self.APP_ID}
        self._offered_rp_id = self.RP_ID

    # For the tests.

    def register(self, user, key, algorithm="ES256", id_length=64, legacy_app_id=False, transports=("usb", "nfc")):
        application = self.APP_ID if legacy_app_id else self.RP_ID
        credential_id, public_key = key.make_credential(application, algorithm, id_length)
        cose_key = {"ES256": ES256, "RS256": RS256}[algorithm].from_cryptography_key(public_key)
        credential = AttestedCredentialData.create(bytes(16), credential_id, cose_key)
        self._credentials.setdefault(user, []).append((credential, list(transports)))
        return websafe_encode(credential_id)

    def set_timeout(self, milliseconds):
        self._timeout = milliseconds

    def add_extensions(self, extensions):
        self._extensions.update(extensions)

    def offer_rp_id(self, rp_id):
        """The options name `rp_id` from now on. Assertions are still judged for RP_ID."""
        self._offered_rp_id = rp_id

    # The calls.

    def options(self, request):
        registered = self._credentials.get(request["username"], [])
        credentials = [credential for credential, _ in registered]
        _, state = self._verifier.authenticate_begin(credentials)
        self._pending = (state, credentials)
        return {
            "status": "ok",
            "errorMessage": "",
            "challenge": state["challenge"],
            "timeout": self._timeout,
            "rpId": self._offered_rp_id,
            "allowCredentials": [
                {"type": "public-key", "id": websafe_encode(credential.credential_id), "transports": transports}
                for credential, transports in registered
            ],
            "userVerification": "discouraged",
            "extensions": self._extensions,
        }

    def result(self, request):
        (state, credentials), self._pending = self._pending, None
        try:
            response = {name: websafe_decode(text) for name, text in request["response"].items()}
            credential = self._verifier.authenticate_complete(
                state,
                credentials,
                websafe_decode(request["rawId"]),
                TerminatedClientData(response["clientDataJSON"]),
                AuthenticatorData(response["authenticatorData"]),
                response["signature"],
            )
        except (KeyError, ValueError, struct.error):
            return {"status": "failed", "errorMessage": "The assertion is not valid."}
        return {"status": "ok", "errorMessage": "", "offlineCredential": _offline_credential(credential.public_key)}
