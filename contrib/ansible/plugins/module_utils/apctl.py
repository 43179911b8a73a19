# Copyright (C) 2026 Corvane Networks
# All rights reserved; see LICENSE.
"""Runs corvane-apctl on the managed host and turns what it prints into module results.

The companion does the work; this only builds its argument vector, reads its JSON and
passes its failures on with its own words and exit status.
"""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import re

# Every error line of the companion starts with its name.
_ERROR_PREFIX = 'corvane-apctl:'
# The status line that names the adapters a search went through, e.g.
# "Searching through eth0 (10.77.0.1), eth1 (10.78.0.1) for 3 s".
_SEARCHING = re.compile(r'^Searching through (?P<adapters>.*) for [0-9.]+ s$')
_ADAPTER = re.compile(r'(?P<name>[^,()\s]+) \((?P<ip>[0-9.]+)\)')
_MAC = re.compile(r'^[0-9A-Fa-f]{2}([-:][0-9A-Fa-f]{2}){5}$')
# Plain dotted decimal, as the companion takes it: no leading zeros, no octal or hex.
_OCTET = r'(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])'
_IPV4 = re.compile(r'^%s(\.%s){3}$' % (_OCTET, _OCTET))
# The companion's JSON keys that the modules also return in snake_case; the old
# spelling stays for one release (see CHANGELOG.md).
_SNAKE_CASE = (('essId', 'ess_id'), ('adapterIp', 'adapter_ip'))

COMMON_OPTIONS = dict(
    executable=dict(type='path'),
)


class ApctlError(Exception):
    """A run of the companion that failed: its message, exit status and output."""

    def __init__(self, msg, rc, stdout, stderr):
        super(ApctlError, self).__init__(msg)
        self.msg = msg
        self.rc = rc
        self.stdout = stdout
        self.stderr = stderr

    def fail(self, module, **extra):
        module.fail_json(msg=self.msg, rc=self.rc, stdout=self.stdout, stderr=self.stderr, **extra)


def failure_message(rc, stdout, stderr):
    """The companion's own words for a failed run: its error lines, else the device's
    answer it printed (such as "Set IP Failure "), else its exit status."""
    errors = [line for line in stderr.splitlines() if line.startswith(_ERROR_PREFIX)]
    if errors:
        return '\n'.join(errors)
    answer = stdout.strip('\n')
    if answer and not answer.lstrip().startswith(('[', '{')):
        return answer
    return 'corvane-apctl exited with status %d' % rc


def normalize_mac(text):
    """00:0a:ff:3c:41:9b and 00-0A-FF-3C-41-9B name the same device; the companion
    prints the second form."""
    if not _MAC.match(text or ''):
        return None
    return text.replace(':', '-').upper()


def is_ipv4(text):
    return bool(_IPV4.match(text or ''))


def target_problem(text):
    """Why a target is not one the companion may be given, or None. Anything but an
    address or a MAC (such as "--all") would reach its command line as something else."""
    if is_ipv4(text) or normalize_mac(text):
        return None
    return ('%r is neither a device\'s IPv4 address (plain dotted decimal such as 10.99.0.5) nor its '
            'MAC address (such as 00-0A-FF-3C-41-9B)' % text)


class Apctl:
    def __init__(self, module):
        self.module = module
        self.path = module.params.get('executable') or module.get_bin_path('corvane-apctl', required=True)

    def run(self, args):
        """Runs the companion with an argument vector (never a shell line); returns
        (stdout, stderr) or raises ApctlError with its message and status."""
        rc, stdout, stderr = self.module.run_command([self.path] + args, encoding='utf-8', errors='surrogate_or_replace')
        if rc != 0:
            raise ApctlError(failure_message(rc, stdout, stderr), rc, stdout, stderr)
        return stdout, stderr

    def run_json(self, args):
        stdout, stderr = self.run(args)
        try:
            return json.loads(stdout), stdout, stderr
        except ValueError as e:
            raise ApctlError('corvane-apctl printed no JSON document: %s' % e, 0, stdout, stderr)

    def discover(self, adapters=None, wait=None):
        """One search: (devices, adapters searched, stdout, stderr)."""
        args = ['discover', '--json']
        for adapter in adapters or []:
            args += ['--adapter', adapter]
        if wait is not None:
            args += ['--wait', wait_text(wait)]
        devices, stdout, stderr = self.run_json(args)
        if isinstance(devices, dict):
            devices = devices.get('devices', [])
        devices = [typed_device(d) for d in devices if isinstance(d, dict)]
        return devices, searched_adapters(stderr, devices), stdout, stderr

    def command_help(self, command):
        """The companion's help text of one command, to learn which options it offers."""
        stdout, _ = self.run([command, '--help'])
        return stdout


def command_line(command, options, positionals):
    """An argument vector whose values the companion cannot take for options: every
    positional value comes after "--"."""
    return [command] + list(options) + ['--'] + list(positionals)


def typed_device(device):
    """A channel as a number and WEP as a boolean, also from a companion that prints the
    list's texts ("11", "Enabled")."""
    d = dict(device)
    channel = d.get('channel')
    if isinstance(channel, str) and channel.isdigit():
        d['channel'] = int(channel)
    if d.get('wep') in ('Enabled', 'Disabled'):
        d['wep'] = d['wep'] == 'Enabled'
    for old, new in _SNAKE_CASE:
        if old in d and new not in d:
            d[new] = d[old]
    return d


def wait_text(seconds):
    # 3.0 as "3": the companion's own output then names the time as the user gave it.
    return ('%g' % seconds) if float(seconds) != int(seconds) else str(int(seconds))


def searched_adapters(stderr, devices):
    """The adapters the search went through, from the companion's status line; when it
    printed none, those that devices answered on."""
    for line in stderr.splitlines():
        m = _SEARCHING.match(line.strip())
        if m:
            return [dict(name=a.group('name'), ip=a.group('ip')) for a in _ADAPTER.finditer(m.group('adapters'))]
    seen = []
    for device in devices:
        entry = dict(name=device.get('adapter'), ip=device.get('adapterIp'))
        if entry not in seen:
            seen.append(entry)
    return seen
