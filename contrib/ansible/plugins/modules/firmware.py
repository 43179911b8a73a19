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
      - The devices, each by IP address (plain dotted decimal) or MAC address (a MAC is
        found by one search first). Anything else fails the task before the companion
        runs.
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
      - An empty pattern fails the task; leave I(match) out to upgrade every device.
    type: str
  parallel:
    description:
      - How many devices receive the image at once (1 to 150).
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
      - The search runs (it changes nothing on a device) and the companion applies its
        own rules to the targets with C(upgrade --dry-run), so a target the real run
        would refuse fails in check mode too. No image is sent and the image is not
        read (the copy task before does not write it in check mode).
      - I(would_upgrade) names the devices that would receive the image.
  diff_mode:
    support: none
notes:
  - A failure of the companion fails the task with its message in I(msg) and its exit status
    in I(rc). A device that did not take the image makes I(rc=1), and I(msg) names each such
    device with the companion's words, such as C(Time Out). A missing or empty image makes
    I(rc=2), and nothing is sent.
  - A target that is neither an address nor a MAC, and an empty I(match), fail the task
    with I(rc=2) before the companion runs.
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
would_upgrade:
  description: The devices that the real run would upload to, as the companion names them.
  returned: in check mode
  type: list
  elements: str
  sample: ["10.20.0.11", "10.20.0.12"]
command:
  description: The companion's argument vector (options first, then C(--), the image and the targets).
  returned: when the upload ran, and in check mode with a companion that takes C(--dry-run)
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
    COMMON_OPTIONS, Apctl, ApctlError, command_line, normalize_mac, target_problem, wait_text)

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
                or fnmatch.fnmatchcase(d.get('ess_id', ''), pattern)]
    addresses = []
    for target in p['targets']:
        mac = normalize_mac(target)
        if mac is None:
            addresses.append(target)
            continue
        found = [d['ip'] for d in devices if normalize_mac(d.get('mac')) == mac]
        if not found:
            module.fail_json(msg='no device with the MAC address %s answered the search' % mac, rc=1)
        addresses.append(found[0])
    # A target given twice is uploaded to once.
    return list(dict.fromkeys(addresses))


def input_problem(p):
    """Why the task's devices cannot go to the companion as they are, or None."""
    if not 1 <= p['parallel'] <= 150:
        return 'parallel must be 1 to 150, not %d' % p['parallel']
    if p['match'] == '':
        # One empty variable would otherwise upgrade every device of the site.
        return 'match is empty; leave it out to upgrade every device that answers, or give a pattern'
    for target in p['targets']:
        problem = target_problem(target)
        if problem:
            return 'targets: %s' % problem
    return None


def upgrade_args(p, usage, targets, takes_all, dry_run=False):
    options = []
    if p['all'] and takes_all:
        options.append('--all')
        if p['match'] is not None:
            options += ['--match', p['match']]
    searches = (p['all'] and takes_all) or ('MAC' in usage and any(normalize_mac(t) for t in targets))
    if searches and '--wait' in usage:
        options += ['--wait', wait_text(p['wait'])]
    if '--parallel' in usage:
        options += ['--parallel', str(p['parallel'])]
    if '--json' in usage:
        options.append('--json')
    if p['adapter']:
        options += ['--adapter', p['adapter']]
    if dry_run:
        options.append('--dry-run')
    return command_line('upgrade', options, [p['image']] + targets)


def check_run(module, apctl, p, usage, takes_all):
    """What the real run would upload to. A companion with --dry-run finds the devices
    by its own rules (the search runs) and sends nothing; with an older one the module
    searches and matches itself."""
    if '--dry-run' in usage:
        args = upgrade_args(p, usage, p['targets'], takes_all, dry_run=True)
        try:
            stdout, _ = apctl.run(args)
        except ApctlError as e:
            e.fail(module, command=[apctl.path] + args)
        entries = summary_entries(stdout) if '--json' in usage else table_entries(stdout)
        devices = [device_of(e) for e in entries or [] if isinstance(e, dict)]
    else:
        args = None
        devices = resolved_targets(module, apctl, p, False, False)
    msg = ('would upload %s to %s' % (p['image'], ', '.join(devices)) if devices
           else 'no device would receive %s' % p['image'])
    extra = dict(command=[apctl.path] + args) if args else {}
    module.exit_json(changed=bool(devices), would_upgrade=devices, msg=msg, **extra)


def main():
    module = AnsibleModule(
        argument_spec=ARGUMENT_SPEC,
        mutually_exclusive=[('targets', 'all')],
        required_one_of=[('targets', 'all')],
        required_by=dict(match='all'),
        supports_check_mode=True)
    p = module.params
    problem = input_problem(p)
    if problem:
        module.fail_json(msg=problem, rc=2)
    apctl = Apctl(module)

    try:
        # What this companion's upgrade takes, from its own help text.
        usage = apctl.command_help('upgrade')
        takes_all, takes_mac, as_json = '--all' in usage, 'MAC' in usage, '--json' in usage
        if module.check_mode:
            check_run(module, apctl, p, usage, takes_all)
        targets = resolved_targets(module, apctl, p, takes_all, takes_mac)
        if not targets and not (p['all'] and takes_all):
            module.exit_json(changed=False, results=[], msg='no device matches')
        args = upgrade_args(p, usage, targets, takes_all)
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
