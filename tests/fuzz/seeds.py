#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into corpus/<target>/, one file a seed.

The seeds are rows of the unit-test tables, laid out as each target reads its input.
Run it again after changing a target's input layout; the files are kept in the repository.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MAGIC = bytes.fromhex('87654321')
TAG = b'QuorixWire'
seeds = {}


def seed(target, name, data):
    seeds.setdefault(target, []).append((name, data))


def discovery_reply(sequence=7, length=92, magic=MAGIC, name=b'AP-01', name_length=5, essid=b'Lobby',
                    channel=11, wep=1, mac=bytes.fromhex('000aff3c419b')):
    b = bytearray(max(length, 92))
    b[0:4] = magic
    b[4:6] = b'\x10\x01'
    b[6:8] = struct.pack('>h', sequence)
    b[14:20] = mac
    b[20:20 + len(essid)] = essid
    b[53], b[54], b[55] = channel, wep, name_length
    b[60:60 + len(name)] = name
    return bytes(b[:length])


# Discovery replies: two bytes of the search's sequence, then the datagram.
for name, expected, datagram in [
    ('accepted-92', 7, discovery_reply()),
    ('short-59', 7, discovery_reply(length=59)),
    ('minimal-60', 7, discovery_reply(length=60)),
    ('long-200', 7, discovery_reply(length=200)),
    ('magic-4322', 7, discovery_reply(magic=bytes.fromhex('87654322'))),
    ('previous-sequence', 7, discovery_reply(sequence=6)),
    ('sequence-32767', 32767, discovery_reply(sequence=32767)),
    ('sequence-negative', -32768, discovery_reply(sequence=-32768)),
    ('namelength-200', 7, discovery_reply(name_length=200)),
    ('essid-32', 7, discovery_reply(essid=b'E' * 32)),
    ('channel-255-wep-2', 7, discovery_reply(channel=255, wep=2)),
    ('empty', 7, b''),
]:
    seed('discovery_reply', name, struct.pack('>h', expected) + datagram)


def ip_reply(sequence, result, length=24, op=b'\x20\x12'):
    b = bytearray(max(length, 24))
    b[0:4] = MAGIC
    b[4:6] = op
    b[6:8] = struct.pack('>h', sequence)
    b[21] = result
    return bytes(b[:length])


def datagram_op(data, source=0):  # op 2: a datagram of up to 255 bytes; source 0 is the device
    return bytes([2, len(data)]) + data + bytes([source])


STATIC = bytes([0]) + bytes([192, 168, 1, 20, 255, 255, 255, 0, 192, 168, 1, 1])
DHCP = bytes([1])
# Set IP exchange: ops 0 static OK, 1 DHCP OK, 2 datagram, 3 reopen, 4 many refused clicks.
seed('ipconfig_reply', 'static-ok', STATIC + datagram_op(ip_reply(1, 0)))
seed('ipconfig_reply', 'dhcp-failure', DHCP + datagram_op(ip_reply(1, 1)))
seed('ipconfig_reply', 'short-23', STATIC + datagram_op(ip_reply(1, 0, 23)))
seed('ipconfig_reply', 'late-reply', STATIC + STATIC + datagram_op(ip_reply(1, 0)))
seed('ipconfig_reply', 'sequence-0-before-ok', datagram_op(ip_reply(0, 0)))
seed('ipconfig_reply', 'result-7', DHCP + datagram_op(ip_reply(1, 7)))
seed('ipconfig_reply', 'static-then-dhcp', STATIC + DHCP + datagram_op(ip_reply(2, 0)))
seed('ipconfig_reply', 'reopen', STATIC + bytes([3]) + datagram_op(ip_reply(0, 0)))
seed('ipconfig_reply', 'other-device-success', DHCP + datagram_op(ip_reply(1, 0), 1) + datagram_op(ip_reply(1, 1)))
seed('ipconfig_reply', 'own-adapter-success', STATIC + datagram_op(ip_reply(1, 0), 4))
seed('ipconfig_reply', 'discovery-reply-same-sequence', STATIC + datagram_op(ip_reply(1, 0, 60, b'\x10\x36')))
seed('ipconfig_reply', 'refused-clicks', bytes([4, 200]) + DHCP + datagram_op(ip_reply(201, 0)))

