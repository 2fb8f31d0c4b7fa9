"""Runs a program under a seccomp filter that refuses to open netlink sockets, as a sandbox that
leaves out AF_NETLINK does: socket(AF_NETLINK, ...) fails with EPERM, every other call goes on.

    python3 no_netlink.py PROGRAM [ARGS...]

The filter holds for the program and everything it starts. Exits with status 3, before starting
anything, where the filter cannot be installed (another architecture, no seccomp).
"""
import ctypes
import os
import platform
import struct
import sys

PR_SET_NO_NEW_PRIVS = 38
PR_SET_SECCOMP = 22
SECCOMP_MODE_FILTER = 2
SECCOMP_RET_ALLOW = 0x7FFF0000
SECCOMP_RET_ERRNO = 0x00050000
EPERM = 1
AF_NETLINK = 16

# BPF instruction classes and modes.
BPF_LD_W_ABS = 0x00 | 0x00 | 0x20
BPF_JEQ_K = 0x05 | 0x10 | 0x00
BPF_RET_K = 0x06 | 0x00

# The audit architecture and the number of socket(2), per machine.
ARCHITECTURES = {
    "x86_64": (0xC000003E, 41),
    "aarch64": (0xC00000B7, 198),
}

# Offsets in struct seccomp_data: nr, arch, instruction_pointer, args[6] (the low half of the
# first argument on a little-endian machine).
NR, ARCH, ARG0_LOW = 0, 4, 16


def instruction(code, jump_true, jump_false, k):
    return struct.pack("HBBI", code, jump_true, jump_false, k)


def program(arch, socket_nr):
    return b"".join([
        instruction(BPF_LD_W_ABS, 0, 0, ARCH),
        instruction(BPF_JEQ_K, 0, 4, arch),  # another architecture's calls: allowed
        instruction(BPF_LD_W_ABS, 0, 0, NR),
        instruction(BPF_JEQ_K, 0, 2, socket_nr),
        instruction(BPF_LD_W_ABS, 0, 0, ARG0_LOW),
        instruction(BPF_JEQ_K, 1, 0, AF_NETLINK),
        instruction(BPF_RET_K, 0, 0, SECCOMP_RET_ALLOW),
        instruction(BPF_RET_K, 0, 0, SECCOMP_RET_ERRNO | EPERM),
    ])


def install():
    machine = platform.machine()
    if machine not in ARCHITECTURES or sys.byteorder != "little":
        return f"no filter for {machine}"
    code = program(*ARCHITECTURES[machine])
    buffer = ctypes.create_string_buffer(code, len(code))

    class SockFprog(ctypes.Structure):
        _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.c_void_p)]

    fprog = SockFprog(len(code) // 8, ctypes.cast(buffer, ctypes.c_void_p))
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl.argtypes = [ctypes.c_int, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_ulong,
                           ctypes.c_ulong]
    if libc.prctl(PR_SET_NO_NEW_PRIVS, 1, None, 0, 0) != 0:
        return "PR_SET_NO_NEW_PRIVS: " + os.strerror(ctypes.get_errno())
    if libc.prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, ctypes.byref(fprog), 0, 0) != 0:
        return "PR_SET_SECCOMP: " + os.strerror(ctypes.get_errno())
    return None


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    error = install()
    if error:
        print(f"no_netlink: {error}", file=sys.stderr)
        return 3
    os.execv(sys.argv[1], sys.argv[1:])


if __name__ == "__main__":
    sys.exit(main())
