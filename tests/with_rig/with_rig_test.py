"""How scripts/with-rig ends: whenever a Ctrl-C comes, and whatever its command leaves running, nothing of the rig is
left behind, in its own session or any other.
usage: python3 -m unittest with_rig_test    (in scripts/with-rig, from this folder)
"""
import contextlib
import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests/processes"))
import processes  # noqa: E402
WAIT_SECONDS = 120  # far longer than a rig takes to start and end on a busy machine
GRACE_SECONDS = 10  # what the rig gives a process that it finds left behind to end after SIGTERM, before SIGKILL

# A command that starts a rig of its own in a session of its own, as this test does under the tests' rig, and then
# waits until a Ctrl-C ends it by its default action, as it ends CTest. A Ctrl-C never reaches that rig.
NESTS = """import signal, subprocess, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
subprocess.Popen(sys.argv[1:], start_new_session=True)
signal.pause()
"""

# What a command leaves running in sessions of its own before it ends: a process that ignores SIGTERM, and one that
# takes a while to end once SIGTERM comes, and then notes in a file that it did. The rig ends only once both have.
LEAVES = 'setsid sh -c "$1" & setsid sh -c "$2" sh "$3" "$4" &'
STUBBORN = "trap '' TERM; exec sleep infinity"

# What a command writes to the keeper's standard error, as one of Wine's services may as the rig ends it: the words of
# a start that Wine gave up on. The keeper, which wrote nothing of its own, then ends as such a start would.
GAVE_UP = "err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018"
SAYS_IT_GAVE_UP = 'printf "%s\\n" "$1" >"/proc/$(pgrep -xf "build/windows/rig/keeper.exe Z:$TMPDIR")/fd/2"'
SLOW = """trap 'trap "" TERM; sleep "$2"; echo done >"$1"; exit' TERM; while :; do sleep 1; done"""


def left_in(folder: str) -> list[int]:
    """The processes still running whose environment names a folder, whatever their session. Each process of a rig
    names the folder that holds its state, and Wine's server and services leave the rig's session. A zombie names
    nothing, and here whoever inherits one may never reap it."""
    return [pid for pid in processes.every() if folder.encode() in processes.environment(pid)]


def kill_what_is_left_in(folder: str) -> None:
    for pid in left_in(folder):
        processes.send(pid, signal.SIGKILL)


