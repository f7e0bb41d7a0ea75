#!/usr/bin/python3
"""A private D-Bus bus with a scripted NetworkManager, for the dial-up tests.

Usage: nm_peer.py SCENARIO.json EVENTS.log

Starts its own dbus-daemon, serves python-dbusmock's NetworkManager template
on it with the scenario's connections, prints the bus address as its first
line once ready, and runs until its standard input closes. What the client did
(activations, secrets handed over, deactivations, agents) goes to EVENTS.log,
one line each.

Scenario:
  {"absent": true}  (a bus without NetworkManager)
  {"connections": [{"id": "...", "type": "gsm", "password": "expected" | null, "flags": 1,
                    "bluetooth": "dun", "activate_error": ["org....Name", "text"], "activate_delay_ms": 100,
                    "course": [[delay_ms, "device"|"state"|"vpn"|"secrets"|"ip", args...], ...]}],
   "active": [{"id": "...", "type": "...", "ip": "10.0.0.5"}]}

A course runs after each activation, one step after another. "secrets" asks
the registered agent for the connection's setting and goes on only when it
answers with the expected password (a wrong one or a refusal fails the
connection as NetworkManager does).
"""

import json
import subprocess
import sys
import time
import uuid

import dbus
import dbus.mainloop.glib
import dbus.service
import dbusmock
from dbusmock import mockobject
from gi.repository import GLib

NM = 'org.freedesktop.NetworkManager'
NM_PATH = '/org/freedesktop/NetworkManager'
ACTIVE = 'org.freedesktop.NetworkManager.Connection.Active'
VPN = 'org.freedesktop.NetworkManager.VPN.Connection'
DEVICE = 'org.freedesktop.NetworkManager.Device'
IP4 = 'org.freedesktop.NetworkManager.IP4Config'
AGENT = 'org.freedesktop.NetworkManager.SecretAgent'
AGENT_MANAGER = 'org.freedesktop.NetworkManager.AgentManager'
MODEM = '/org/freedesktop/NetworkManager/Devices/modem0'

scenario = json.load(open(sys.argv[1], encoding='utf-8'))
events = open(sys.argv[2], 'a', encoding='utf-8', buffering=1)


def log(*words):
    events.write(' '.join(str(w) for w in words) + '\n')


