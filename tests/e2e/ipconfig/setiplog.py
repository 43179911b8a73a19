#!/usr/bin/env python3
"""Checks what apsim received of the set-IP exchange: the set-IP requests and follow-ups
in its JSON log must be exactly the given datagrams, in order. Options:
  --moved FROM TO   the device at FROM took the address TO on a follow-up
  --replies N       apsim sent N IpConfigReply datagrams"""
import argparse
import json
import sys

KINDS = ("StaticIpRequest", "EnableDhcpRequest", "IpConfigFollowUp")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("log")
    p.add_argument("expected", nargs="*", help="hex of each datagram, blanks allowed")
    p.add_argument("--moved", nargs=2, action="append", default=[])
    p.add_argument("--replies", type=int)
    a = p.parse_intermixed_args()

    entries = [json.loads(line) for line in open(a.log) if line.strip()]
    received = [e["hex"] for e in entries if e.get("dir") == "rx" and e.get("kind") in KINDS]
    expected = ["".join(h.split()).lower() for h in a.expected]
    problems = []
    if received != expected:
        problems.append("set-IP datagrams received:\n  %s\nexpected:\n  %s" %
                        ("\n  ".join(received) or "(none)", "\n  ".join(expected) or "(none)"))
    moved = [[e["from"], e["to"]] for e in entries if e.get("event") == "addressChanged"]
    if moved != [list(m) for m in a.moved]:
        problems.append("address changes %s, expected %s" % (moved, a.moved))
    if a.replies is not None:
        replies = [e for e in entries if e.get("dir") == "tx" and e.get("kind") == "IpConfigReply"]
        if len(replies) != a.replies:
            problems.append("%d IpConfigReply sent, expected %d" % (len(replies), a.replies))
    errors = [e for e in entries if e.get("event") in ("error", "sendFailed")]
    if errors:
        problems.append("apsim reported %s" % errors)
    for problem in problems:
        print("%s: %s" % (a.log, problem))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