class WithRig(unittest.TestCase):
    def start(self, command: list[str]) -> subprocess.Popen:
        """Starts a rig in a session of its own, with SIGINT at its default as a terminal leaves it. It keeps its state,
        and wineserver its socket, in a folder of its own."""
        folder = tempfile.TemporaryDirectory(prefix="with-rig.")
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        self.output = tempfile.TemporaryFile()  # what the rig and its command write, told when the rig fails
        self.addCleanup(self.output.close)
        rig = subprocess.Popen(["env", "--default-signal=INT", ROOT / "scripts/with-rig", *command], cwd=ROOT,
                               env=dict(os.environ, TMPDIR=folder.name), start_new_session=True,
                               stdout=self.output, stderr=self.output)
        self.addCleanup(kill_what_is_left_in, folder.name)
        self.addCleanup(rig.kill)
        return rig

    def held_log(self):
        """The rig's log, held open so that it can still be read whole once the rig has removed it."""
        log = next(pathlib.Path(self.folder).glob("veltraneid-rig.*/log")).open()
        self.addCleanup(log.close)
        return log

    def said(self) -> str:
        """What the rig and its command have written so far."""
        self.output.seek(0)
        return self.output.read().decode(errors="replace")

    def wait_until(self, condition, failure: str) -> None:
        deadline = time.monotonic() + WAIT_SECONDS
        while not condition():
            if time.monotonic() > deadline:
                self.fail(f"{failure}. The rig wrote:\n{self.said()}")
            time.sleep(0.001)

    def assert_nothing_is_left(self) -> None:
        """Checks, once the rig has ended, that it has waited for every process of its own to end, and removed its
        folder."""
        left = {pid: b" ".join(words).decode() for pid in left_in(self.folder)
                if (words := processes.command_line(pid)) is not None}
        self.assertEqual(left, {}, "processes of the rig were left")
        self.assertEqual(os.listdir(self.folder), [])

    def reached(self, state: str) -> bool:
        """Whether a file or folder that a rig makes in its state has been made and filled, in the rig that the test
        started or in one that its command started. One that the rig has removed as it ended is not."""
        def made(each: pathlib.Path) -> bool:
            with contextlib.suppress(OSError):  # removed since it was listed
                return each.is_dir() or each.stat().st_size > 0
            return False

        return any(made(each) for each in pathlib.Path(self.folder).glob(state))

    @staticmethod
    def runs(rig: subprocess.Popen, *words: bytes) -> bool:
        """Whether the rig runs a program, or has a process of its own that runs one, whose command line begins with
        these words."""
        for child in processes.children(rig.pid):
            for each in [child, *processes.children(child)]:
                if (processes.command_line(each) or [])[:len(words)] == list(words):
                    return True
        return False

    def tearing_down(self, rig: subprocess.Popen) -> bool:
        """Whether the rig has begun its teardown, and tells wineserver to end."""
        return any(self.runs(rig, b"/usr/lib/wine/wineserver64", option) for option in (b"--kill", b"--wait"))

    def assert_ended_soon_by(self, rig: subprocess.Popen, number: int, sent: float,
                             late="the rig did not end soon") -> None:
        """Checks that a rig ended by a signal within the grace of a signal sent to it, left nothing, and that neither
        it nor a rig that its command started met an error on the way, which its teardown would pass over. The shell's
        note on a job that a signal ended, such as the keeper's when wineserver kills it, begins with the job's id, and
        is no error."""
        self.assertEqual(rig.wait(WAIT_SECONDS), -number)
        self.assertLess(time.monotonic() - sent, GRACE_SECONDS, late)
        self.assert_nothing_is_left()
        self.assertNotRegex(self.said(), r"scripts/with-rig: line \d+: (?!\d+ )", "the rig's shell met an error")

    def test_a_ctrl_c_or_a_hang_up_during_wines_first_start_ends_the_rig_soon_and_says_so(self):
        # That start takes seconds, and neither signal ends it. A hang-up, as a terminal that closes sends it to its
        # processes, also ends the dots that show that the rig is starting, and a Ctrl-C does not.
        for number in (signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=number.name):
                rig = self.start(["true"])
                self.wait_until(lambda: self.reached("veltraneid-rig.*/prefix/drive_c"), "Wine did not start")
                log = self.held_log()
                sent = time.monotonic()
                os.killpg(rig.pid, number)
                self.assert_ended_soon_by(rig, number, sent)
                self.assertNotIn("has been updated", log.read(), "the rig waited for Wine to finish its start")
                self.assertRegex(self.said(), r"(?m)^Starting Wine, a display and the MFA server \.{3,} interrupted$")

    def test_sigint_to_the_rig_alone_during_the_keepers_start_ends_it_soon(self):
        # As a program sends it, while the rig waits on a step of its start that the signal does not reach.
        rig = self.start(["true"])
        self.wait_until(lambda: self.runs(rig, b"/usr/bin/python3", b"-B", b"scripts/wine",
                                          b"build/windows/rig/keeper.exe"), "the keeper did not start")
        self.assertFalse(self.reached("veltraneid-rig.*/ready"), "the keeper was ready too soon to tell")
        sent = time.monotonic()
        rig.send_signal(signal.SIGINT)
        self.assert_ended_soon_by(rig, signal.SIGINT, sent)

    def test_a_ctrl_c_every_5_ms_through_the_teardown_ends_the_rig_once_it_is_torn_down(self):
        rig = self.start(["true"])
        self.wait_until(lambda: self.reached("veltraneid-rig.*/ready"), "the rig did not start")
        self.wait_until(lambda: self.tearing_down(rig), "the rig was not torn down")
        sent = time.monotonic()
        while rig.poll() is None and time.monotonic() < sent + WAIT_SECONDS:
            with contextlib.suppress(ProcessLookupError):  # once the group's last process has ended
                os.killpg(rig.pid, signal.SIGINT)
            time.sleep(0.005)
        self.assert_ended_soon_by(rig, signal.SIGINT, sent)

    def ctrl_c_once_the_commands_rig_has(self, state: str) -> None:
        """Starts a rig whose command starts a rig of its own in a session of its own, and sends a Ctrl-C once that
        rig has made a file or folder of its state. That rig must end by itself, as the Ctrl-C never reaches it."""
        rig = self.start(["/usr/bin/python3", "-c", NESTS, str(ROOT / "scripts/with-rig"), "sleep", "infinity"])
        self.wait_until(lambda: self.reached(f"veltraneid-rig.*/veltraneid-rig.*/{state}"),
                        "the command's rig did not get so far")
        sent = time.monotonic()
        os.killpg(rig.pid, signal.SIGINT)
        self.assert_ended_soon_by(rig, signal.SIGINT, sent, "the command's rig did not end by itself")

    def test_a_ctrl_c_ends_a_rig_that_its_command_started_while_that_rigs_wine_starts(self):
        self.ctrl_c_once_the_commands_rig_has("prefix/drive_c")

    def test_a_ctrl_c_ends_a_rig_that_its_command_started_once_that_rig_runs_its_command(self):
        self.ctrl_c_once_the_commands_rig_has("ready")

    def test_the_keeper_is_not_started_again_when_its_end_looks_like_a_start_that_wine_gave_up_on(self):
        # Started again, it would start Wine's server anew, and the rig would wait for that server to end for good.
        rig = self.start(["sh", "-c", SAYS_IT_GAVE_UP, "sh", GAVE_UP])
        self.wait_until(lambda: self.reached("veltraneid-rig.*/ready"), "the rig did not start")
        log = self.held_log()
        with contextlib.suppress(subprocess.TimeoutExpired):
            rig.wait(WAIT_SECONDS)
        said = log.read()
        self.assertNotIn("starting it again", said, "the keeper was started again")
        self.assertEqual(rig.returncode, 0, f"the rig did not end. Its log:\n{said}")
        self.assert_nothing_is_left()

    def test_what_the_command_leaves_has_the_grace_to_end_and_is_then_killed(self):
        done = pathlib.Path(tempfile.mkdtemp()) / "done"
        self.addCleanup(lambda: done.unlink(missing_ok=True) or done.parent.rmdir())
        rig = self.start(["sh", "-c", LEAVES, "sh", STUBBORN, SLOW, str(done), str(GRACE_SECONDS * 0.9)])
        self.wait_until(lambda: self.reached("veltraneid-rig.*/ready"), "the rig did not start")
        ready = time.monotonic()
        self.assertEqual(rig.wait(WAIT_SECONDS), 0)
        self.assertGreater(time.monotonic() - ready, GRACE_SECONDS, "the one that ignores SIGTERM was not waited for")
        self.assertEqual(done.read_text(), "done\n", "the one that ends in time was cut short")
        self.assert_nothing_is_left()


if __name__ == "__main__":
    unittest.main()
