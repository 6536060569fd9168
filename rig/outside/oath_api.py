"""The five commands of the legacy OATH endpoint, with real TOTP codes and pushes that a phone answers."""

import dataclasses
import os
import secrets
import time

from cryptography.hazmat.primitives.hashes import SHA1
from cryptography.hazmat.primitives.twofactor.totp import TOTP

TOTP_STEP = 30
UNKNOWN_USER = {"errorCode": 9001, "errorMessage": "No such user"}
WRONG_PASSCODE = {"errorCode": 9003, "errorMessage": "Wrong passcode"}
PUSH_ANSWERS = {
    "approve": {"errorCode": 0},
    "deny": {"errorCode": 9112, "errorMessage": "Denied"},
    "expire": {"errorCode": 9111, "errorMessage": "Expired"},
    "ignore": {"errorCode": 9116, "errorMessage": "Pending"},
}


def _random_code():
    return f"{secrets.randbelow(10**8):08d}"


@dataclasses.dataclass
class User:
    bypass: bool
    devices: list  # the status of each; 0 is active
    token: TOTP = dataclasses.field(default_factory=lambda: TOTP(os.urandom(20), 6, SHA1(), TOTP_STEP))
    inbox: list = dataclasses.field(default_factory=list)
    offline_codes: list = dataclasses.field(default_factory=list)
    pushes: dict = dataclasses.field(default_factory=dict)  # polls so far, by request id

    def token_code(self, steps_ago=0):
        return self.token.generate(time.time() - steps_ago * TOTP_STEP).decode()


class OathApi:
    def __init__(self):
        self._users = {}
        self.set_phone("approve")

    # For the tests.

    def add_user(self, user, bypass=False, devices=(0,)):
        self._users[user] = User(bypass, list(devices))

    def remove_user(self, user):
        del self._users[user]

    def set_phone(self, answer, after_polls=0):
        self._phone = (answer, after_polls)

    def token_code(self, user):
        return self._users[user].token_code()

    def delivered_code(self, user):
        return self._users[user].inbox[-1]

    def offline_codes(self, user):
        return self._users[user].offline_codes

    def push_ids(self, user):
        return list(self._users[user].pushes)

    # The commands.

    def get_system_time(self, _):
        return {"type": "get_system_time", "errorCode": 0, "systemTime": int(time.time())}

    def find_user(self, request):
        if not (user := self._users.get(request["username"])):
            return UNKNOWN_USER
        devices = [{"deviceStatus": status, "assigned": 1, "otpLength": 6} for status in user.devices]
        return {"errorCode": 0, "username": request["username"], "bypassMFA": str(int(user.bypass)), "Devices": devices}

    def send_oath_otp(self, request):
        if not (user := self._users.get(request["username"])):
            return UNKNOWN_USER
        user.inbox.append(_random_code())
        return {"errorCode": 0}

    def send_push_message(self, request):
        if not (user := self._users.get(request["username"])):
            return UNKNOWN_USER
        request_id = "push-" + secrets.token_hex(8)
        user.pushes[request_id] = 0
        return {"errorCode": 0, "authnUserReqId": request_id}

    def validate_oath_otp(self, request):
        if not (user := self._users.get(request["username"])):
            return UNKNOWN_USER
        code = request["otp"]
        if code in user.pushes:
            answer, after_polls = self._phone
            user.pushes[code] += 1
            return PUSH_ANSWERS[answer if user.pushes[code] > after_polls else "ignore"]

        if code in user.inbox:
            user.inbox.remove(code)
        elif code not in (user.token_code(), user.token_code(steps_ago=1)):
            return WRONG_PASSCODE
        if request.get("ocodes") != -1:
            return {"errorCode": 0}
        user.offline_codes = [_random_code() for _ in range(5)]
        return {"errorCode": 0, "offlineCodes": ",".join(user.offline_codes)}
