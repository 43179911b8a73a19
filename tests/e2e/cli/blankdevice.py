#!/usr/bin/env python3
"""A factory-fresh device without an IP address, for the end-to-end tests: it answers
every discovery request on UDP port 4000 with a discovery reply from source address
0.0.0.0, sent as an Ethernet broadcast on one interface (a socket cannot send from
0.0.0.0). Usage: blankdevice.py IFACE MAC NAME SECONDS; it logs each reply on stdout."""
import socket
import struct
import sys
import time

iface, mac_text, name, seconds = sys.argv[1], sys.argv[2], sys.argv[3].encode(), float(sys.argv[4])
mac = bytes.fromhex(mac_text.replace('-', '').replace(':', ''))


def checksum(data):
    total = sum(struct.unpack('!%dH' % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def reply(sequence):
    d = bytearray(92)
    d[0:4] = b'\x87\x65\x43\x21'
    d[4:6] = b'\x10\x01'
    d[6:8] = sequence
    d[14:20] = mac
    d[20:20 + 5] = b'Blank'
    d[53] = 1
    d[55] = len(name)
    d[60:60 + len(name)] = name
    return bytes(d)


def frame(payload):
    udp = struct.pack('!HHHH', 4000, 4001, 8 + len(payload), 0) + payload
    header = struct.pack('!BBHHHBBH4s4s', 0x45, 0, 20 + len(udp), 0, 0, 64, 17, 0, b'\0\0\0\0', b'\xff' * 4)
    header = header[:10] + struct.pack('!H', checksum(header)) + header[12:]
    return b'\xff' * 6 + mac + b'\x08\x00' + header + udp


listen = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
listen.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, iface.encode())
listen.bind(('0.0.0.0', 4000))
listen.settimeout(0.2)
raw = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
raw.bind((iface, 0))
end = time.monotonic() + seconds
print('ready', flush=True)
while time.monotonic() < end:
    try:
        data, source = listen.recvfrom(2048)
    except socket.timeout:
        continue
    if len(data) >= 16 and data[0:4] == b'\x87\x65\x43\x21' and data[4:6] == b'\x10\x00':
        raw.send(frame(reply(data[6:8])))
        print('reply to', source[0], flush=True)