daemon = subprocess.Popen(['dbus-daemon', '--session', '--nofork', '--print-address=1'],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
address = daemon.stdout.readline().strip()

if scenario.get('absent'):
    # A bus without NetworkManager on it.
    print(address, flush=True)
    sys.stdin.read()
    daemon.terminate()
    sys.exit(daemon.wait() and 0)

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(address)
bus_name = dbus.service.BusName(NM, bus, do_not_queue=True)
main = mockobject.DBusMockObject(bus_name, '/org/freedesktop', mockobject.OBJECT_MANAGER_IFACE, {},
                                 '/dev/null', True)
main.AddTemplate('networkmanager', None)
mockobject.objects['/org/freedesktop'] = main
nm = dbusmock.get_object(NM_PATH)

agents = []  # unique names of the registered agents, in order


class AgentManager(dbus.service.Object):
    # Needs the caller's name, which mock methods do not get; these two let
    # dbusmock's method lookup fall back to dbus-python's own.
    methods = {}
    interface = AGENT_MANAGER

    @dbus.service.method(AGENT_MANAGER, in_signature='s', sender_keyword='sender')
    def Register(self, identifier, sender=None):
        agents.append(sender)
        log('register', identifier, sender)

    @dbus.service.method(AGENT_MANAGER, in_signature='', sender_keyword='sender')
    def Unregister(self, sender=None):
        if sender in agents:
            agents.remove(sender)
        log('unregister')


agent_manager = AgentManager(bus, '/org/freedesktop/NetworkManager/AgentManager')

main.AddObject(MODEM, DEVICE, {'State': dbus.UInt32(30), 'DeviceType': dbus.UInt32(8),
                               'Interface': 'ttyUSB0', 'ActiveConnection': dbus.ObjectPath('/')}, [])

by_path = {}  # settings path -> scenario connection
actives = {}  # active path -> dict(conn, timer, failed)
counter = [0]


def add_connection(conn):
    settings = {'connection': {'id': conn['id'], 'type': conn['type'], 'uuid': str(uuid.uuid4())}}
    if 'bluetooth' in conn:
        settings['bluetooth'] = {'type': conn['bluetooth']}
    path = main.SettingsAddConnection(settings)
    by_path[str(path)] = conn
    return str(path)


def add_active(conn_path, conn, state):
    counter[0] += 1
    path = f'/org/freedesktop/NetworkManager/ActiveConnection/{counter[0]}'
    props = {'Connection': dbus.ObjectPath(conn_path), 'Id': conn['id'], 'Type': conn['type'],
             'State': dbus.UInt32(state), 'Devices': dbus.Array([dbus.ObjectPath(MODEM)], signature='o'),
             'Vpn': conn['type'] == 'vpn', 'Ip4Config': dbus.ObjectPath('/'),
             'SpecificObject': dbus.ObjectPath('/'), 'Uuid': '', 'Default': False}
    main.AddObject(path, ACTIVE, props, [])
    if conn['type'] == 'vpn':
        dbusmock.get_object(path).AddProperties(VPN, {'VpnState': dbus.UInt32(1), 'Banner': ''})
    current = list(nm.Get(NM, 'ActiveConnections'))
    nm.SetProperty(NM_PATH, NM, 'ActiveConnections', dbus.Array(current + [dbus.ObjectPath(path)], signature='o'))
    if conn.get('ip'):
        set_ip(path, conn['ip'])
    return path


def set_ip(active_path, ip):
    config = active_path.replace('ActiveConnection', 'IP4Config')
    if config not in mockobject.objects:
        main.AddObject(config, IP4, {'AddressData': dbus.Array(
            [dbus.Dictionary({'address': ip, 'prefix': dbus.UInt32(24)}, signature='sv')], signature='a{sv}')}, [])
    dbusmock.get_object(active_path).Set(ACTIVE, 'Ip4Config', dbus.ObjectPath(config))


def remove_active(path):
    current = [p for p in nm.Get(NM, 'ActiveConnections') if str(p) != path]
    nm.SetProperty(NM_PATH, NM, 'ActiveConnections', dbus.Array(current, signature='o'))
    actives.pop(path, None)
    main.RemoveObject(path)


def set_state(path, state, reason):
    obj = dbusmock.get_object(path)
    obj.Set(ACTIVE, 'State', dbus.UInt32(state))
    obj.EmitSignal(ACTIVE, 'StateChanged', 'uu', [dbus.UInt32(state), dbus.UInt32(reason)])
    if state == 4:
        remove_active(path)


def fail(path, reason, device_reason=None):
    if device_reason is not None:
        dbusmock.get_object(MODEM).EmitSignal(DEVICE, 'StateChanged', 'uuu',
                                              [dbus.UInt32(120), dbus.UInt32(60), dbus.UInt32(device_reason)])
    set_state(path, 3, reason)
    set_state(path, 4, reason)


def run_course(path):
    active = actives.get(path)
    if not active or not active['course']:
        return False
    delay, action, *args = active['course'][0]

    def step():
        if path not in actives:
            return False
        active['course'].pop(0)
        conn = active['conn']
        if action == 'device':
            dbusmock.get_object(MODEM).EmitSignal(DEVICE, 'StateChanged', 'uuu',
                                                  [dbus.UInt32(args[0]), dbus.UInt32(30), dbus.UInt32(args[1])])
        elif action == 'state':
            set_state(path, args[0], args[1])
        elif action == 'vpn':
            dbusmock.get_object(path).EmitSignal(VPN, 'VpnStateChanged', 'uu',
                                                 [dbus.UInt32(args[0]), dbus.UInt32(args[1])])
        elif action == 'ip':
            set_ip(path, args[0])
        elif action == 'secrets':
            # An optional second argument asks for another connection's secrets instead.
            asked = next(c for c in by_path.values() if c['id'] == args[1]) if len(args) > 1 else conn
            ask_secrets(path, asked, args[0])
            return False
        run_course(path)
        return False

    GLib.timeout_add(delay, step)
    return False


def ask_secrets(path, conn, setting):
    if not agents:
        log('secrets-none', conn['id'])
        fail(path, 9, 7)
        return
    # The connection comes with the request, with how its password is kept ("flags", 0 when absent).
    settings = {'connection': {'id': conn['id'], 'type': conn['type']}}
    if 'flags' in conn and setting == 'vpn':
        settings['vpn'] = {'data': dbus.Dictionary({'password-flags': str(conn['flags'])}, signature='ss')}
    elif 'flags' in conn:
        settings[setting] = {'password-flags': dbus.UInt32(conn['flags'])}
    agent = bus.get_object(agents[-1], '/org/freedesktop/NetworkManager/SecretAgent', introspect=False)

    def answered(secrets):
        got = secrets.get(setting, {})
        password = got.get('password')
        if setting == 'vpn':
            password = got.get('secrets', {}).get('password')
        log('secrets', conn['id'], setting, password)
        if password == conn.get('password'):
            run_course(path)
        else:
            fail(path, 10)

    def refused(error):
        log('secrets-refused', conn['id'], error.get_dbus_name())
        fail(path, 9, 7)

    agent.GetSecrets(dbus.Dictionary(settings, signature='sa{sv}'), dbus.ObjectPath(by_conn_path(conn)), setting,
                     dbus.Array([], signature='s'), dbus.UInt32(1), dbus_interface=AGENT,
                     reply_handler=answered, error_handler=refused, timeout=5)


def by_conn_path(conn):
    return next(p for p, c in by_path.items() if c is conn)


def activate(self, conn_path, device, specific):
    conn = by_path.get(str(conn_path))
    if conn is None:
        raise dbus.exceptions.DBusException('Connection not found', name=NM + '.UnknownConnection')
    log('activate', conn['id'])
    if 'activate_delay_ms' in conn:
        # As NetworkManager waits for the system to authorise the activation.
        time.sleep(conn['activate_delay_ms'] / 1000)
    if 'activate_error' in conn:
        name, text = conn['activate_error']
        raise dbus.exceptions.DBusException(text, name=name)
    path = add_active(str(conn_path), {'id': conn['id'], 'type': conn['type']}, 1)
    course = conn.get('course')
    if course is None:
        course = [[20, 'device', 40, 0], [20, 'device', 50, 0]]
        if conn.get('password') is not None:
            course.append([20, 'secrets', conn['type']])
        course += [[20, 'device', 70, 0], [20, 'ip', '10.64.0.7'], [20, 'state', 2, 1]]
    actives[path] = {'conn': conn, 'course': [list(s) for s in course]}
    GLib.idle_add(run_course, path)
    return dbus.ObjectPath(path)


def deactivate(self, path):
    path = str(path)
    if path not in mockobject.objects:
        raise dbus.exceptions.DBusException('Not active', name=NM + '.ConnectionNotActive')
    log('deactivate', dbusmock.get_object(path).Get(ACTIVE, 'Id'))
    set_state(path, 3, 2)
    set_state(path, 4, 2)


nm.AddMethod(NM, 'ActivateConnection', 'ooo', 'o', activate)
nm.AddMethod(NM, 'DeactivateConnection', 'o', '', deactivate)

for c in scenario.get('connections', []):
    add_connection(c)
for c in scenario.get('active', []):
    known = [p for p, k in by_path.items() if k['id'] == c['id']]
    conn_path = known[0] if known else add_connection(c)
    add_active(conn_path, c, 2)

print(address, flush=True)

loop = GLib.MainLoop()


def stdin_closed(*_):
    loop.quit()
    return False


GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, stdin_closed)
try:
    loop.run()
finally:
    daemon.terminate()
    daemon.wait()
