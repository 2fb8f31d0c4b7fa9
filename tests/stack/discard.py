"""A listener on the discard port (UDP 9 over IPv6) for the tests of the host: probe. Run it
inside a network namespace of the test's own (nsenter): once it listens, it makes the file named by
its argument, then appends one JSON line to it for each datagram: the address it was sent to, the
interface it arrived on, its hop limit and its bytes (hexadecimal).

Usage: discard.py FILE
"""
import json
import socket
import struct
import sys


def main():
    path = sys.argv[1]
    listener = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
    listener.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_RECVHOPLIMIT, 1)
    listener.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_RECVPKTINFO, 1)
    listener.bind(("::", 9))
    open(path, "a", encoding="ascii").close()
    while True:
        data, ancillary, _, _ = listener.recvmsg(2048, socket.CMSG_SPACE(64))
        seen = {"to": None, "interface": None, "hops": None, "data": data.hex()}
        for level, kind, value in ancillary:
            if level != socket.IPPROTO_IPV6:
                continue
            if kind == socket.IPV6_HOPLIMIT:
                seen["hops"] = struct.unpack("@i", value[:4])[0]
            elif kind == socket.IPV6_PKTINFO:
                seen["to"] = socket.inet_ntop(socket.AF_INET6, value[:16])
                index = struct.unpack("@I", value[16:20])[0]
                seen["interface"] = socket.if_indextoname(index)
        with open(path, "a", encoding="ascii") as f:
            f.write(json.dumps(seen) + "\n")


if __name__ == "__main__":
    main()
