#!/usr/bin/python
# Copyright (C) 2026 Corvane Networks
# All rights reserved; see LICENSE.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: firmware
short_description: Upload a firmware image to Corvane wireless access points by TFTP
version_added: "1.0.0"
description:
  - Runs C(corvane-apctl upgrade IMAGE ... --parallel N --json) on the managed host, which
    uploads the image to up to I(parallel) devices at once, each by its own TFTP transfer.
    One device's failure never stops the others.
  - Reports a change for each device that received the whole image, with every device's
    result in I(results). The task fails when any device did not take the image.
  - With a companion whose C(upgrade) takes only addresses, the module finds the addresses
    of MAC targets, and of the devices that I(all) with I(match) names, by one search
    itself; one older than C(upgrade --parallel) uploads one device after the other.
  - A device cannot tell which image it runs, so every run uploads again and reports a
    change; limit the devices with I(targets) or I(match).
  - I(image) is a file on the managed host; copy it there first (see the examples).
  - Sends TFTP from host port 14321 to device port 69, and for targets given by MAC or
    I(all) a search from host port 4001 to device port 4000 first. Needs no root
    privileges.
options:
  image:
    description:
      - Path of the firmware image on the managed host.
    type: path
    required: true
  targets:
    description:
      - The devices, each by IP address or MAC address (a MAC is found by one search first).
    type: list
    elements: str
    default: []
  all:
    description:
      - Upload to every device that a search finds (limited by I(match)).
    type: bool
    default: false
  match:
    description:
      - With I(all), only the devices whose name or ESS-ID matches this shell glob
        (such as C(AP-Store-*)).
    type: str
  parallel:
    description:
      - How many devices receive the image at once (1 to 64).
    type: int
    default: 8
  wait:
    description:
      - How long the search for MAC targets or for I(all) may take, in seconds (a search
        for MACs ends when all have answered).
    type: float
    default: 3
  adapter:
    description:
      - Send from this adapter's address (an interface name); by default the adapter the
        host's routes choose.
    type: str
  executable:
    description:
      - Path of C(corvane-apctl) on the managed host; by default looked up on C(PATH).
    type: path
attributes:
  check_mode:
    support: full
    details:
      - Nothing is sent, not even a search, and the image is not read (the copy task before
        does not write it in check mode); the result names the targets, or the match, that
        would receive the image.
  diff_mode:
    support: none
notes:
  - A failure of the companion fails the task with its message in I(msg) and its exit status
    in I(rc). A device that did not take the image makes I(rc=1), and I(msg) names each such
    device with the companion's words, such as C(Time Out). A missing or empty image makes
    I(rc=2), and nothing is sent.
seealso:
  - module: corvane.ap.discover
author:
  - Corvane Networks
'''

EXAMPLES = r'''
- name: Bring the image to the site's host
  ansible.builtin.copy:
    src: files/ap-2.4.1.bin
    dest: /var/tmp/ap-2.4.1.bin
    mode: "0644"

- name: Every store access point, twenty at a time
  corvane.ap.firmware:
    image: /var/tmp/ap-2.4.1.bin
    all: true
    match: "AP-Store-*"
    parallel: 20

- name: Two devices, one by address and one by MAC
  corvane.ap.firmware:
    image: /var/tmp/ap-2.4.1.bin
    targets:
      - 10.20.0.11
      - 00-0A-FF-3C-41-9B
'''

RETURN = r'''
results:
  description:
    - One entry per device, in the companion's order, as its JSON summary gives it, with
      C(changed) added.
  returned: when the upload ran
  type: list
  elements: dict
  contains:
    changed:
      description: Whether this device received the whole image.
      type: bool
command:
  description: The companion's argument vector.
  returned: when the upload ran
  type: list
  elements: str
rc:
  description: The companion's exit status.
  returned: when the upload ran
  type: int
