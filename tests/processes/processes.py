"""What the tests of the scripts see of other processes, through /proc. A process may end at any moment of a look at it,
and then it is gone: each look here takes one that has ended, or that ends while it is looked at, as gone, never as an
error and never as one that still runs. A process has ended from the moment that it begins to end, as ps sees it, and
here it then holds nothing, though the kernel closes its descriptors only a moment later. A zombie, which has ended and
not yet been reaped, is gone too, but for its place among its parent's children.
usage: import processes    (with this folder on the module path)
"""
import contextlib
import os
import pathlib
import time

# Where a few fields stand among those of a process's stat that follow its name, as proc(5) numbers them less three.
FLAGS, ARGUMENTS, ENVIRONMENT = 6, (45, 46), (47, 48)  # the flags; where the command line and the environment lie
PF_EXITING, PF_KTHREAD = 0x4, 0x200000  # flags of a process that has begun to end, and of one of the kernel's own
EXEC_SECONDS = 10  # far longer than exec takes, on a busy machine, to lay out a program's memory


def every() -> list[int]:
    """The id of each process, some of which may have ended by the time that they are looked at."""
    return [int(each) for each in os.listdir("/proc") if each.isdigit()]


def _read(pid: int, name: str) -> bytes | None:
    """A file of a process's folder in /proc, or None where it cannot be read: once the process has been reaped, whether
    before the file is opened or while it is read, or where the process is not ours to read."""
    with contextlib.suppress(OSError):
        return pathlib.Path(f"/proc/{pid}/{name}").read_bytes()
    return None


def _stat(pid: int) -> list[bytes] | None:
    """The fields of a process's stat that follow its name, which may hold spaces and brackets: its state, its parent,
    its group and so on. None once it has been reaped."""
    line = _read(pid, "stat")
    return line.rpartition(b")")[2].split() if line else None


def _ended(fields: list[bytes] | None) -> bool:
    return fields is None or fields[0] in (b"Z", b"X") or bool(int(fields[FLAGS]) & PF_EXITING)


def _memory(pid: int, name: str, where: tuple[int, int]) -> bytes | None:
    """What a process's memory shows in a file of /proc, its command line or its environment, or None once it has
    ended. One that is not ours to read, or one of the kernel's own, shows nothing."""
    deadline, before = time.monotonic() + EXEC_SECONDS, None
    while True:
        shown = _read(pid, name)
        fields = _stat(pid)  # after the read, so that a process that ended during it is known to have
        if _ended(fields):
            return None
        if shown != b"" or int(fields[FLAGS]) & PF_KTHREAD:
            return shown or b""
        # Empty, for good or for a moment: in the midst of exec, a process that runs shows nothing until the new
        # program's memory is laid out, and where these lie is filled in last. What lies empty at the same place at
        # two looks in a row is empty for good.
        lies = tuple(int(fields[at]) for at in where)
        if lies[0] != 0 and lies[0] == lies[1] and lies == before or time.monotonic() > deadline:
            return b""
        before = lies
        time.sleep(0.001)


def running(pid: int) -> bool:
    """Whether a process still runs: it has not begun to end."""
    return not _ended(_stat(pid))


def command_line(pid: int) -> list[bytes] | None:
    """The words that a process runs, or None once it has ended."""
    words = _memory(pid, "cmdline", ARGUMENTS)
    if words is None:
        return None
    return words.removesuffix(b"\0").split(b"\0") if words else []


def environment(pid: int) -> bytes:
    """The environment that a process started with, each entry ended by a NUL, or nothing once it has ended."""
    return _memory(pid, "environ", ENVIRONMENT) or b""


def children(pid: int) -> list[int]:
    """The children of a process that it has not reaped, zombies among them, or none once it has been reaped. Those of
    its main thread are listed, as each program that the tests watch starts the others from there."""
    return [int(each) for each in (_read(pid, f"task/{pid}/children") or b"").split()]


def state(pid: int) -> str | None:
    """A process's state: R, S, T when it is stopped, Z for a zombie and so on, or None once it has been reaped."""
    fields = _stat(pid)
    return fields[0].decode() if fields else None


def group_of(pid: int) -> int | None:
    """The process group of a process, or None once it has been reaped."""
    fields = _stat(pid)
    return int(fields[2]) if fields else None


def in_group(pgid: int) -> dict[int, list[bytes]]:
    """The processes of a group that still run, and the command line of each."""
    found = {}
    for pid in every():
        if group_of(pid) == pgid and (words := command_line(pid)) is not None:
            found[pid] = words
    return found


def descriptors(pid: int) -> dict[int, str]:
    """What each descriptor that a process holds open names, as readlink shows it. One that it closes meanwhile is left
    out, and a process that has ended holds none."""
    found = {}
    with contextlib.suppress(OSError):  # the process was reaped before its descriptors were listed
        for each in os.listdir(f"/proc/{pid}/fd"):
            with contextlib.suppress(OSError):  # closed since it was listed, or the process reaped since
                found[int(each)] = os.readlink(f"/proc/{pid}/fd/{each}")
    return found if running(pid) else {}  # still running once they have been listed


def holders(name: str, among=None) -> set[int]:
    """Those of the processes, all of them or those given, that hold open what a descriptor's name names."""
    return {pid for pid in (every() if among is None else among) if name in descriptors(pid).values()}


def signal_mask(pid: int, kind: str) -> int:
    """A mask of signals that a process's status shows: ShdPnd for those pending, SigBlk, SigIgn and so on. None are
    shown once it has been reaped."""
    for line in (_read(pid, "status") or b"").splitlines():
        if line.startswith(kind.encode() + b":"):
            return int(line.split()[1], 16)
    return 0


def send(pid: int, number: int) -> None:
    """Sends a signal to a process, unless it has been reaped."""
    with contextlib.suppress(ProcessLookupError):
        os.kill(pid, number)
