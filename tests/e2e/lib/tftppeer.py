#!/usr/bin/env python3
"""A scripted TFTP write peer for the upload tests: it misbehaves in one chosen way.

    tftppeer.py LOG LIFETIME ADDRESS=MODE...

Each ADDRESS takes write requests on port 69 and answers each from a port of its own,
as a TFTP server does. Modes:
  repeat   acknowledges blocks 1 and 2, never block 3; from the first copy of block 3 on
           it repeats acknowledgement 2 every 0.9 s for 20 s
  explain  answers the write request with error code 0 and the message
           "Image signature invalid"
  dupack   acknowledges every data packet, and acknowledgement 3 twice
  silent   takes the write request and never answers
How devices answer TFTP options is corvane-apsim's part (its "tftp" device key).
Every datagram received by a transfer is logged as "ADDRESS recv OPCODE BLOCK SECONDS",
every one sent as "ADDRESS sent OPCODE BLOCK SECONDS" (monotonic seconds). The peer
ends by itself after LIFETIME seconds.
"""
import select
import socket
import struct
import sys
import time

REPEAT_PERIOD = 0.9
REPEAT_FOR = 20.0


def main():
    log = open(sys.argv[1], "a", buffering=1)
    deadline = time.monotonic() + float(sys.argv[2])
    listeners = {}
    for entry in sys.argv[3:]:
        address, mode = entry.split("=")
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((address, 69))
        listeners[s] = (address, mode)
    transfers = {}  # socket -> state

    def note(address, what, packet):
        opcode, block = struct.unpack("!HH", packet[:4]) if len(packet) >= 4 else (-1, -1)
        log.write("%s %s %d %d %.6f\n" % (address, what, opcode, block, time.monotonic()))

    def send(t, packet):
        t["sock"].sendto(packet, t["peer"])
        note(t["address"], "sent", packet)

    log.write("ready\n")
    while time.monotonic() < deadline:
        timeout = 0.05
        readable, _, _ = select.select(list(listeners) + list(transfers), [], [], timeout)
        now = time.monotonic()
        for s in readable:
            packet, peer = s.recvfrom(65536)
            if s in listeners:
                address, mode = listeners[s]
                note(address, "recv", packet)
                if packet[:2] != b"\x00\x02":
                    continue
                t = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                t.bind((address, 0))
                state = {"sock": t, "peer": peer, "address": address, "mode": mode, "repeat_from": None,
                         "next_repeat": None}
                transfers[t] = state
                if mode == "explain":
                    send(state, b"\x00\x05\x00\x00Image signature invalid\x00")
                elif mode != "silent":
                    send(state, b"\x00\x04\x00\x00")
                continue
            state = transfers[s]
            note(state["address"], "recv", packet)
            if len(packet) < 4 or packet[:2] != b"\x00\x03":
                continue
            block = struct.unpack("!H", packet[2:4])[0]
            if state["mode"] == "repeat":
                if block <= 2:
                    send(state, struct.pack("!HH", 4, block))
                elif state["repeat_from"] is None:
                    state["repeat_from"] = now
                    state["next_repeat"] = now
            elif state["mode"] == "dupack":
                send(state, struct.pack("!HH", 4, block))
                if block == 3:
                    send(state, struct.pack("!HH", 4, block))
        for state in transfers.values():
            start = state["repeat_from"]
            if start is not None and now - start < REPEAT_FOR and now >= state["next_repeat"]:
                send(state, struct.pack("!HH", 4, 2))
                state["next_repeat"] += REPEAT_PERIOD


if __name__ == "__main__":
    main()
