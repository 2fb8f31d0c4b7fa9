"""A NAT-PMP stand-in for the tests' router namespace: answers each external-address request
as its control file says, which lets a test send what a real gateway would not (an address in
100.64.0.0/10 or RFC 1918, a datagram too short, an answer from another address or port), and
sends one announcement (NAT-PMP's, or PCP's of a gateway's start).

    python3 natpmp.py serve ADDRESS CONTROL LOG
        listens on ADDRESS:5351; at each request appends a line to LOG, then reads CONTROL (JSON:
        a list of datagrams, each {"hex": bytes in hexadecimal, "from": [address, port]}, where
        "from" is left out for the listening socket) and sends them to whoever asked
    python3 natpmp.py announce ADDRESS HEX
        sends the bytes to 224.0.0.1:5350 from ADDRESS
"""
import json
import socket
import struct
import sys

PORT = 5351
ANNOUNCE = ("224.0.0.1", 5350)


def answer(external, result=0, epoch=7):
    """The 12 bytes of an answer to the external-address request, in hexadecimal."""
    return (struct.pack("!BBHI", 0, 128, result, epoch) + socket.inet_aton(external)).hex()


def pcp_announce(epoch=9):
    """The 24 bytes of PCP's ANNOUNCE, as a gateway multicasts it when it starts, in hexadecimal:
    version 2, the response bit with opcode 0, result 0, lifetime 0, the epoch, 12 reserved."""
    return (struct.pack("!BBBBII", 2, 0x80, 0, 0, 0, epoch) + bytes(12)).hex()


def serve(address, control, log):
    listening = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listening.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listening.bind((address, PORT))
    print("ready", flush=True)
    while True:
        _, asker = listening.recvfrom(64)
        with open(log, "a", encoding="ascii") as f:
            f.write(f"{asker[0]}\n")
        with open(control, encoding="ascii") as f:
            datagrams = json.load(f)
        for datagram in datagrams:
            sender = listening
            if "from" in datagram:
                sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                sender.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                sender.bind(tuple(datagram["from"]))
            sender.sendto(bytes.fromhex(datagram["hex"]), asker)
            if sender is not listening:
                sender.close()


def announce(address, data):
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(address))
    sender.bind((address, 0))
    sender.sendto(bytes.fromhex(data), ANNOUNCE)
    sender.close()


if __name__ == "__main__":
    if sys.argv[1] == "serve":
        serve(*sys.argv[2:5])
    else:
        announce(*sys.argv[2:4])
