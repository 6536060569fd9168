"""How scripts/with-rig ends when a Ctrl-C comes while it tears its rig down: it still leaves nothing behind.
usage: python3 -m unittest with_rig_test    (in scripts/with-rig, from this folder)
"""
import contextlib
import os
import pathlib
import signal
import subprocess
import tempfile
import time
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
WAIT_SECONDS = 120  # far longer than a rig takes to start and end on a busy machine


def session_of(pid: int) -> list[int]:
    """The processes that still run in a session. Zombies are left out: here, whoever inherits them may never reap
    them."""
    running = []
    for each in filter(str.isdigit, os.listdir("/proc")):
        with contextlib.suppress(OSError):  # a process that ended while it was listed
            state = pathlib.Path(f"/proc/{each}/stat").read_text().rsplit(")", 1)[1].split()[0]
            if os.getsid(int(each)) == pid and state != "Z":
                running.append(int(each))
    return running


class WithRig(unittest.TestCase):
    def wait_until(self, condition, failure: str) -> None:
        deadline = time.monotonic() + WAIT_SECONDS
        while not condition():
            self.assertLess(time.monotonic(), deadline, failure)
            time.sleep(0.001)

    def test_a_ctrl_c_while_the_rig_is_torn_down_leaves_nothing_of_it(self):
        folder = tempfile.TemporaryDirectory(prefix="with-rig.")
        self.addCleanup(folder.cleanup)
        # The rig keeps its state, and wineserver its socket, in TMPDIR.
        rig = subprocess.Popen([ROOT / "scripts/with-rig", "true"], cwd=ROOT, env=dict(os.environ, TMPDIR=folder.name),
                               start_new_session=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: [os.kill(pid, signal.SIGKILL) for pid in session_of(rig.pid)])
        self.addCleanup(rig.kill)

        def ready() -> bool:
            return any(state.stat().st_size for state in pathlib.Path(folder.name).glob("veltraneid-rig.*/ready"))

        def tearing_down() -> bool:  # once the rig is ready, the command has run, and wineserver is told to end
            children = pathlib.Path(f"/proc/{rig.pid}/task/{rig.pid}/children").read_text().split()
            for child in children:
                with contextlib.suppress(OSError):  # one that ended since
                    line = pathlib.Path(f"/proc/{child}/cmdline").read_bytes().split(b"\0")
                    if line[0] == b"/usr/lib/wine/wineserver64" and line[1] in (b"--kill", b"--wait"):
                        return True
            return False

        self.wait_until(ready, "the rig did not start")
        self.wait_until(tearing_down, "the rig was not torn down")
        os.killpg(rig.pid, signal.SIGINT)
        rig.wait(WAIT_SECONDS)
        self.wait_until(lambda: not session_of(rig.pid), "a process of the rig was left")
        self.assertEqual(os.listdir(folder.name), [])


if __name__ == "__main__":
    unittest.main()
