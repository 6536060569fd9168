"""How scripts/wine starts a Windows program: on a plain machine, and in a container whose seccomp profile refuses to
turn off address-space randomisation. It runs Wine's own cmd.exe in the rig's prefix, and crowded_start.c plays a
start that Wine gives up on, a service left holding the program's streams, and a program that a signal ends.
usage: python3 -m unittest launch_test    (in scripts/with-rig, from this folder)
"""
import contextlib
import fcntl
import itertools
import os
import pathlib
import resource
import select
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests/processes"))
import processes  # noqa: E402
WINE = str(ROOT / "scripts/wine")
IN_CONTAINER = str(ROOT / "scripts/in-container")
ADDR_NO_RANDOMIZE = 0x0040000
WINES_WORDS = "err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018"
STARTED_AGAIN = "scripts/wine: Wine gave up before cmd ran, with the address space {}; starting it again"
GAVE_UP = "scripts/wine: Wine gave up before cmd ran, with the address space {}; giving up after 5 starts"
WAIT_SECONDS = 60  # far longer than cmd.exe takes to start on a busy machine
FAILED = 125  # the launcher's own failure
# A program that writes a word to standard error and then waits for good, on an input that the test never ends.
WAITS = ["cmd", "/c", "echo early 1>&2 & set /p line="]
PASSED_ON = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)  # to the program, while it runs

ALIKE, AT_RANDOM = "laid out alike", "laid out at random, as randomisation may not be turned off here"
# Where these tests run in a container themselves, the plain place is one too.
ALIKE_HERE = subprocess.run(["setarch", "-R", "true"], stderr=subprocess.DEVNULL).returncode == 0

# How a shell in the foreground leaves the signals that the launcher passes on, whatever this test's own caller left:
# a shell in the background, say, ignores SIGINT and SIGQUIT.
AT_THEIR_DEFAULTS = ["env", "--default-signal=HUP,INT,QUIT,TERM"]

# Each case runs in both places.
PLACES = {"plain": ([], ALIKE if ALIKE_HERE else AT_RANDOM), "container": ([IN_CONTAINER], AT_RANDOM)}


