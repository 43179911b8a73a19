#!/usr/bin/python3
"""The corvane.ap modules against a stand-in corvane-apctl that prints what a test gives
it and records each argument vector: which commands a module runs (and which it must not,
in check mode or when nothing needs changing), and how the companion's output, messages
and exit statuses become the task's result.

    test_modules.py COLLECTIONS_DIR   (holding ansible_collections/corvane/ap)
"""
import json
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

COLLECTIONS = os.path.abspath(sys.argv.pop(1))
MODULES = os.path.join(COLLECTIONS, 'ansible_collections', 'corvane', 'ap', 'plugins', 'modules')

# Answers by command: (stdout, stderr, exit status).
FAKE = textwrap.dedent('''\
    #!%s
    import json, sys
    here = sys.argv[0].rsplit('/', 1)[0]
    with open(here + '/calls', 'a') as f:
        f.write(json.dumps(sys.argv[1:]) + '\\n')
    with open(here + '/answers') as f:
        answers = json.load(f)
    key = sys.argv[1] + (' --help' if '--help' in sys.argv else '')
    out, err, rc = answers[key]
    sys.stdout.write(out)
    sys.stderr.write(err)
    sys.exit(rc)
    ''') % sys.executable

LOBBY = {'name': 'AP-Lobby', 'ip': '10.99.0.1', 'essId': 'Office', 'channel': 11, 'wep': True,
         'mac': '00-0A-FF-3C-41-01', 'adapter': 'eth1', 'adapterIp': '10.77.0.1'}
STORE = {'name': 'AP-Store', 'ip': '10.99.0.2', 'essId': 'Store', 'channel': '6', 'wep': 'Disabled',
         'mac': '00-0A-FF-3C-41-02', 'adapter': 'eth1', 'adapterIp': '10.77.0.1'}
SEARCHING = 'Searching through eth1 (10.77.0.1), eth2 (10.78.0.1) for 1 s\n'
FOUND = (json.dumps([LOBBY, STORE]), SEARCHING, 0)
PARALLEL_HELP = ('Usage: corvane-apctl upgrade IMAGE TARGET... [--wait S] [--parallel N] [--all [--match GLOB]] [--json]\n'
                 'A target is the IP or MAC address of a device.\n', '', 0)
# Parallel uploads to addresses only.
ADDRESSES_HELP = ('Usage: corvane-apctl upgrade IMAGE DEVICE_IP... [--adapter IFACE] [--parallel N] [--json]\n', '', 0)
SERIAL_HELP = ('Usage: corvane-apctl upgrade IMAGE DEVICE_IP... [--adapter IFACE]\n', '', 0)


