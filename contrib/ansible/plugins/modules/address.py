#!/usr/bin/python
# Copyright (C) 2026 Corvane Networks
# All rights reserved; see LICENSE.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: address
short_description: Give a Corvane wireless access point a static address or DHCP
version_added: "1.0.0"
description:
  - Searches first with C(corvane-apctl discover --json) on the managed host and finds the
    device by its MAC address.
  - With I(state=static), when the device already answers from I(ip), nothing is sent and
    the task reports no change. Otherwise C(corvane-apctl set-ip) sends the Set-IP request
    through the adapter the device answered on, and the confirming follow-up after the
    device's success.
  - With I(state=dhcp), C(corvane-apctl dhcp) switches the device to DHCP. A device's
    answer to the search does not tell whether it uses DHCP, so this request is sent on
    every run and always reports a change.
  - Sends UDP from host port 4001 to device port 4000 by broadcast on the device's
    adapter. Needs no root privileges.
options:
  mac:
    description:
      - The device's MAC address, as C(00-0A-FF-3C-41-9B) or C(00:0a:ff:3c:41:9b).
    type: str
    required: true
  state:
    description:
      - C(static) gives the device I(ip), I(mask) and I(gateway); C(dhcp) switches it to DHCP.
    type: str
    choices: [static, dhcp]
    default: static
  ip:
    description:
      - The device's new address. Required with I(state=static).
    type: str
  mask:
    description:
      - The subnet mask. Required with I(state=static).
    type: str
  gateway:
    description:
      - The default gateway. Required with I(state=static); C(0.0.0.0) for none.
    type: str
  force:
    description:
      - Send the request even when the device already answers from I(ip). The search
        shows a device's address but not its mask or gateway, so a change of those alone
        needs this.
    type: bool
    default: false
  adapters:
    description:
      - Search through these adapters only (interface names).
    type: list
    elements: str
    default: []
  wait:
    description:
      - How long the search, and then the device's answer to the request, may take, in
        seconds each.
    type: float
    default: 3
  executable:
    description:
      - Path of C(corvane-apctl) on the managed host; by default looked up on C(PATH).
    type: path
attributes:
  check_mode:
    support: full
    details:
      - The search runs (it changes nothing on a device); no Set-IP request is sent, and the
        result says whether one would be.
      - The companion checks the address, mask and gateway as in the real run
        (C(set-ip --dry-run)), so an address the real run would refuse fails in check
        mode too.
  diff_mode:
    support: full
notes:
  - A device that reports a failure or does not answer the request, and an address the
    companion refuses, fail the task with the companion's message in I(msg) and its exit
    status in I(rc) (1 for a device failure or no answer, 2 for bad input).
  - A device that does not answer the search fails the task with I(rc=1) and the list of
    the devices that did answer; nothing is sent to it.
seealso:
  - module: corvane.ap.discover
author:
  - Corvane Networks
'''

EXAMPLES = r'''
- name: The lobby access point at 10.20.0.11
  corvane.ap.address:
    mac: 00-0A-FF-3C-41-9B
    ip: 10.20.0.11
    mask: 255.255.255.0
    gateway: 10.20.0.1

- name: The store's access point takes its address by DHCP
  corvane.ap.address:
    mac: 00:0a:ff:3c:41:9c
    state: dhcp

- name: Addresses from a per-site table
  corvane.ap.address:
    mac: "{{ item.mac }}"
    ip: "{{ item.ip }}"
    mask: "{{ item.mask }}"
    gateway: "{{ item.gateway }}"
  loop: "{{ corvane_ap_addresses }}"
'''

RETURN = r'''
device:
  description:
    - The device as the search found it, before any change, with the keys of
      C(corvane.ap.discover)'s devices (I(essId) and I(adapterIp) also, deprecated).
  returned: when the device answered the search
  type: dict
  sample: {"name": "AP-Lobby", "ip": "10.20.0.99", "ess_id": "Office", "channel": 11, "wep": true,
           "mac": "00-0A-FF-3C-41-9B", "adapter": "eth1", "adapter_ip": "10.20.0.2"}
answer:
  description: The device's answer as the companion printed it.
  returned: when a request was sent
  type: str
  sample: Set IP OK
command:
  description: The companion's argument vector of the request; in check mode the one that would run.
  returned: when a request was, or would be, sent
  type: list
  elements: str
rc:
  description: The companion's exit status.
  returned: when a request was sent, and on failure
  type: int
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.corvane.ap.plugins.module_utils.apctl import (
    COMMON_OPTIONS, Apctl, ApctlError, command_line, normalize_mac, wait_text)

ARGUMENT_SPEC = dict(
    mac=dict(type='str', required=True),
    state=dict(type='str', choices=['static', 'dhcp'], default='static'),
    ip=dict(type='str'),
    mask=dict(type='str'),
    gateway=dict(type='str'),
    force=dict(type='bool', default=False),
    adapters=dict(type='list', elements='str', default=[]),
    wait=dict(type='float', default=3),
    **COMMON_OPTIONS
)


def main():
    module = AnsibleModule(
        argument_spec=ARGUMENT_SPEC,
        required_if=[('state', 'static', ('ip', 'mask', 'gateway'))],
        supports_check_mode=True)
    p = module.params
    mac = normalize_mac(p['mac'])
    if mac is None:
        module.fail_json(msg='%s is not a MAC address (six hex pairs such as 00-0A-FF-3C-41-9B)' % p['mac'])
    apctl = Apctl(module)

    try:
        devices, _, _, _ = apctl.discover(p['adapters'], p['wait'])
    except ApctlError as e:
        e.fail(module)
    device = next((d for d in devices if normalize_mac(d.get('mac')) == mac), None)

    if device is not None and p['state'] == 'static' and device.get('ip') == p['ip'] and not p['force']:
        module.exit_json(changed=False, device=device, msg='%s already answers from %s' % (mac, p['ip']))

    if device is None:
        # Nothing is sent blind: the companion would broadcast the request anyway when it is
        # told the adapter. Its exit status for a device that did not answer is 1.
        module.fail_json(msg='no device with the MAC address %s answered the search within %s s'
                         % (mac, wait_text(p['wait'])), rc=1, devices=devices)
    # The adapter the device answered on: the request goes there without a second search.
    options = ['--ip', p['ip'], '--mask', p['mask'], '--gateway', p['gateway']] if p['state'] == 'static' else []
    options += ['--adapter', device['adapter'], '--wait', wait_text(p['wait'])]
    command = 'set-ip' if p['state'] == 'static' else 'dhcp'
    args = command_line(command, options, [mac])

    before = device.get('ip')
    after = p['ip'] if p['state'] == 'static' else 'dhcp'
    diff = dict(before='%s: %s\n' % (mac, before), after='%s: %s\n' % (mac, after))
    if module.check_mode:
        # The companion checks the input as the real run would and sends nothing.
        try:
            if '--dry-run' in apctl.command_help(command):
                apctl.run(command_line(command, options + ['--dry-run'], [mac]))
        except ApctlError as e:
            e.fail(module, device=device, command=[apctl.path] + args)
        module.exit_json(changed=True, device=device, command=[apctl.path] + args, diff=diff)
    try:
        stdout, _ = apctl.run(args)
    except ApctlError as e:
        e.fail(module, device=device, command=[apctl.path] + args)
    module.exit_json(changed=True, device=device, answer=stdout.strip('\n'), command=[apctl.path] + args,
                     rc=0, diff=diff)


if __name__ == '__main__':
    main()