'''

import fnmatch
import json

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.corvane.ap.plugins.module_utils.apctl import (
    COMMON_OPTIONS, Apctl, ApctlError, normalize_mac, wait_text)

ARGUMENT_SPEC = dict(
    image=dict(type='path', required=True),
    targets=dict(type='list', elements='str', default=[]),
    all=dict(type='bool', default=False),
    match=dict(type='str'),
    parallel=dict(type='int', default=8),
    wait=dict(type='float', default=3),
    adapter=dict(type='str'),
    **COMMON_OPTIONS
)

# The companion's summary gives each device's outcome in the window program's words;
# this one is a whole upload.
FINISHED = 'Data transmit finish'


def succeeded(entry):
    if isinstance(entry.get('ok'), bool):
        return entry['ok']
    if 'status' in entry:
        return entry['status'] == 'ok'
    return entry.get('result', entry.get('outcome')) == FINISHED


def device_of(entry):
    for key in ('device', 'ip', 'target'):
        if entry.get(key):
            return entry[key]
    return '?'


def outcome_of(entry):
    for key in ('result', 'outcome', 'message'):
        if entry.get(key):
            return entry[key]
    return 'failed'


def summary_entries(stdout):
    try:
        summary = json.loads(stdout)
    except ValueError:
        return None
    if isinstance(summary, dict):
        summary = summary.get('devices', summary.get('results'))
    return summary if isinstance(summary, list) else None


def table_entries(stdout):
    """The summary table of a companion without --json: DEVICE, STATUS, RESULT."""
    rows = [line.split(None, 2) for line in stdout.splitlines() if line.strip()]
    if not rows or rows[0][:2] != ['DEVICE', 'STATUS']:
        return None
    return [dict(device=r[0], status=r[1], result=r[2] if len(r) > 2 else '') for r in rows[1:] if len(r) >= 2]


def resolved_targets(module, apctl, p, takes_all, takes_mac):
    """The targets as the companion takes them. One that takes only addresses gets the
    addresses of MAC targets, and of every device matching --all --match, from one search."""
    resolve_all = p['all'] and not takes_all
    if not resolve_all and (takes_mac or not any(normalize_mac(t) for t in p['targets'])):
        return p['targets']
    devices = apctl.discover([p['adapter']] if p['adapter'] else [], p['wait'])[0]
    if resolve_all:
        pattern = p['match']
        return [d['ip'] for d in devices if pattern is None or fnmatch.fnmatchcase(d.get('name', ''), pattern)
                or fnmatch.fnmatchcase(d.get('essId', ''), pattern)]
    addresses = []
    for target in p['targets']:
        mac = normalize_mac(target)
        if mac is None:
            addresses.append(target)
            continue
        found = [d['ip'] for d in devices if normalize_mac(d.get('mac')) == mac]
        if not found:
            module.fail_json(msg='no device with the MAC address %s answered the search' % mac, rc=2)
        addresses.append(found[0])
    # A target given twice is uploaded to once.
    return list(dict.fromkeys(addresses))


def main():
    module = AnsibleModule(
        argument_spec=ARGUMENT_SPEC,
        mutually_exclusive=[('targets', 'all')],
        required_one_of=[('targets', 'all')],
        required_by=dict(match='all'),
        supports_check_mode=True)
    p = module.params
    if not 1 <= p['parallel'] <= 64:
        module.fail_json(msg='parallel must be 1 to 64, not %d' % p['parallel'])
    apctl = Apctl(module)

    if module.check_mode:
        if p['targets']:
            whom = ', '.join(p['targets'])
        elif p['match'] is not None:
            whom = 'every device whose name or ESS-ID matches %s' % p['match']
        else:
            whom = 'every device that answers'
        module.exit_json(changed=True, msg='would upload %s to %s' % (p['image'], whom))

    try:
        # What this companion's upgrade takes, from its own help text.
        usage = apctl.command_help('upgrade')
        parallel, takes_all, takes_mac, as_json, takes_wait = (
            '--parallel' in usage, '--all' in usage, 'MAC' in usage, '--json' in usage, '--wait' in usage)
        targets = resolved_targets(module, apctl, p, takes_all, takes_mac)
        if not targets and not (p['all'] and takes_all):
            module.exit_json(changed=False, results=[], msg='no device matches')
        args = ['upgrade', p['image']] + targets
        if p['all'] and takes_all:
            args.append('--all')
            if p['match'] is not None:
                args += ['--match', p['match']]
        searches = (p['all'] and takes_all) or (takes_mac and any(normalize_mac(t) for t in targets))
        if searches and takes_wait:
            args += ['--wait', wait_text(p['wait'])]
        if parallel:
            args += ['--parallel', str(p['parallel'])]
        if as_json:
            args.append('--json')
        if p['adapter']:
            args += ['--adapter', p['adapter']]
    except ApctlError as e:
        e.fail(module)
    command = [apctl.path] + args

    try:
        stdout, _ = apctl.run(args)
        rc, stderr, error = 0, '', None
    except ApctlError as e:
        stdout, stderr, rc, error = e.stdout, e.stderr, e.rc, e
    entries = summary_entries(stdout) if as_json else table_entries(stdout)
    if entries is None:
        # Bad input or no network: the companion printed no summary, only its message.
        if error is not None:
            error.fail(module, command=command)
        module.fail_json(msg='corvane-apctl printed no summary', rc=rc, stdout=stdout, command=command)
    results = [dict(entry, changed=succeeded(entry)) for entry in entries if isinstance(entry, dict)]
    changed = any(r['changed'] for r in results)
    if error is not None:
        failed = ['%s: %s' % (device_of(r), outcome_of(r)) for r in results if not r['changed']]
        msg = '\n'.join(filter(None, [error.msg if error.msg.startswith('corvane-apctl:') else '', '\n'.join(failed)]))
        module.fail_json(msg=msg or error.msg, rc=rc, changed=changed, results=results, stderr=stderr,
                         command=command)
    module.exit_json(changed=changed, results=results, rc=rc, command=command)


if __name__ == '__main__':
    main()
