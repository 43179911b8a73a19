#!/usr/bin/env python3
"""Hands every TFTP request to a server late, as a device busy starting its TFTP server
would answer it late.

    slowrequests.py ADDRESS PORT DELAY SECONDS

Binds UDP port 69 on ADDRESS; each datagram that arrives there goes, DELAY seconds
later, to PORT on the same address, with the sender's own address and port as its
source (a raw IP packet), so that the server there (in.tftpd -L -a ADDRESS:PORT)
answers the sender directly, from a port of its own. Prints "ready" once bound and
"request" for each datagram handed on; ends after SECONDS."""
import socket
import struct
import sys
import time

address, port, delay, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
listener.bind((address, 69))
raw = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW)
print("ready", flush=True)


def handed_on(payload, source):
    udp = struct.pack("!HHHH", source[1], port, 8 + len(payload), 0) + payload
    # The kernel fills in the length, the identification and the checksum.
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 0, 0, 0, 64, socket.IPPROTO_UDP, 0,
                     socket.inet_aton(source[0]), socket.inet_aton(address))
    return ip + udp


pending = []  # (due, packet)
end = time.monotonic() + seconds
while time.monotonic() < end:
    now = time.monotonic()
    while pending and pending[0][0] <= now:
        raw.sendto(pending.pop(0)[1], (address, 0))
        print("request", flush=True)
    wait = min(0.05, pending[0][0] - now) if pending else 0.05
    listener.settimeout(max(wait, 0.001))
    try:
        payload, source = listener.recvfrom(2048)
    except socket.timeout:
        continue
    pending.append((time.monotonic() + delay, handed_on(payload, source)))
