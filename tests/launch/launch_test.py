"""How scripts/wine starts a Windows program: on a plain machine, and in a container whose seccomp profile refuses to
turn off address-space randomisation. It runs Wine's own cmd.exe in the rig's prefix, and crowded_start.c plays a
start that Wine gives up on and a service left holding the program's streams.
usage: python3 -m unittest launch_test    (in scripts/with-rig, from this folder)
"""
import os
import pathlib
import subprocess
import tempfile
import time
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
WINE = str(ROOT / "scripts/wine")
IN_CONTAINER = str(ROOT / "scripts/in-container")
ADDR_NO_RANDOMIZE = 0x0040000
WINES_WORDS = "err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018"
STARTED_AGAIN = "scripts/wine: Wine gave up before cmd ran, with the address space {}; starting it again"
GAVE_UP = "scripts/wine: Wine gave up before cmd ran, with the address space {}; giving up after 5 starts"
WAIT_SECONDS = 60  # far longer than cmd.exe takes to start on a busy machine

ALIKE, AT_RANDOM = "laid out alike", "laid out at random, as randomisation may not be turned off here"
# Where these tests run in a container themselves, the plain place is one too.
ALIKE_HERE = subprocess.run(["setarch", "-R", "true"], stderr=subprocess.DEVNULL).returncode == 0

# Each case runs in both places.
PLACES = {"plain": ([], ALIKE if ALIKE_HERE else AT_RANDOM), "container": ([IN_CONTAINER], AT_RANDOM)}


class Launch(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="launch.")
        cls.preload = os.path.join(cls.folder.name, "crowded_start.so")
        subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-Wall", "-Werror", "-o", cls.preload,
                        str(ROOT / "tests/launch/crowded_start.c")], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def fresh(self):
        """Readies one case: a folder of its own."""
        self.work = tempfile.mkdtemp(dir=self.folder.name)
        self.starts = os.path.join(self.work, "starts")  # a line for each time the program ran

    def path(self, name: str) -> str:
        return os.path.join(self.work, name)

    def counts_its_runs(self, then: str) -> list[str]:
        """cmd.exe that notes that it ran, and then does what `then` says."""
        return ["cmd", "/c", f"echo ran>>Z:{self.starts} & {then}"]

    def runs(self) -> int:
        return len(pathlib.Path(self.starts).read_text().splitlines()) if os.path.exists(self.starts) else 0

    def launch(self, place: str, program: list[str], crowded: int = 0, **options) -> subprocess.Popen:
        """Starts scripts/wine in a place. Its streams go to files, so that nothing here waits for a pipe's end."""
        environment = dict(os.environ, LD_PRELOAD=self.preload, RIG_CROWDED_STARTS=self.path("crowded"),
                           **options.pop("environment", {}))
        pathlib.Path(self.path("crowded")).write_text(f"{crowded}\n")
        self.out = open(self.path("out"), "wb")
        self.err = open(self.path("err"), "wb")
        self.addCleanup(self.out.close)
        self.addCleanup(self.err.close)
        launcher = subprocess.Popen(PLACES[place][0] + [WINE, *program], env=environment, stdout=self.out,
                                    stderr=self.err, **options)
        self.addCleanup(launcher.kill)  # after a failure, whatever is still running
        return launcher

    def finish(self, launcher: subprocess.Popen) -> tuple[int, str]:
        status = launcher.wait(WAIT_SECONDS)
        return status, pathlib.Path(self.path("err")).read_text()

    def crowded_left(self) -> int:
        return int(pathlib.Path(self.path("crowded")).read_text())

    def test_a_program_that_ran_is_started_once_whatever_its_status(self):
        for place in PLACES:
            for status in (0, 1, 7):
                with self.subTest(place=place, status=status):
                    self.fresh()
                    got, errors = self.finish(self.launch(place, self.counts_its_runs(f"exit {status}")))
                    self.assertEqual((got, self.runs(), errors), (status, 1, ""))
            with self.subTest(place=place, writes="Wine's words and more"):
                self.fresh()
                got, errors = self.finish(self.launch(place, self.counts_its_runs("echo more>&2& exit 1"),
                                                      environment={"RIG_WINES_WORDS": "1"}))
                self.assertEqual((got, self.runs(), errors.splitlines()), (1, 1, [WINES_WORDS, "more"]))

    def test_only_a_start_that_wine_gave_up_on_is_made_again_five_starts_at_most(self):
        # How many starts Wine gives up on, and then: the status, the runs, the crowded starts left, and the lines.
        def lines(layout, crowded):
            again = [WINES_WORDS, STARTED_AGAIN.format(layout)] * min(crowded, 4)
            return again + [WINES_WORDS, GAVE_UP.format(layout)] if crowded >= 5 else again

        cases = [(1, 7, 1, 0), (4, 7, 1, 0), (5, 1, 0, 0), (9, 1, 0, 4)]
        for place, (_, layout) in PLACES.items():
            for crowded, status, runs, left in cases:
                with self.subTest(place=place, crowded=crowded):
                    self.fresh()
                    got, errors = self.finish(self.launch(place, self.counts_its_runs("exit 7"), crowded=crowded))
                    self.assertEqual((got, self.runs(), self.crowded_left()), (status, runs, left))
                    self.assertEqual(errors.splitlines(), lines(layout, crowded))

    def test_it_ends_with_the_program_while_a_process_left_behind_holds_its_streams(self):
        for place in PLACES:
            with self.subTest(place=place):
                self.fresh()
                holder = pathlib.Path(self.path("holder"))
                self.addCleanup(lambda held=holder: held.exists() and os.kill(int(held.read_text()), 9))
                launcher = self.launch(place, self.counts_its_runs("exit 3"),
                                       environment={"RIG_LEFT_BEHIND_PID": str(holder)})
                status, _ = self.finish(launcher)
                os.kill(int(holder.read_text()), 0)  # still there, and holding the launcher's streams
                self.assertEqual((status, self.runs()), (3, 1))

    def test_standard_error_comes_as_it_is_written_and_the_layout_is_kept_where_it_may_be(self):
        for place in PLACES:
            with self.subTest(place=place):
                self.fresh()
                launcher = self.launch(place, ["cmd", "/c", "echo early 1>&2 & set /p line= & exit 5"],
                                       stdin=subprocess.PIPE)
                deadline = time.monotonic() + WAIT_SECONDS
                while "early" not in pathlib.Path(self.path("err")).read_text():
                    self.assertLess(time.monotonic(), deadline, "standard error was held back")
                    time.sleep(0.05)
                # The program waits for a line on standard input now, in the launcher's only child.
                children = pathlib.Path(f"/proc/{launcher.pid}/task/{launcher.pid}/children").read_text().split()
                self.assertEqual(len(children), 1)
                persona = int(pathlib.Path(f"/proc/{children[0]}/personality").read_text(), 16)
                launcher.stdin.write(b"go\n")
                launcher.stdin.close()
                self.assertEqual(self.finish(launcher)[0], 5)
                self.assertEqual(bool(persona & ADDR_NO_RANDOMIZE), PLACES[place][1] == ALIKE)


if __name__ == "__main__":
    unittest.main()