class Launch(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="launch.")
        cls.preload = os.path.join(cls.folder.name, "crowded_start.so")
        subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-Wall", "-Werror", "-o", cls.preload,
                        str(ROOT / "tests/launch/crowded_start.c")], check=True)
        # A program ended by SIGQUIT, and the launcher after it, would leave core files here.
        resource.setrlimit(resource.RLIMIT_CORE, (0, resource.getrlimit(resource.RLIMIT_CORE)[1]))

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
        self.crowded = crowded
        self.out = open(self.path("out"), "wb")
        self.err = open(self.path("err"), "wb")
        self.addCleanup(self.out.close)
        self.addCleanup(self.err.close)
        options.setdefault("stderr", self.err)
        caller = options.pop("caller", [])  # what runs the launcher, as a caller would leave its streams and signals
        launcher = subprocess.Popen(PLACES[place][0] + AT_THEIR_DEFAULTS + caller + [WINE, *program], env=environment,
                                    stdout=self.out, **options)
        self.addCleanup(launcher.kill)  # after a failure, whatever is still running
        if launcher.stdin:
            self.addCleanup(launcher.stdin.close)
        return launcher

    def finish(self, launcher: subprocess.Popen) -> tuple[int, str]:
        """Waits for the launcher, and returns its status and what it wrote, less the starts that Wine gave up on by
        chance. Where the layout is random, Wine does so about once in 5,000 starts, and the launcher rightly starts the
        program again. The starts that the fixture crowds come first: each start given up on after them drops Wine's
        words and the launcher's note that follows them."""
        status = launcher.wait(WAIT_SECONDS)
        crowded = self.crowded - self.crowded_left()
        kept, notes = [], 0
        for line in pathlib.Path(self.path("err")).read_text().splitlines(keepends=True):
            note = line.startswith("scripts/wine: Wine gave up before")
            again = line.endswith("; starting it again\n") and kept[-1:] == [WINES_WORDS + "\n"]
            if note and again and notes >= crowded:
                kept.pop()
                continue
            notes += note
            kept.append(line)
        return status, "".join(kept)

    def wait_until(self, condition, failure: str) -> None:
        deadline = time.monotonic() + WAIT_SECONDS
        while not condition():
            self.assertLess(time.monotonic(), deadline, failure)
            time.sleep(0.05)

    def program_of(self, launcher: subprocess.Popen) -> int:
        """Waits for WAITS to write its word, and returns the id of its process, the launcher's only child."""
        self.wait_until(lambda: "early" in pathlib.Path(self.path("err")).read_text(), "standard error was held back")
        children = processes.children(launcher.pid)
        self.assertEqual(len(children), 1)
        return children[0]

    def wait_for_a_line(self, place: str, number: int, caller: list[str]) -> subprocess.Popen:
        """Starts a program that waits for a line and then exits with 4, as a caller leaves a signal, and waits until
        it runs."""
        self.fresh()
        launcher = self.launch(place, ["cmd", "/c", "echo early 1>&2 & set /p line= & exit 4"], stdin=subprocess.PIPE,
                               start_new_session=True, caller=caller,
                               environment={"RIG_DEFAULT_ACTIONS": str(int(number)),
                                            "RIG_STARTING_MASK": self.path("mask")})
        self.program_of(launcher)
        return launcher

    def go_on(self, launcher: subprocess.Popen) -> tuple[int, list[str]]:
        launcher.stdin.write(b"go\n")
        launcher.stdin.close()
        status, errors = self.finish(launcher)
        return status, errors.split()

    def assert_nobody_holds_its_input(self, launcher: subprocess.Popen) -> None:
        """Waits until the program has ended, which it has once nothing holds its input. The launcher's child starts
        cmd.exe in a process of its own, which Wine ends soon after that child."""
        watch = select.poll()
        watch.register(launcher.stdin, select.POLLERR)
        self.assertEqual(watch.poll(WAIT_SECONDS * 1000), [(launcher.stdin.fileno(), select.POLLERR)],
                         "the program outlived the launcher")

    def numbered_lines(self, count: int) -> pathlib.Path:
        """Writes a file of numbered lines of 60 bytes, which cmd.exe types as they stand."""
        written = pathlib.Path(self.path("written"))
        pattern = b"abcdefghij" * 6
        written.write_bytes(b"".join(b"%07d %s\n" % (number, pattern[number % 10:][:51]) for number in range(count)))
        return written

    def assert_arrived_whole(self, errors: str, written: pathlib.Path) -> None:
        expected = written.read_text()
        first = next((at for at, (got, wanted) in enumerate(zip(errors, expected)) if got != wanted),
                     min(len(errors), len(expected)))
        self.assertTrue(errors == expected, f"standard error differs from character {first} on, of {len(expected)}, "
                                            f"and holds {len(errors)}")

    def loader_starts(self) -> int:
        """How many starts of the program have begun, those that Wine gave up on included."""
        begun = pathlib.Path(self.path("begun"))
        return len(begun.read_text().splitlines()) if begun.exists() else 0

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
                words = pathlib.Path(self.path("words"))
                words.write_text(WINES_WORDS + "\n")  # which cmd.exe types as they stand, with no carriage return
                program = self.counts_its_runs(f"type Z:{words} 1>&2& echo more>&2& exit 1")
                got, errors = self.finish(self.launch(place, program))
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
                self.addCleanup(lambda held=holder: held.exists() and processes.send(int(held.read_text()), 9))
                launcher = self.launch(place, self.counts_its_runs("exit 3"),
                                       environment={"RIG_LEFT_BEHIND_PID": str(holder)})
                status, _ = self.finish(launcher)
                self.assertIsNotNone(processes.command_line(int(holder.read_text())),
                                     "what holds the launcher's streams has ended")
                self.assertEqual((status, self.runs()), (3, 1))

    def test_standard_error_comes_as_it_is_written_and_the_layout_is_kept_where_it_may_be(self):
        for place in PLACES:
            with self.subTest(place=place):
                self.fresh()
                launcher = self.launch(place, ["cmd", "/c", "echo early 1>&2 & set /p line= & exit 5"],
                                       stdin=subprocess.PIPE)
                # The program waits for a line on standard input now.
                persona = int(pathlib.Path(f"/proc/{self.program_of(launcher)}/personality").read_text(), 16)
                launcher.stdin.write(b"go\n")
                launcher.stdin.close()
                self.assertEqual(self.finish(launcher)[0], 5)
                self.assertEqual(bool(persona & ADDR_NO_RANDOMIZE), PLACES[place][1] == ALIKE)

    def test_a_signal_sent_to_the_launcher_alone_reaches_the_program_and_ends_both(self):
        # Wine takes SIGINT and SIGQUIT itself, and ends no program by them; here each keeps its default action. A
        # program that was stopped and continued, as Ctrl-Z and fg do, is still running, and still gets the signal.
        cases = [(number, False) for number in PASSED_ON]
        for place in PLACES:
            for number, stopped in cases + [(signal.SIGTERM, True)]:
                with self.subTest(place=place, signal=number.name, stopped=stopped):
                    self.fresh()
                    launcher = self.launch(place, WAITS, stdin=subprocess.PIPE,
                                           environment={"RIG_DEFAULT_ACTIONS": str(int(number))})
                    program = self.program_of(launcher)
                    if stopped:
                        os.kill(program, signal.SIGSTOP)
                        self.wait_until(lambda: processes.state(program) == "T", "the program did not stop")
                        os.kill(program, signal.SIGCONT)
                        self.wait_until(lambda: processes.state(program) != "T", "the program did not go on")
                    launcher.send_signal(number)
                    status, errors = self.finish(launcher)
                    self.assertEqual((status, errors.split()), (-number, ["early"]))
                    self.assert_nobody_holds_its_input(launcher)

    def test_a_signal_that_the_caller_ignores_or_holds_back_stays_so_and_is_not_passed_on(self):
        # Wine's own handler is left out, so that the program would end by a signal that reached it at its default.
        for place in PLACES:
            for number in PASSED_ON:
                with self.subTest(place=place, signal=number.name, left="ignored"):
                    # As nohup leaves SIGHUP, for the launcher and for everything that it starts. The signal goes to
                    # the whole group, as a hang-up sends it.
                    launcher = self.wait_for_a_line(place, number, caller=["env", f"--ignore-signal={int(number)}"])
                    os.killpg(launcher.pid, number)
                    self.assertEqual(self.go_on(launcher), (4, ["early"]))
                with self.subTest(place=place, signal=number.name, left="held back"):
                    # Wine itself lets some of them through once it runs, so the signal goes to the launcher alone,
                    # and the program is seen to have started with it held.
                    launcher = self.wait_for_a_line(place, number, caller=["env", f"--block-signal={int(number)}"])
                    launcher.send_signal(number)
                    pending = processes.signal_mask(launcher.pid, "ShdPnd")
                    self.assertTrue(pending & 1 << (number - 1), "the signal was taken")
                    self.assertEqual(self.go_on(launcher), (4, ["early"]))
                    mask = int(pathlib.Path(self.path("mask")).read_text(), 16)
                    self.assertTrue(mask & 1 << (number - 1), f"the program started holding {mask:x}")

    def test_a_program_ended_by_a_signal_ends_the_launcher_by_it_with_nothing_of_its_own(self):
        # SIGKILL is how the kernel's out-of-memory killer and wineserver end a program; SIGALRM is not passed on.
        for place in PLACES:
            for number in (signal.SIGKILL, signal.SIGTERM, signal.SIGALRM):
                with self.subTest(place=place, signal=number.name):
                    self.fresh()
                    launcher = self.launch(place, WAITS, stdin=subprocess.PIPE)
                    os.kill(self.program_of(launcher), number)
                    status, errors = self.finish(launcher)
                    self.assertEqual((status, errors.split()), (-number, ["early"]))

    def test_a_signal_once_the_program_has_ended_ends_the_launcher_at_once_while_nobody_reads_its_errors(self):
        # Whether the program ran, or Wine gave up on its start and a further start would follow, and how many runs.
        # Each signal takes its default action: a handler of the launcher's own, such as Python's of SIGINT, would wait
        # to say something on the full pipe.
        for place in PLACES:
            for (crowded, runs), number in itertools.product(((0, 1), (1, 0)), PASSED_ON):
                with self.subTest(place=place, wine_gave_up=bool(crowded), signal=number.name):
                    self.fresh()
                    # The launcher's standard error is a full pipe that nobody reads. Once the program's start has
                    # been reaped, the launcher waits there to copy what the program or Wine wrote, and no program
                    # runs.
                    reader, writer = os.pipe()
                    self.addCleanup(os.close, reader)
                    os.set_blocking(writer, False)
                    with contextlib.suppress(BlockingIOError):
                        while True:
                            os.write(writer, bytes(65536))
                    os.set_blocking(writer, True)
                    launcher = self.launch(place, self.counts_its_runs("echo late 1>&2 & exit 7"), crowded=crowded,
                                           stderr=writer, environment={"RIG_LOADER_STARTS": self.path("begun")})
                    os.close(writer)
                    self.wait_until(lambda: self.loader_starts() == 1 and not self.crowded_left()
                                    and not processes.children(launcher.pid), "the start did not end")
                    # Where the layout is random, Wine may also have given up on a start that was not crowded, and the
                    # launcher then waits to copy its words, as after a crowded start.
                    ran = self.runs()
                    self.assertIn(ran, {runs, 0})
                    launcher.send_signal(number)
                    with contextlib.suppress(subprocess.TimeoutExpired):
                        launcher.wait(1)
                    self.assertIsNotNone(launcher.returncode, "the launcher held the signal")
                    self.assertEqual((launcher.returncode, self.runs(), self.loader_starts()), (-number, ran, 1))

    def test_a_launcher_that_cannot_copy_standard_error_ends_its_program_and_exits(self):
        for place in PLACES:
            with self.subTest(place=place):
                self.fresh()
                reader, writer = os.pipe()
                os.close(reader)  # whoever read the launcher's standard error is gone
                launcher = self.launch(place, WAITS, stdin=subprocess.PIPE, stderr=writer)
                os.close(writer)
                self.assertEqual(launcher.wait(WAIT_SECONDS), FAILED)
                self.assert_nobody_holds_its_input(launcher)

    def test_it_ends_with_the_programs_status_whatever_the_caller_closed_or_ignored(self):
        # What the caller leaves, and which of the program's two words reach the launcher's streams.
        cases = {
            "standard input closed": (["sh", "-c", 'exec "$@" 0<&-', "sh"], "out", "err"),
            "standard output closed": (["sh", "-c", 'exec "$@" 1>&-', "sh"], "", "err"),
            "standard error closed": (["sh", "-c", 'exec "$@" 2>&-', "sh"], "out", ""),
            "SIGCHLD ignored": (["env", "--ignore-signal=CHLD"], "out", "err"),
        }
        for place in PLACES:
            for left, (caller, out, err) in cases.items():
                with self.subTest(place=place, left=left):
                    self.fresh()
                    launcher = self.launch(place, ["cmd", "/c", "echo out& echo err 1>&2& exit 4"], caller=caller)
                    status, errors = self.finish(launcher)
                    output = pathlib.Path(self.path("out")).read_text()
                    self.assertEqual((status, output.split(), errors.split()), (4, out.split(), err.split()))

    def test_the_program_inherits_no_descriptor_of_the_callers_beyond_its_standard_streams(self):
        # Wine's processes would hold it for as long as they run, after the program and the launcher have ended. The
        # caller holds one pipe twice: as 3, the lowest number beyond the standard streams, and as a higher one.
        for place in PLACES:
            with self.subTest(place=place):
                self.fresh()
                reader, writer = os.pipe()
                self.addCleanup(os.close, reader)
                higher = fcntl.fcntl(writer, fcntl.F_DUPFD, 10)
                os.close(writer)
                launcher = self.launch(place, WAITS, stdin=subprocess.PIPE, pass_fds=(higher,),
                                       caller=["bash", "-c", f'exec "$@" 3>&{higher}', "bash"])
                os.close(higher)
                self.program_of(launcher)
                self.assertEqual(numbers_of(launcher.pid, reader), {3, higher})
                self.assertEqual(processes.holders(name_of(reader)) - {os.getpid()}, {launcher.pid})

    def test_standard_error_arrives_whole_and_in_order_and_is_not_kept_on_disk(self):
        # Far more than a pipe holds or a copy takes at once: 24 MB of numbered lines, which cmd.exe types as they
        # stand. Once it has typed them, the program waits, and then the launcher holds nothing that it still has to
        # copy; while it types, a little.
        for place in PLACES:
            with self.subTest(place=place):
                self.fresh()
                written = self.numbered_lines(400_000)
                program = ["cmd", "/c", f"type Z:{written} 1>&2 & echo typed & set /p line= & exit 6"]
                launcher = self.launch(place, program, stdin=subprocess.PIPE)
                held = []  # a sample of the launcher's disk at each look

                def typed() -> bool:
                    held.append(held_on_disk(launcher.pid))
                    return "typed" in pathlib.Path(self.path("out")).read_text()

                self.wait_until(typed, "the program did not type it all")
                held.append(held_on_disk(launcher.pid))
                launcher.stdin.write(b"go\n")
                launcher.stdin.close()
                status, errors = self.finish(launcher)
                self.assertLessEqual(max(held), 4 * 1024 * 1024, "the launcher kept standard error on disk")
                self.assertEqual(status, 6)
                self.assert_arrived_whole(errors, written)

    def test_a_caller_that_reads_slowly_holds_the_program_back_and_still_gets_every_byte(self):
        # 2 MB of standard error, read at about 1 MB a second, far slower than cmd.exe types: the program waits on the
        # pipe, and what is still in it when the program ends arrives too. Once it has typed it all, the launcher holds
        # no more than its pipe, the chunk that it copies and the caller's pipe.
        for place in PLACES:
            with self.subTest(place=place):
                self.fresh()
                written = self.numbered_lines(35_000)
                reader, writer = os.pipe()
                self.addCleanup(os.close, reader)
                launcher = self.launch(place, ["cmd", "/c", f"type Z:{written} 1>&2 & echo typed & exit 6"],
                                       stderr=writer)
                os.close(writer)
                read, read_when_typed = bytearray(), None
                while chunk := os.read(reader, 16384):
                    read += chunk
                    if read_when_typed is None and "typed" in pathlib.Path(self.path("out")).read_text():
                        read_when_typed = len(read)
                    time.sleep(0.016)
                pathlib.Path(self.path("err")).write_bytes(read)
                status, errors = self.finish(launcher)
                self.assertEqual(status, 6)
                self.assertIsNotNone(read_when_typed, "the program did not say that it had typed it all")
                self.assertGreaterEqual(read_when_typed, len(errors) - 256 * 1024, "the program went on unread")
                self.assert_arrived_whole(errors, written)

    def test_a_launcher_that_cannot_start_the_program_says_why_and_exits(self):
        # The launcher adds to WINEDEBUG, which then no longer fits in a program's environment.
        longest = 128 * 1024 - len("WINEDEBUG=\0")
        for place in PLACES:
            with self.subTest(place=place):
                self.fresh()
                launcher = self.launch(place, self.counts_its_runs("exit 0"),
                                       environment={"WINEDEBUG": "-" * (longest - 5)})
                status, errors = self.finish(launcher)
                self.assertEqual((status, self.runs()), (FAILED, 0))
                self.assertEqual(errors, "scripts/wine: could not see cmd through: [Errno 7] Argument list too long: "
                                         "'/usr/lib/wine/wine64'\n")


def name_of(fd: int) -> str:
    """What a descriptor of ours names, as readlink shows it."""
    return os.readlink(f"/proc/self/fd/{fd}")


def numbers_of(pid: int, fd: int) -> set[int]:
    """The numbers under which a process holds the file that a descriptor of ours opened."""
    return {number for number, name in processes.descriptors(pid).items() if name == name_of(fd)}


def held_on_disk(pid: int) -> int:
    """How many bytes of disk the regular files that a process opened itself take, deleted ones included. Its standard
    streams, which the caller gave it, are left out."""
    taken = 0
    for number in processes.descriptors(pid):
        with contextlib.suppress(OSError):  # one that it closed since they were listed
            held = os.stat(f"/proc/{pid}/fd/{number}")
            if number > 2 and stat.S_ISREG(held.st_mode):
                taken += held.st_blocks * 512
    return taken


if __name__ == "__main__":
    unittest.main()