# TFTP upload: image length (2 bytes), then ops: 0 tick, 1 raw device datagram
# (length, bytes), 2 ack of the waiting block, 3 ack 0, 4 repeated ack, 5 another
# host's datagram, 6 error packet (code), 7 tick (0xFF: cancel). Bit 7 of an op moves
# the device to port 5000x.
def tftp(length, ops):
    return struct.pack('>H', length - 1) + bytes(ops)


seed('tftp_upload', 'image-1000-clean', tftp(1000, [3 | 0x80, 2 | 0x80, 2 | 0x80]))
seed('tftp_upload', 'image-300-single-block', tftp(300, [3, 2]))
seed('tftp_upload', 'image-1024-empty-final', tftp(1024, [3, 2, 2, 2]))
seed('tftp_upload', 'write-request-answered-twice', tftp(1000, [3, 3, 2, 2]))
seed('tftp_upload', 'ack-0-while-block-waits', tftp(5000, [3, 2, 2, 3, 2]))
seed('tftp_upload', 'out-of-sequence', tftp(5000, [3, 1, 4, 0, 4, 0, 7]))
seed('tftp_upload', 'device-error-1', tftp(1000, [3, 6, 0x00, 0x01]))
seed('tftp_upload', 'device-error-0101', tftp(1000, [3, 6, 0x01, 0x01]))
seed('tftp_upload', 'read-request-from-device', tftp(1000, [1, 4, 0, 1, 0, 0]))
seed('tftp_upload', 'unknown-opcode', tftp(1000, [1, 4, 0, 9, 0, 0]))
seed('tftp_upload', 'other-host', tftp(1000, [5, 4, 0, 4, 0, 0, 3]))
seed('tftp_upload', 'silent-device', tftp(1000, [0, 0, 0, 0, 0]))
seed('tftp_upload', 'cancel', tftp(1000, [3, 0xFF, 2]))
seed('tftp_upload', 'short-ack', tftp(1000, [1, 3, 0, 4, 0]))

# The guarded upload (fuzz_tftp_guard): image length, then ops whose low three bits are
# 0 or 1 tick, 2 ack of the waiting block, 3 ack 0, 4 ack (2 bytes), 5 raw datagram
# (length, bytes), 6 error packet, 7 tick (0xFF: cancel); the high four bits are the
# device's port, 50000 + n.
seed('tftp_guard', 'clean', tftp(1000, [3, 2, 2]))
seed('tftp_guard', 'resent-then-confirmed', tftp(1000, [0, 3, 2, 2, 0]))
seed('tftp_guard', 'second-server-restarts', tftp(1000, [0, 3, 3 | 0x10, 3 | 0x20, 2 | 0x20, 2 | 0x20]))
seed('tftp_guard', 'second-server-twice', tftp(1000, [0, 3, 3 | 0x10, 3 | 0x20, 3 | 0x30]))
seed('tftp_guard', 'second-server-while-confirming',
     tftp(1000, [0, 3, 2, 2, 3 | 0x10, 3 | 0x20, 2 | 0x20, 2 | 0x20]))
seed('tftp_guard', 'old-ports-after-restart', tftp(1000, [0, 3, 3 | 0x10, 2, 3 | 0x10, 3 | 0x20, 2 | 0x20, 2 | 0x20]))
seed('tftp_guard', 'refusal-from-another-port', tftp(1000, [0, 3, 6 | 0x10, 2, 2, 0]))

