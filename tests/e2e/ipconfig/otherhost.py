#!/usr/bin/env python3
"""Plays the rest of a busy segment while the Set IP exchange runs: every 100 ms, for
--seconds, it broadcasts to the host's port 4001 what carries the magic, sequence 1
and a 0 in byte 21 without being the selected device's answer: another device's
success reply to another host's Set IP, a late discovery reply with a short ESS-ID,
and another host's own Set-IP request and search. Each goes out from the address it
names, through --iface."""
import argparse
import socket
import struct
import time

MAGIC = bytes.fromhex("87654321")


def reply(result):
    body = bytearray(24)
    body[0:4] = MAGIC
    body[4:6] = b"\x21\x11"
    body[6:8] = struct.pack(">H", 1)
    body[21] = result
    return bytes(body)


def discovery_reply(mac):
    body = bytearray(92)
    body[0:4] = MAGIC
    body[4:6] = b"\x10\x00"
    body[6:8] = struct.pack(">H", 1)
    body[14:20] = mac
    body[20:21] = b"X"  # ESS-ID "X": byte 21 stays 0
    body[55] = 5
    body[60:65] = b"Other"
    return bytes(body)


def setip_request():
    body = bytearray(32)
    body[0:4] = MAGIC
    body[4:6] = b"\x20\x10"
    body[6:8] = struct.pack(">H", 1)
    body[8:14] = bytes.fromhex("000aff3c4199")
    body[14:20] = bytes.fromhex("020000000099")
    body[20:24] = bytes([10, 0, 0, 5])  # byte 21 is 0
    body[24:28] = bytes([255, 0, 0, 0])
    return bytes(body)


def search():
    return MAGIC + b"\x10\x00" + struct.pack(">H", 1) + bytes(8)


def sender(source, iface):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, iface.encode())
    s.bind((source, 0))
    return s


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--iface", required=True)
    p.add_argument("--host", required=True, help="the other host's own address")
    p.add_argument("--device", required=True, help="another device's address")
    p.add_argument("--seconds", type=float, default=10)
    a = p.parse_args()
    other_host = sender(a.host, a.iface)
    other_device = sender(a.device, a.iface)
    end = time.monotonic() + a.seconds
    for _ in range(int(a.seconds * 10) + 1):
        if time.monotonic() > end:
            break
        other_device.sendto(reply(0), ("255.255.255.255", 4001))
        other_device.sendto(discovery_reply(bytes.fromhex("000aff3c4188")), ("255.255.255.255", 4001))
        other_host.sendto(reply(0), ("255.255.255.255", 4001))
        for port in (4000, 4001):
            other_host.sendto(setip_request(), ("255.255.255.255", port))
            other_host.sendto(search(), ("255.255.255.255", port))
        time.sleep(0.1)
    print("sent for %.1f s" % a.seconds, flush=True)


if __name__ == "__main__":
    main()
