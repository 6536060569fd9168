"""How scripts/build shares the checkout with builds and runs that start beside it: one build at a time, a build that
waits says so, and a run of the tests that reads build/dist meanwhile finds its files as they were.
usage: python3 -m unittest build_test    (in a built checkout, from this folder)
"""
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests/processes"))
import processes  # noqa: E402
LOCK = ROOT / "build/.lock"
WAIT_SECONDS = 60  # far longer than a build that has nothing to do takes on a busy machine
WAITING = "Waiting for the build that another run has begun here ..."

# Stands in for dpkg-query in the setup of one build, which holds the checkout then: it leaves a process running, as
# a package's installation may, and holds the build there until the test lets it go on.
HOLDS = """#!/bin/sh
[ -e "$RIG_HELD" ] || { sleep 600 </dev/null >/dev/null 2>&1 & echo $! >"$RIG_HELD"; }
while [ ! -e "$RIG_GO_ON" ]; do sleep 0.01; done
exec /usr/bin/dpkg-query "$@"
"""


def end_group(pgid: int) -> None:
    for pid in processes.in_group(pgid):
        processes.send(pid, signal.SIGKILL)


class Build(unittest.TestCase):
    def build(self, *targets: str, **environment: str) -> tuple[subprocess.Popen, pathlib.Path]:
        """Starts scripts/build in a session of its own, with SIGINT at its default as a terminal leaves it. What it
        writes goes to a file."""
        output = pathlib.Path(tempfile.mkstemp(prefix="build.")[1])
        self.addCleanup(output.unlink)
        with output.open("wb") as stream:
            build = subprocess.Popen(["env", "--default-signal=INT", ROOT / "scripts/build", *targets], cwd=ROOT,
                                     env=dict(os.environ, **environment), start_new_session=True,
                                     stdout=stream, stderr=subprocess.STDOUT)
        self.addCleanup(end_group, build.pid)
        return build, output

    def wait_until(self, condition, failure: str) -> None:
        deadline = time.monotonic() + WAIT_SECONDS
        while not condition():
            self.assertLess(time.monotonic(), deadline, failure)
            time.sleep(0.01)

    def test_builds_at_once_wait_for_the_one_under_way_and_say_so(self):
        folder = pathlib.Path(tempfile.mkdtemp(prefix="build."))
        self.addCleanup(shutil.rmtree, folder)
        (folder / "dpkg-query").write_text(HOLDS)
        (folder / "dpkg-query").chmod(0o755)
        held, go_on = folder / "held", folder / "go-on"

        first, first_said = self.build("keeper", PATH=f"{folder}:{os.environ['PATH']}", RIG_HELD=str(held),
                                       RIG_GO_ON=str(go_on))
        self.wait_until(lambda: held.exists() and held.read_text(), "the first build did not reach its setup")
        left_running = int(held.read_text())
        # Three more, which wait, and a Ctrl-C ends one of them as it waits.
        others = [self.build("keeper") for _ in range(3)]
        for _, said in others:
            self.wait_until(lambda: WAITING in said.read_text(), "a build did not say that it waits")
        self.assertEqual(processes.holders(str(LOCK), among=processes.in_group(first.pid)), {first.pid},
                         "what the build runs holds its lock")
        interrupted, _ = others.pop()
        os.killpg(interrupted.pid, signal.SIGINT)
        self.assertEqual(interrupted.wait(WAIT_SECONDS), -signal.SIGINT)
        self.assertEqual(processes.in_group(interrupted.pid), {}, "the interrupted build left processes")

        # Once the first has ended, the others go on, though what it left still runs.
        go_on.touch()
        self.assertEqual(first.wait(WAIT_SECONDS), 0, first_said.read_text())
        self.assertIsNotNone(processes.command_line(left_running), "what the first build left has ended")
        for build, said in others:
            self.assertEqual(build.wait(WAIT_SECONDS), 0, said.read_text())
            lines = said.read_text().splitlines()
            self.assertRegex(lines[0], "^" + re.escape(WAITING) + r"\.* done in \d+ s$")
            self.assertRegex(lines[1], r"^Building the DLL and its files, and the helper .* done in \d+ s$")

    def test_a_build_leaves_each_file_of_build_dist_that_is_as_it_stands_untouched(self):
        # A run of the tests may be reading them.
        def looks() -> dict[str, tuple[int, int]]:
            stats = {each.name: each.stat() for each in (ROOT / "build/dist").iterdir()}
            return {name: (stat.st_ino, stat.st_mtime_ns) for name, stat in stats.items()}

        before = looks()
        build, said = self.build()
        self.assertEqual(build.wait(WAIT_SECONDS), 0, said.read_text())
        self.assertEqual(looks(), before)


if __name__ == "__main__":
    unittest.main()