class ModuleRun(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.apctl = os.path.join(self.dir.name, 'corvane-apctl')
        with open(self.apctl, 'w') as f:
            f.write(FAKE)
        os.chmod(self.apctl, 0o755)

    def tearDown(self):
        self.dir.cleanup()

    def run_module(self, name, answers, check_mode=False, **args):
        with open(os.path.join(self.dir.name, 'answers'), 'w') as f:
            json.dump(answers, f)
        args = dict(args, executable=self.apctl, _ansible_check_mode=check_mode)
        env = dict(os.environ, PYTHONPATH=COLLECTIONS)
        done = subprocess.run([sys.executable, os.path.join(MODULES, name + '.py')],
                              input=json.dumps({'ANSIBLE_MODULE_ARGS': args}), capture_output=True, text=True,
                              env=env, timeout=60)
        try:
            result = json.loads(done.stdout)
        except ValueError:
            self.fail('%s printed no result: %s %s' % (name, done.stdout, done.stderr))
        return result, self.calls()

    def calls(self):
        path = os.path.join(self.dir.name, 'calls')
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [json.loads(line) for line in f]

    def forget_calls(self):
        path = os.path.join(self.dir.name, 'calls')
        if os.path.exists(path):
            os.remove(path)


class Discover(ModuleRun):
    def test_devices_typed_and_adapters_searched(self):
        result, calls = self.run_module('discover', {'discover': FOUND}, adapters=['eth1', 'eth2'], wait=1.5)
        self.assertEqual(calls, [['discover', '--json', '--adapter', 'eth1', '--adapter', 'eth2', '--wait', '1.5']])
        facts = result['ansible_facts']
        self.assertFalse(result['changed'])
        # The companion's keys, and the same in snake_case as modules name them.
        self.assertEqual(facts['corvane_ap_devices'][0], dict(LOBBY, ess_id='Office', adapter_ip='10.77.0.1'))
        # The list's texts of an older companion become the documented types.
        self.assertEqual((facts['corvane_ap_devices'][1]['channel'], facts['corvane_ap_devices'][1]['wep']), (6, False))
        self.assertEqual(facts['corvane_ap_adapters'], [{'name': 'eth1', 'ip': '10.77.0.1'},
                                                        {'name': 'eth2', 'ip': '10.78.0.1'}])

    def test_failures_carry_the_companions_message_and_status(self):
        for answer, msg in [
                (('', 'corvane-apctl: no usable network adapter\n', 1), 'corvane-apctl: no usable network adapter'),
                (('', 'corvane-apctl: eth9 is not a usable adapter\nRun ...\n', 2),
                 'corvane-apctl: eth9 is not a usable adapter'),
                (('', '', 1), 'corvane-apctl exited with status 1')]:
            with self.subTest(answer=answer):
                result, _ = self.run_module('discover', {'discover': answer})
                self.assertTrue(result.get('failed'), result)
                self.assertEqual((result['msg'], result['rc']), (msg, answer[2]))


STATIC = dict(ip='10.99.0.50', mask='255.255.0.0', gateway='10.99.0.254', wait=1)
SET_LOBBY = ['set-ip', '--ip', '10.99.0.50', '--mask', '255.255.0.0', '--gateway', '10.99.0.254',
             '--adapter', 'eth1', '--wait', '1', '--', '00-0A-FF-3C-41-01']
DHCP_STORE = ['dhcp', '--adapter', 'eth1', '--wait', '1', '--', '00-0A-FF-3C-41-02']
DRY_RUN_HELP = ('Usage: corvane-apctl set-ip TARGET --ip A --mask M --gateway G [--dry-run]\n', '', 0)


def dry_run(args):
    return args[:-2] + ['--dry-run'] + args[-2:]


class Address(ModuleRun):
    def test_what_is_sent(self):
        # (arguments, check mode, changed, the request that goes, or would go, out after
        # the search, the companion's runs after the search)
        at_own_address = dict(STATIC, ip='10.99.0.1')
        cases = [
            (dict(mac='00:0a:ff:3c:41:01', **STATIC), False, True, SET_LOBBY, [SET_LOBBY]),
            # Check mode: the companion checks the input and sends nothing.
            (dict(mac='00:0a:ff:3c:41:01', **STATIC), True, True, SET_LOBBY,
             [['set-ip', '--help'], dry_run(SET_LOBBY)]),
            (dict(mac='00-0A-FF-3C-41-01', **at_own_address), False, False, None, []),
            (dict(mac='00-0A-FF-3C-41-01', **at_own_address), True, False, None, []),
            (dict(mac='00-0A-FF-3C-41-01', force=True, **at_own_address), False, True,
             SET_LOBBY[:2] + ['10.99.0.1'] + SET_LOBBY[3:], [SET_LOBBY[:2] + ['10.99.0.1'] + SET_LOBBY[3:]]),
            # A device's answer does not tell DHCP: always sent.
            (dict(mac='00-0A-FF-3C-41-02', state='dhcp', wait=1), False, True, DHCP_STORE, [DHCP_STORE]),
            # An older companion without --dry-run: nothing runs after its help.
            (dict(mac='00-0A-FF-3C-41-02', state='dhcp', wait=1), True, True, DHCP_STORE, [['dhcp', '--help']]),
        ]
        answers = {'discover': FOUND, 'set-ip': ('Set IP OK\n', '', 0), 'dhcp': ('Set DHCP OK\n', '', 0),
                   'set-ip --help': DRY_RUN_HELP, 'dhcp --help': ('Usage: corvane-apctl dhcp TARGET...\n', '', 0)}
        for args, check, changed, request, runs in cases:
            with self.subTest(args=args, check=check):
                self.forget_calls()
                result, calls = self.run_module('address', answers, check_mode=check, **args)
                self.assertFalse(result.get('failed'), result)
                self.assertEqual(result['changed'], changed)
                self.assertEqual(calls[0], ['discover', '--json', '--wait', '1'])
                self.assertEqual(calls[1:], runs)
                if request:
                    self.assertEqual(result['command'][1:], request)

    def test_check_mode_fails_what_the_run_would_refuse(self):
        refused = ('', 'corvane-apctl: 10.99.0.255 is the broadcast address of 10.99.0.0/24, not a device\'s address\n', 2)
        answers = {'discover': FOUND, 'set-ip --help': DRY_RUN_HELP, 'set-ip': refused}
        result, calls = self.run_module('address', answers, check_mode=True, mac='00-0A-FF-3C-41-01',
                                        ip='10.99.0.255', mask='255.255.255.0', gateway='0.0.0.0', wait=1)
        self.assertTrue(result.get('failed'), result)
        self.assertEqual((result['msg'], result['rc']), (refused[1].strip(), 2))
        self.assertIn('--dry-run', calls[-1])

    def test_failures(self):
        cases = [
            # The device refused: its answer is the message.
            ({'set-ip': ('Set IP Failure \n', '', 1)}, 'Set IP Failure ', 1),
            ({'set-ip': ('', 'corvane-apctl: no answer from the device within 1 s\n', 1)},
             'corvane-apctl: no answer from the device within 1 s', 1),
            ({'set-ip': ('', 'corvane-apctl: 10.99.0.255 is not a valid IP address\n', 2)},
             'corvane-apctl: 10.99.0.255 is not a valid IP address', 2),
        ]
        for answers, msg, rc in cases:
            with self.subTest(msg=msg):
                result, _ = self.run_module('address', dict(answers, discover=FOUND), mac='00-0A-FF-3C-41-01',
                                            **STATIC)
                self.assertTrue(result.get('failed'), result)
                self.assertEqual((result['msg'], result['rc']), (msg, rc))

    def test_unknown_mac_sends_nothing(self):
        result, calls = self.run_module('address', {'discover': FOUND}, mac='00-0A-FF-3C-41-77', **STATIC)
        self.assertTrue(result.get('failed'), result)
        # As the companion's: a named device that did not answer is status 1.
        self.assertEqual(result['rc'], 1)
        self.assertIn('00-0A-FF-3C-41-77', result['msg'])
        self.assertEqual([c[0] for c in calls], ['discover'])

    def test_bad_mac_runs_nothing(self):
        result, calls = self.run_module('address', {}, mac='00-0A-FF-3C-41', **STATIC)
        self.assertTrue(result.get('failed'), result)
        self.assertEqual(calls, [])


class Firmware(ModuleRun):
    def summary(self, *entries):
        return json.dumps([dict(device=d, ok=ok, result=text, seconds=0.4, bytes=100000) for d, ok, text in entries])

    def test_parallel_summary(self):
        answers = {'upgrade --help': PARALLEL_HELP,
                   'upgrade': (self.summary(('10.99.0.1', True, 'Data transmit finish'),
                                            ('10.99.0.2', True, 'Data transmit finish')), '', 0)}
        result, calls = self.run_module('firmware', answers, image='/srv/fw.bin', all=True, match='AP-*', parallel=20)
        self.assertEqual(calls[1], ['upgrade', '--all', '--match', 'AP-*', '--wait', '3', '--parallel', '20', '--json',
                                    '--', '/srv/fw.bin'])
        # A search for MACs, as long as the task says.
        self.forget_calls()
        self.run_module('firmware', answers, image='/srv/fw.bin', targets=['00-0a-ff-3c-41-01'], wait=0.5)
        self.assertEqual(self.calls()[1], ['upgrade', '--wait', '0.5', '--parallel', '8', '--json', '--', '/srv/fw.bin',
                                           '00-0a-ff-3c-41-01'])
        self.assertTrue(result['changed'])
        self.assertFalse(result.get('failed'), result)
        self.assertEqual([(r['device'], r['changed']) for r in result['results']],
                         [('10.99.0.1', True), ('10.99.0.2', True)])

    def test_targets_the_companion_does_not_take(self):
        summary = (self.summary(('10.99.0.2', True, 'Data transmit finish')), '', 0)
        answers = {'upgrade --help': ADDRESSES_HELP, 'discover': FOUND, 'upgrade': summary}
        for args, targets in [(dict(all=True, match='Store'), ['10.99.0.2']),
                              (dict(targets=['00:0a:ff:3c:41:02', '10.99.0.1']), ['10.99.0.2', '10.99.0.1'])]:
            with self.subTest(args=args):
                self.forget_calls()
                result, calls = self.run_module('firmware', answers, image='/srv/fw.bin', **args)
                self.assertEqual([c[0] for c in calls], ['upgrade', 'discover', 'upgrade'])
                self.assertEqual(calls[-1], ['upgrade', '--parallel', '8', '--json', '--', '/srv/fw.bin'] + targets)
                self.assertFalse(result.get('failed'), result)

    def test_one_device_fails(self):
        answers = {'upgrade --help': PARALLEL_HELP,
                   'upgrade': (self.summary(('10.99.0.1', True, 'Data transmit finish'),
                                            ('10.99.0.9', False, 'Time Out')), '', 1)}
        result, _ = self.run_module('firmware', answers, image='/srv/fw.bin', targets=['10.99.0.1', '10.99.0.9'])
        self.assertTrue(result['failed'])
        self.assertTrue(result['changed'])
        self.assertEqual((result['msg'], result['rc']), ('10.99.0.9: Time Out', 1))
        self.assertEqual([r['changed'] for r in result['results']], [True, False])

    def test_refused_image(self):
        answers = {'upgrade --help': PARALLEL_HELP,
                   'upgrade': ('', 'corvane-apctl: /srv/fw.bin: This file is empty.\n', 2)}
        result, _ = self.run_module('firmware', answers, image='/srv/fw.bin', targets=['10.99.0.1'])
        self.assertTrue(result['failed'])
        self.assertEqual((result['msg'], result['rc']), ('corvane-apctl: /srv/fw.bin: This file is empty.', 2))

    def test_serial_companion(self):
        table = ('DEVICE      STATUS  RESULT\n10.99.0.1   ok      Data transmit finish\n'
                 '10.99.0.2   failed  Time Out\n')
        answers = {'upgrade --help': SERIAL_HELP, 'discover': FOUND, 'upgrade': (table, '', 1)}
        # A MAC and an address naming the same device: one upload.
        result, calls = self.run_module('firmware', answers, image='/srv/fw.bin',
                                        targets=['00-0a-ff-3c-41-01', '10.99.0.1', '10.99.0.2'])
        self.assertEqual(calls[-1], ['upgrade', '--', '/srv/fw.bin', '10.99.0.1', '10.99.0.2'])
        self.assertEqual((result['msg'], result['rc'], result['changed']), ('10.99.0.2: Time Out', 1, True))
        # --all --match on the name or the ESS-ID.
        result, calls = self.run_module('firmware', dict(answers, upgrade=(table.splitlines(True)[0], '', 0)),
                                        image='/srv/fw.bin', all=True, match='Store')
        self.assertEqual(calls[-1], ['upgrade', '--', '/srv/fw.bin', '10.99.0.2'])

    def test_check_mode_names_the_devices(self):
        dry = ('Usage: corvane-apctl upgrade IMAGE TARGET... [--wait S] [--parallel N] [--all [--match GLOB]] [--json] '
               '[--dry-run]\nA target is the IP or MAC address of a device.\n', '', 0)
        not_sent = json.dumps([dict(device='10.99.0.1', ok=False, outcome='not-sent', result='dry run: not sent')])
        result, calls = self.run_module('firmware', {'upgrade --help': dry, 'upgrade': (not_sent, '', 0)},
                                        check_mode=True, image='/nowhere/fw.bin', all=True, match='AP-L*')
        self.assertEqual(calls[1], ['upgrade', '--all', '--match', 'AP-L*', '--wait', '3', '--parallel', '8', '--json',
                                    '--dry-run', '--', '/nowhere/fw.bin'])
        self.assertEqual((result['changed'], result['would_upgrade']), (True, ['10.99.0.1']))
        self.assertIn('10.99.0.1', result['msg'])
        # What the companion refuses in the real run fails the check too.
        refused = ('', 'corvane-apctl: 10.99.0.255 is the broadcast address of 10.99.0.0/24\n', 2)
        result, _ = self.run_module('firmware', {'upgrade --help': dry, 'upgrade': refused}, check_mode=True,
                                    image='/nowhere/fw.bin', targets=['10.99.0.255'])
        self.assertTrue(result.get('failed'), result)
        self.assertEqual(result['rc'], 2)
        # An older companion: the module's own search and match; no upload.
        self.forget_calls()
        result, calls = self.run_module('firmware', {'upgrade --help': ADDRESSES_HELP, 'discover': FOUND},
                                        check_mode=True, image='/nowhere/fw.bin', all=True, match='Store')
        self.assertEqual(result['would_upgrade'], ['10.99.0.2'])
        self.assertEqual(calls, [['upgrade', '--help'], ['discover', '--json', '--wait', '3']])

    def test_refused_before_the_companion_runs(self):
        # Each would reach the companion's command line as an option or a search for all.
        for args in [dict(targets=['--all']), dict(targets=['10.99.0.1', '-v']), dict(targets=['AP-Lobby']),
                     dict(targets=['10.99.0.01']), dict(all=True, match=''),
                     dict(targets=['10.99.0.1'], parallel=0), dict(targets=['10.99.0.1'], parallel=151)]:
            for check in (False, True):
                with self.subTest(args=args, check=check):
                    self.forget_calls()
                    result, calls = self.run_module('firmware', {'upgrade --help': PARALLEL_HELP}, check_mode=check,
                                                    image='/srv/fw.bin', **args)
                    self.assertTrue(result.get('failed'), result)
                    self.assertEqual(result['rc'], 2)
                    self.assertEqual(calls, [])

    def test_image_and_targets_after_the_end_of_options(self):
        answers = {'upgrade --help': PARALLEL_HELP,
                   'upgrade': (self.summary(('10.99.0.1', True, 'Data transmit finish')), '', 0)}
        _, calls = self.run_module('firmware', answers, image='-rf.bin', targets=['10.99.0.1'])
        self.assertEqual(calls[-1][-3:], ['--', '-rf.bin', '10.99.0.1'])


if __name__ == '__main__':
    unittest.main(verbosity=1)