# Download-mode datagrams as they arrive on port 8001.
for name, data in [
    ('empty', b''),
    ('tag-alone', TAG),
    ('set-ip-ack', TAG + b'\x91'),
    ('set-ip-ack-body', TAG + b'\x91whatever'),
    ('diagnostic-start', TAG + b'\xa0'),
    ('diagnostic-finish', TAG + b'\xa1'),
    ('diagnostic-text', TAG + b'\xa2RAM OK\r\nFlash OK\r\n'),
    ('lower-case-tag', b'quorixWire\x91'),
    ('tag-one-byte-late', b' QuorixWire\x91'),
    ('set-ip-request-echo', TAG + b'\x9010.0.0.1\x00'),
    ('return-to-normal', TAG + b'\x80'),
    ('unknown-code', TAG + b'\xa3'),
]:
    seed('downloadmode_message', name, data)

# Diagnostic text: what follows the tag and 0xA2.
for name, data in [
    ('crlf-pairs', b'RAM OK\r\nFlash OK\r\n'),
    ('double-tab', b'A\t\tB\t'),
    ('separator-first', b'\r\nRAM OK\r\n'),
    ('no-text', b''),
    ('unterminated-last', b'RAM OK\r\nFlash'),
    ('nul-inside', b'RAM\x00 hidden\r\nOK\r\n'),
    ('single-byte-chars', b'40\xb0C\r\n'),
    ('markup', b'<b>bold</b>\r\n'),
    ('over-200', b'x' * 180 + b'\r\n1234567' + b'89\r\nHidden\r\n'),
    ('thirty-lines', b''.join(b'L%d\r\n' % i for i in range(30))),
]:
    seed('diagnostic_lines', name, data)

# Address texts of the control, the dialogs and the ARP flush.
for name, text in [
    ('plain', '10.1.2.3'), ('octal', '192.168.010.5'), ('double-zero', '00.10.1.2'),
    ('hex', '0x7f.0X0.0.0xA'), ('three-parts', '1.2.65535'), ('one-number', '16909060'),
    ('blank-ends', '1.2.3.4 rest'), ('all-ones', '255.255.255.255'), ('all-zero', '0.0.0.0'),
    ('bad-octal', '08.1.1.1'), ('five-parts', '1.2.3.4.5'), ('empty', ''), ('letters', 'a.b.c.d'),
    ('trailing-dot', '1.2.3.'), ('empty-part', '1..3.4'), ('leading-blank', ' 1.2.3.4'),
    ('control-clamps', '300.-5.7.8.9'), ('short', '1.2'), ('fraction', '2.5.3.5.1'),
    ('exponent', '1e3.25E-1.4e.0'), ('overflow', '1e999.1.1.1'), ('option', '-rf'),
    ('shell', '1.2.3.4; reboot'), ('network', '192.168.1.0'), ('first-zero', '0.1.2.3'),
    ('host-254', '10.0.0.254'), ('fourth-00', '10.0.0.00'),
]:
    seed('ip_text', name, text.encode('latin-1'))

# apsim device files.
EXAMPLE = os.path.join(HERE, '..', '..', 'tools', 'apsim', 'examples', 'office.json')
with open(EXAMPLE, 'rb') as f:
    seed('apsim_devicefile', 'office-example', f.read())
