#!/usr/bin/env python3
"""Host-side test client for apsim: sends one datagram and prints every datagram that
comes back as one JSON line (source, header destination, length, hex). Runs inside the
test's host namespace only; every wait is bounded."""
import argparse
import json
import select
import socket
import struct
import sys
import time

SO_BINDTODEVICE = 25
SO_RCVBUFFORCE = 33
IP_PKTINFO = 8


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--iface", help="tie the socket to this interface (receives its broadcasts)")
    p.add_argument("--port", type=int, required=True, help="local port to bind")
    p.add_argument("--to", help="ADDRESS:PORT to send --hex to")
    p.add_argument("--hex", default="", help="datagram to send, hexadecimal")
    p.add_argument("--wait", type=float, default=1.0, help="seconds to collect replies")
    p.add_argument("--idle", type=float, default=0.0,
                   help="stop once this many seconds pass without a datagram after the first")
    p.add_argument("--count", type=int, default=0, help="stop after this many replies (0: wait it out)")
    p.add_argument("--summary", action="store_true",
                   help="print one JSON line: count, distinct sources, and counts per source, destination, length")
    a = p.parse_args()

    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
    try:
        s.setsockopt(socket.SOL_SOCKET, SO_RCVBUFFORCE, 16 * 1024 * 1024)
    except OSError:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 * 1024 * 1024)
    if a.iface:
        s.setsockopt(socket.SOL_SOCKET, SO_BINDTODEVICE, a.iface.encode())
    s.bind(("0.0.0.0", a.port))
    if a.to:
        host, port = a.to.rsplit(":", 1)
        s.sendto(bytes.fromhex(a.hex), (host, int(port)))

    deadline = time.monotonic() + min(a.wait, 30.0)
    count = 0
    per_source, per_destination, per_length = {}, {}, {}
    while True:
        left = deadline - time.monotonic()
        if left <= 0 or (a.count and count >= a.count):
            break
        if a.idle and count:
            left = min(left, a.idle)
        r, _, _ = select.select([s], [], [], left)
        if not r:
            break
        data, anc, _, src = s.recvmsg(65536, socket.CMSG_SPACE(12))
        dst = ""
        for level, kind, payload in anc:
            if level == socket.IPPROTO_IP and kind == IP_PKTINFO:
                _, _, addr = struct.unpack("I4s4s", payload[:12])
                dst = socket.inet_ntoa(addr)
        count += 1
        if a.summary:
            per_source[src[0]] = per_source.get(src[0], 0) + 1
            per_destination[dst] = per_destination.get(dst, 0) + 1
            per_length[len(data)] = per_length.get(len(data), 0) + 1
        else:
            print(json.dumps({"src": src[0], "sport": src[1], "dst": dst, "len": len(data), "hex": data.hex()}),
                  flush=True)
    if a.summary:
        print(json.dumps({"count": count, "sources": per_source, "destinations": per_destination,
                          "lengths": {str(k): v for k, v in per_length.items()}}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
