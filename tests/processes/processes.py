"""What the tests of the scripts see of other processes, through /proc. A process may end at any moment of a look at it,
and then it is gone: each look here takes one that has ended, or that ends while it is looked at, as gone, never as an
error and never as one that still runs. A process has ended once it has given up its memory on its way out, as the
kernel ends it: its command line and its environment then read empty, and here it holds no descriptor, though the
kernel closes them only a moment later. A zombie, which has ended and not yet been reaped, is gone too, but for its
place among its parent's children.
usage: import processes    (with this folder on the module path)
"""
import contextlib
import os
import pathlib


def every() -> list[int]:
    """The id of each process, some of which may have ended by the time that they are looked at."""
    return [int(each) for each in os.listdir("/proc") if each.isdigit()]


def _read(pid: int, name: str) -> bytes:
    """A file of a process's folder in /proc, or nothing once the process has been reaped: whether the folder has gone
    before the file is opened, or while it is read."""
    with contextlib.suppress(OSError):
        return pathlib.Path(f"/proc/{pid}/{name}").read_bytes()
    return b""


def command_line(pid: int) -> list[bytes] | None:
    """The words that a process runs, or None once it has ended: a zombie's command line reads empty."""
    words = _read(pid, "cmdline")
    return words.removesuffix(b"\0").split(b"\0") if words else None


def environment(pid: int) -> bytes:
    """The environment that a process started with, each entry ended by a NUL, or nothing once it has ended."""
    return _read(pid, "environ")


def children(pid: int) -> list[int]:
    """The children of a process that it has not reaped, zombies among them, or none once it has been reaped. Those of
    its main thread are listed, as each program that the tests watch starts the others from there."""
    return [int(each) for each in _read(pid, f"task/{pid}/children").split()]


def _stat(pid: int) -> list[bytes] | None:
    """The fields of a process's stat that follow its name, which may hold spaces and brackets: its state, its parent,
    its group and so on. None once it has been reaped."""
    line = _read(pid, "stat")
    return line.rpartition(b")")[2].split() if line else None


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
    return found if command_line(pid) is not None else {}  # still running once they have been listed


def holders(name: str, among=None) -> set[int]:
    """Those of the processes, all of them or those given, that hold open what a descriptor's name names."""
    return {pid for pid in (every() if among is None else among) if name in descriptors(pid).values()}


def signal_mask(pid: int, kind: str) -> int:
    """A mask of signals that a process's status shows: ShdPnd for those pending, SigBlk, SigIgn and so on. None are
    shown once it has been reaped."""
    for line in _read(pid, "status").splitlines():
        if line.startswith(kind.encode() + b":"):
            return int(line.split()[1], 16)
    return 0


def send(pid: int, number: int) -> None:
    """Sends a signal to a process, unless it has been reaped."""
    with contextlib.suppress(ProcessLookupError):
        os.kill(pid, number)