for name, text in [
    ('full-device', '{"seed": 42, "devices": [{"ip": "10.99.0.1", "mac": "00-0a-ff-3c-41-9b", "essid": "Office",'
     ' "channel": 11, "wep": 1, "name": "AP-01", "nameLength": 200, "replyLength": 200, "reply": "broadcast",'
     ' "answer": false, "delayMs": 250, "drop": 0.25, "duplicate": 2, "truncate": 40, "mode": "download",'
     ' "setIp": {"answer": false, "result": 7, "reply": "broadcast", "delayMs": 900, "replyLength": 23,'
     ' "apply": true}, "download": {"answer": false, "delayMs": 4000, "apply": true, "returnToNormal": true,'
     ' "diagnostic": {"to": "10.77.0.1", "port": 9001, "afterMs": 500, "gapMs": 20,'
     ' "texts": ["RAM OK\\r\\nFlash OK\\r\\n", "A\\tB"], "start": false, "finish": false}}}]}'),
    ('generator', '{"generate": {"count": 3, "firstIp": "10.99.1.1", "firstMac": "02-AA-00-00-00-FF",'
     ' "essid": "Burst", "namePrefix": "AP-"}}'),
    ('truncate-null', '{"devices": [{"ip": "10.99.0.1", "mac": "00-00-00-00-00-01", "truncate": null}]}'),
    ('broken-json', '{"devices": [\n{"ip": "10.99.0.1",,}]}'),
    ('top-level-list', '[]'),
    ('unknown-key', '{"devices": [{"ip": "10.99.0.1", "mac": "00-00-00-00-00-01", "delayms": 5}]}'),
    ('ip-multicast', '{"devices": [{"ip": "224.0.0.1", "mac": "00-00-00-00-00-01"}]}'),
    ('channel-256', '{"devices": [{"ip": "10.99.0.1", "mac": "00-00-00-00-00-01", "channel": 256}]}'),
    ('name-beyond-one-byte', '{"devices": [{"ip": "10.99.0.1", "mac": "00-00-00-00-00-01", "name": "\\u20ac"}]}'),
    ('key-twice', '{"devices": [{"ip": "10.99.0.1", "mac": "00-00-00-00-00-01", "ip": "10.99.0.2"}]}'),
    ('key-twice-escaped', '{"seed": 1, "generate": {"count": 1, "firstIp": "10.0.0.1"}, "\\u0073eed": 2}'),
    ('keys-in-texts', '{"devices": [{"ip": "10.99.0.1", "mac": "00-00-00-00-00-01", "essid": "\\"ip\\":",'
     ' "setIp": {"delayMs": 1}, "delayMs": 2}]}'),
]:
    seed('apsim_devicefile', name, text.encode('utf-8'))
seed('apsim_devicefile', 'binary-garbage', b'\x00\xff\xfe{')


# apsim datagrams: one byte (bit 0: download port), then the datagram.
def mgmt(op, sequence, length, tail=b''):
    b = bytearray(length)
    b[0:4] = MAGIC
    b[4:6] = op
    b[6:8] = struct.pack('>H', sequence)
    b[8:8 + len(tail)] = tail
    return bytes(b)


MAC1 = bytes.fromhex('000aff3c4101')
for name, port, data in [
    ('discovery-request', 0, mgmt(b'\x10\x00', 1, 16, bytes.fromhex('020000000001'))),
    ('static-ip-request', 0, mgmt(b'\x20\x10', 1, 32, MAC1 + bytes.fromhex('020000000001') +
                                  bytes([10, 99, 0, 50, 255, 255, 0, 0, 10, 99, 0, 254]))),
    ('dhcp-request', 0, mgmt(b'\x20\x11', 2, 32, MAC1)),
    ('follow-up', 0, mgmt(b'\xa0\x99', 1, 32, MAC1 + bytes(6) + bytes([10, 99, 0, 50]))),
    ('short-header', 0, MAGIC + b'\x10'),
    ('unknown-operation', 0, mgmt(b'\x55\x55', 1, 16)),
    ('set-ip-request', 1, TAG + b'\x9010.99.0.77\x00'),
    ('return-to-normal', 1, TAG + b'\x80'),
    ('diagnostic-request', 1, b'3Office\x00'),
    ('download-unknown', 1, TAG + b'\x42'),
]:
    seed('apsim_wire', name, bytes([port]) + data)


# apsim's TFTP server: option handling (0 take, 1 refuse, 2 ignore, 3 deaf), maximum
# blksize / 8 - 1, maximum windowsize - 1, retries; the request with a two-byte length;
# then steps: a time step, then 0 for a time-out or 1 and a datagram with a two-byte length.
def tftp_request(op, fields):
    return struct.pack('!H', op) + b''.join(f + b'\0' for f in fields)


