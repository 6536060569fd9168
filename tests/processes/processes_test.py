"""How the tests of the scripts look at other processes: one that ends while it is looked at is gone, never an error,
and one that still runs is always seen.
usage: python3 -m unittest processes_test    (from this folder)
"""
import collections
import os
import signal
import subprocess
import sys
import time
import unittest

import processes

WAIT_SECONDS = 60  # far longer than the looks below take to meet what they wait for, on a busy machine
ENDED_MEANWHILE = 100  # how many children must end as they are looked at, so that the race is surely met

# A parent whose children each start one of their own and end at once, about a thousand a second.
CHURNS = ["bash", "-c", "while :; do ( : & ); done"]

# A process that runs its own command line again and again, by exec, and so keeps its id, its environment and its
# descriptors, for as long as its parent is the test, whose id it is given. A process in the midst of exec is hidden
# from the rig's sweep, which would miss it should the test end without its cleanup.
EXECS = '[ "$PPID" = "$1" ] && exec sh -c "$0" "$0" "$1"'

# A process that holds a pipe open for good, and opens and closes another file as fast as it can meanwhile.
OPENS_AND_CLOSES = "import os\nprint(flush=True)\nwhile True: os.close(os.open(os.devnull, os.O_RDONLY))\n"


class Processes(unittest.TestCase):
    def start(self, command: list[str], **options) -> subprocess.Popen:
        """Starts a command in a group of its own, which is ended, and the command reaped, when the case ends."""
        process = subprocess.Popen(command, start_new_session=True, **options)
        self.addCleanup(process.wait)
        self.addCleanup(lambda: os.killpg(process.pid, signal.SIGKILL))
        return process

    def test_a_process_that_ends_as_it_is_looked_at_is_gone_and_never_an_error(self):
        parent = self.start(CHURNS)
        ended, deadline = 0, time.monotonic() + WAIT_SECONDS
        while ended < ENDED_MEANWHILE:
            self.assertLess(time.monotonic(), deadline, f"only {ended} children ended as they were looked at")
            for child in processes.children(parent.pid):
                looks = (processes.children(child), processes.command_line(child), processes.environment(child),
                         processes.descriptors(child), processes.group_of(child), processes.state(child),
                         processes.signal_mask(child, "SigBlk"))
                processes.send(child, 0)
                if looks[1] is None:
                    ended += 1
                    self.assertEqual(looks[2:4], (b"", {}), "a child that has ended was seen to hold something")
        self.assertEqual(processes.command_line(parent.pid), [b"bash", b"-c", CHURNS[2].encode()])

    def test_a_zombie_is_gone_but_for_its_place_among_its_parents_children(self):
        # Still running, ended and not yet reaped, and reaped: what each look finds.
        reader, writer = os.pipe()
        self.addCleanup(os.close, reader)
        child = subprocess.Popen(["sleep", "infinity"], stdout=writer, start_new_session=True)
        os.close(writer)
        self.addCleanup(child.wait)
        self.addCleanup(processes.send, child.pid, signal.SIGKILL)
        pipe = os.readlink(f"/proc/self/fd/{reader}")
        sleeping = [b"sleep", b"infinity"]

        def looks() -> tuple:
            return (child.pid in processes.children(os.getpid()), processes.command_line(child.pid),
                    b"PATH=" in processes.environment(child.pid), pipe in processes.descriptors(child.pid).values(),
                    processes.holders(pipe) - {os.getpid()}, processes.in_group(child.pid), processes.state(child.pid))

        self.assertEqual(looks(), (True, sleeping, True, True, {child.pid}, {child.pid: sleeping}, "S"))
        os.kill(child.pid, signal.SIGKILL)
        self.assertEqual(os.waitid(os.P_PID, child.pid, os.WEXITED | os.WNOWAIT).si_pid, child.pid)
        self.assertEqual(looks(), (True, None, False, False, set(), {}, "Z"))
        child.wait()
        self.assertEqual(looks(), (False, None, False, False, set(), {}, None))
        processes.send(child.pid, signal.SIGKILL)  # once reaped, no error either

    def test_a_process_in_the_midst_of_exec_is_seen_at_every_look_as_it_runs(self):
        reader, writer = os.pipe()
        self.addCleanup(os.close, reader)
        runs = ["sh", "-c", EXECS, EXECS, str(os.getpid())]
        again = self.start(runs, stdout=writer, env=dict(os.environ, RIG_MARK="again"))
        os.close(writer)
        pipe, words = os.readlink(f"/proc/self/fd/{reader}"), [word.encode() for word in runs]
        missed = collections.Counter()
        for look in range(2000):
            missed["the command line"] += processes.command_line(again.pid) != words
            missed["the environment"] += b"RIG_MARK=again\0" not in processes.environment(again.pid)
            missed["the pipe"] += pipe not in processes.descriptors(again.pid).values()
            missed["the group"] += look % 10 == 0 and again.pid not in processes.in_group(again.pid)
        self.assertEqual(+missed, {}, "of 2,000 looks, these missed what the process runs or holds")

    def test_a_holder_is_seen_at_every_look_while_it_opens_and_closes_other_files(self):
        reader, writer = os.pipe()
        self.addCleanup(os.close, reader)
        holder = self.start([sys.executable, "-c", OPENS_AND_CLOSES], stdout=writer)
        os.close(writer)
        self.assertEqual(os.read(reader, 1), b"\n")  # it runs its loop now
        pipe = os.readlink(f"/proc/self/fd/{reader}")
        missed = sum(holder.pid not in processes.holders(pipe, among=[holder.pid]) for _ in range(2000))
        self.assertEqual(missed, 0, "of 2,000 looks, these missed the holder")
        self.assertEqual(processes.holders(pipe) - {os.getpid()}, {holder.pid})


if __name__ == "__main__":
    unittest.main()
