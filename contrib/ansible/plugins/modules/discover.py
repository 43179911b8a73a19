#!/usr/bin/python
# Copyright (C) 2026 Corvane Networks
# All rights reserved; see LICENSE.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: discover
short_description: Find the Corvane wireless access points on the managed host's networks
version_added: "1.0.0"
description:
  - Runs C(corvane-apctl discover --json) on the managed host. The companion broadcasts one
    discovery request through every usable adapter of that host (or the named ones) and
    lists each device that answers.
  - The search is a broadcast on the local network and never crosses a router, so run the
    module on a host at each site, not on the controller.
  - The devices become the fact C(corvane_ap_devices), the adapters searched the fact
    C(corvane_ap_adapters).
  - Sends UDP from host port 4001 to device port 4000 on each adapter. Needs no root
    privileges, but only one program at a time can hold port 4001 on an adapter.
options:
  adapters:
    description:
      - Search through these adapters only (interface names such as C(eth1)).
      - By default every usable adapter of the managed host is searched.
    type: list
    elements: str
    default: []
  wait:
    description:
      - How long to collect answers, in seconds (at most 3600).
    type: float
    default: 3
  executable:
    description:
      - Path of C(corvane-apctl) on the managed host.
      - By default it is looked up on the managed host's C(PATH).
    type: path
attributes:
  check_mode:
    support: full
    details: The search changes nothing on a device, so it also runs in check mode.
  diff_mode:
    support: none
notes:
  - A failure of the companion (no usable adapter, a busy port, an adapter that is not
    usable) fails the task with the companion's message in I(msg) and its exit status in
    I(rc).
seealso:
  - module: corvane.ap.address
  - module: corvane.ap.firmware
author:
  - Corvane Networks
'''

EXAMPLES = r'''
- name: Find the access points of the site
  corvane.ap.discover:
    wait: 5

- name: Search the wireless LAN adapter only
  corvane.ap.discover:
    adapters: [eth1]

- name: Show what answered
  ansible.builtin.debug:
    msg: "{{ item.name }} at {{ item.ip }} ({{ item.mac }}) on {{ item.adapter }}"
  loop: "{{ corvane_ap_devices }}"
'''

RETURN = r'''
ansible_facts:
  description: The devices and the adapters searched, as facts.
  returned: success
  type: dict
  contains:
    corvane_ap_devices:
      description:
        - Every device that answered, once, in the order the answers arrived; the
          companion's JSON, with I(ess_id) and I(adapter_ip) added.
      type: list
      elements: dict
      contains:
        name:
          description: Device name.
          type: str
          sample: AP-Lobby
        ip:
          description: The address the device answered from.
          type: str
          sample: 10.99.0.1
        ess_id:
          description: ESS-ID.
          type: str
          sample: Office
        essId:
          description: The same as I(ess_id); deprecated, removed in 2.0.0.
          type: str
          sample: Office
        channel:
          description: Radio channel.
          type: int
          sample: 11
        wep:
          description: Whether WEP is enabled.
          type: bool
          sample: true
        mac:
          description: MAC address, upper-case hex pairs joined by C(-).
          type: str
          sample: 00-0A-FF-3C-41-9B
        adapter:
          description: The managed host's adapter the device answered on.
          type: str
          sample: eth1
        adapter_ip:
          description: That adapter's address.
          type: str
          sample: 10.77.0.1
        adapterIp:
          description: The same as I(adapter_ip); deprecated, removed in 2.0.0.
          type: str
          sample: 10.77.0.1
    corvane_ap_adapters:
      description: The adapters the search went through.
      type: list
      elements: dict
      contains:
        name:
          description: Interface name.
          type: str
          sample: eth1
        ip:
          description: Its address.
          type: str
          sample: 10.77.0.1
devices:
  description: The same list as the fact C(corvane_ap_devices).
  returned: success
  type: list
  elements: dict
adapters:
  description: The same list as the fact C(corvane_ap_adapters).
  returned: success
  type: list
  elements: dict
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.corvane.ap.plugins.module_utils.apctl import COMMON_OPTIONS, Apctl, ApctlError

ARGUMENT_SPEC = dict(
    adapters=dict(type='list', elements='str', default=[]),
    wait=dict(type='float', default=3),
    **COMMON_OPTIONS
)


def main():
    module = AnsibleModule(argument_spec=ARGUMENT_SPEC, supports_check_mode=True)
    apctl = Apctl(module)
    try:
        devices, adapters, stdout, stderr = apctl.discover(module.params['adapters'], module.params['wait'])
    except ApctlError as e:
        e.fail(module)
    module.exit_json(changed=False, devices=devices, adapters=adapters,
                     ansible_facts=dict(corvane_ap_devices=devices, corvane_ap_adapters=adapters))


if __name__ == '__main__':
    main()