def tftp_data(block, payload):
    return struct.pack('!HH', 3, block) + payload


def tftp_step(gap, packet):
    return bytes([gap, 1]) + struct.pack('!H', len(packet)) + packet


def tftp_timer(gap):
    return bytes([gap, 0])


def tftp_seed(name, handling, max_block, max_window, retries, request, steps=b''):
    seed('apsim_tftp', name,
         bytes([handling, max_block, max_window, retries]) + struct.pack('!H', len(request)) + request + steps)


TFTP_ALL = tftp_request(2, [b'/', b'octet', b'blksize', b'1468', b'tsize', b'30', b'windowsize', b'4'])
tftp_seed('take-windowed', 0, 2, 3, 2,
          tftp_request(2, [b'/', b'octet', b'blksize', b'16', b'tsize', b'40', b'windowsize', b'2']),
          tftp_step(1, tftp_data(1, b'a' * 16)) + tftp_step(1, tftp_data(2, b'b' * 16)) +
          tftp_step(1, tftp_data(3, b'c' * 8)) + tftp_step(1, tftp_data(3, b'c' * 8)) + tftp_timer(50))
tftp_seed('gap-and-resend', 0, 1, 3, 1, tftp_request(2, [b'/', b'octet', b'blksize', b'16', b'windowsize', b'4']),
          tftp_step(1, tftp_data(1, b'a' * 16)) + tftp_step(1, tftp_data(3, b'c' * 16)) +
          tftp_step(1, tftp_data(2, b'b' * 16)) + tftp_step(1, tftp_data(3, b'c' * 16)) + tftp_timer(20) +
          tftp_step(1, tftp_data(4, b'')))
tftp_seed('plain-lockstep', 1, 63, 0, 2, tftp_request(2, [b'/', b'octet']),
          tftp_step(1, tftp_data(1, b'x' * 512)) + tftp_step(1, tftp_data(1, b'x' * 512)) +
          tftp_step(1, tftp_data(2, b'y' * 3)))
tftp_seed('refuse', 1, 0, 0, 0, TFTP_ALL)
tftp_seed('ignore', 2, 0, 0, 0, TFTP_ALL, tftp_step(1, tftp_data(1, b'z' * 10)))
tftp_seed('deaf', 3, 0, 0, 0, TFTP_ALL)
tftp_seed('silence-times-out', 0, 1, 1, 2, TFTP_ALL,
          tftp_timer(20) + tftp_timer(20) + tftp_timer(20) + tftp_step(1, tftp_data(1, b'late')))
tftp_seed('client-error', 0, 1, 1, 0, TFTP_ALL, tftp_step(1, struct.pack('!HH', 5, 0) + b'stop\0'))
tftp_seed('oversized-block', 0, 0, 0, 0, tftp_request(2, [b'/', b'octet', b'blksize', b'8']),
          tftp_step(1, tftp_data(1, b'q' * 9)))
tftp_seed('read-request', 0, 0, 0, 0, tftp_request(1, [b'/', b'octet']))
tftp_seed('malformed', 0, 0, 0, 0, b'\x00\x02/\x00octet')
tftp_seed('bad-option-value', 0, 0, 0, 0, tftp_request(2, [b'/', b'octet', b'blksize', b'1e3']))


def main():
    for target, rows in seeds.items():
        directory = os.path.join(HERE, 'corpus', target)
        # Other files there (inputs kept from findings) stay.
        os.makedirs(directory, exist_ok=True)
        for name, data in rows:
            with open(os.path.join(directory, name), 'wb') as f:
                f.write(data)
    print('seeds: ' + ', '.join('%s %d' % (t, len(r)) for t, r in sorted(seeds.items())))
    return 0


if __name__ == '__main__':
    sys.exit(main())
