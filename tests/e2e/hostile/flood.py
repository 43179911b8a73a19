#!/usr/bin/env python3
"""A hostile host on the LAN: sends COUNT datagrams to the utility's host ports, mixed
from random bytes and half-valid messages, every length from 0 to 1500 in turn.

    flood.py --target 10.83.0.1 --ports 4001,14321,8001 --count 10000 --rate 2500

Kinds, chosen at random for each datagram:
  random         random bytes
  magic          the management magic, an operation, a sequence number outside
                 --avoid-sequences, a result byte 0 or 1 at offset 21
  tag            the download-mode tag and a code the windows do not act on
  tftp           TFTP opcodes 0..6 with random block numbers and error codes
  diagnostic     with --kinds diagnostic only: well-formed DiagnosticText messages,
                 datagram i holding --lines lines "D<i>L<j>" each ended by CR LF
                 (the diagnostic window takes them from anyone)
A tenth of the datagrams go to 255.255.255.255 and a tenth to --subnet-broadcast.
The datagram's length cuts or pads every kind. Prints "started" when the first
datagram has gone out and a JSON summary at the end. Bounded by --count and
--time-limit; it never waits for an answer.
"""
import argparse
import json
import random
import socket
import sys
import time

MAGIC = bytes.fromhex('87654321')
TAG = b'QuorixWire'
# The download-mode windows act on SetIpAck and the three diagnostic codes only.
ACTED_ON = {0x91, 0xA0, 0xA1, 0xA2}


def parse_range(text):
    low, high = text.split(':')
    return int(low), int(high)


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--target', required=True)
    p.add_argument('--subnet-broadcast')
    p.add_argument('--ports', default='4001,14321,8001')
    p.add_argument('--interface', default='lan0',
                   help='the attacker\'s adapter; the limited broadcast leaves through it')
    p.add_argument('--source-ports', default='0,4000,69,8888',
                   help='source ports to send from; 0 = any free port')
    p.add_argument('--count', type=int, default=10000)
    p.add_argument('--rate', type=float, default=2500.0, help='datagrams per second')
    p.add_argument('--seed', type=int, default=1)
    p.add_argument('--avoid-sequences', type=parse_range, default=(-64, 64),
                   help='LOW:HIGH, signed sequence numbers the magic kind never carries')
    p.add_argument('--time-limit', type=float, default=60.0)
    p.add_argument('--kinds', default='random,magic,tag,tftp')
    p.add_argument('--lines', type=int, default=10, help='lines of a diagnostic datagram')
    a = p.parse_args()
    if not 0 < a.count <= 100000 or not 0 < a.rate <= 100000:
        sys.exit('flood: count and rate must be between 1 and 100000')

    rng = random.Random(a.seed)
    ports = [int(x) for x in a.ports.split(',')]
    sockets = []
    for sp in (int(x) for x in a.source_ports.split(',')):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, a.interface.encode())
        s.bind(('0.0.0.0', sp))
        s.setblocking(True)
        sockets.append(s)

    low, high = a.avoid_sequences

    def sequence():
        while True:
            n = rng.randint(-32768, 32767)
            if not low <= n <= high:
                return n.to_bytes(2, 'big', signed=True)

    def body(kind, length, index):
        if kind == 'random':
            return rng.randbytes(length)
        if kind == 'magic':
            b = bytearray(MAGIC + rng.choice([b'\x10\x01', b'\x10\x00', b'\x20\x12', b'\xa0\x99',
                                              rng.randbytes(2)]) + sequence())
            b += rng.randbytes(max(0, 92 - len(b)))
            b[21] = rng.choice([0, 1])      # a success or failure result
            b[55] = rng.randint(1, 127)     # a shown device name
            b = b[:length] + rng.randbytes(max(0, length - len(b)))
            return bytes(b[:length])
        if kind == 'tag':
            code = rng.choice([c for c in range(256) if c not in ACTED_ON])
            b = TAG + bytes([code]) + rng.randbytes(max(0, length - 11))
            return b[:length]
        if kind == 'diagnostic':
            return TAG + b'\xa2' + b''.join(b'D%dL%d\r\n' % (index, j) for j in range(a.lines))
        opcode = rng.randint(0, 6)
        b = bytes([0, opcode]) + rng.randbytes(2) + rng.randbytes(max(0, length - 4))
        return b[:length]

    kinds = a.kinds.split(',')
    counts = {k: 0 for k in kinds}
    per_port = {p: 0 for p in ports}
    errors = 0
    start = time.monotonic()
    deadline = start + a.time_limit
    sent = 0
    for i in range(a.count):
        if time.monotonic() > deadline:
            break
        length = i % 1501
        port = ports[(i + i // 1501) % len(ports)]
        kind = rng.choice(kinds)
        r = rng.random()
        destination = a.target
        if r < 0.1:
            destination = '255.255.255.255'
        elif r < 0.2 and a.subnet_broadcast:
            destination = a.subnet_broadcast
        try:
            sockets[i % len(sockets)].sendto(body(kind, length, i), (destination, port))
            sent += 1
            counts[kind] += 1
            per_port[port] += 1
        except OSError:
            errors += 1
        if i == 0:
            print('started', flush=True)
        # Paced: the next datagram is due at start + (i + 1) / rate.
        pause = start + (i + 1) / a.rate - time.monotonic()
        if pause > 0:
            time.sleep(pause)
    print(json.dumps({'sent': sent, 'errors': errors, 'kinds': counts,
                      'ports': {str(k): v for k, v in per_port.items()},
                      'seconds': round(time.monotonic() - start, 3)}), flush=True)
    return 0 if sent == a.count else 1


if __name__ == '__main__':
    sys.exit(main())
