#!/usr/bin/env python3
"""A stand-in for the service manager on a private bus (the tray's state tests).

usage: fake_systemd.py <state file>

Owns org.freedesktop.systemd1 on the bus that DBUS_SYSTEM_BUS_ADDRESS names and holds one unit,
"VantrelService.service": the manager's LoadUnit gives its object, whose LoadState, ActiveState and
SubState (org.freedesktop.DBus.Properties.Get, interface org.freedesktop.systemd1.Unit) are read
from the state file on every call: one line "<LoadState> <ActiveState> <SubState>". A file that
says "hang" makes every call go unanswered. Prints "ready" once the name is owned.
"""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

UNIT = "VantrelService.service"
UNIT_PATH = "/org/freedesktop/systemd1/unit/VantrelService_2eservice"
MANAGER = "org.freedesktop.systemd1.Manager"
UNIT_INTERFACE = "org.freedesktop.systemd1.Unit"
PROPERTIES = "org.freedesktop.DBus.Properties"


def read_state(path):
    with open(path, encoding="utf-8") as f:
        return f.read().split()


class Manager(dbus.service.Object):
    def __init__(self, bus, state_file):
        super().__init__(bus, "/org/freedesktop/systemd1")
        self.state_file = state_file

    @dbus.service.method(MANAGER, in_signature="s", out_signature="o", async_callbacks=("reply", "error"))
    def LoadUnit(self, name, reply, error):
        if read_state(self.state_file) == ["hang"]:
            return  # never answered
        if name != UNIT:
            error(dbus.exceptions.DBusException("Unit %s not loaded." % name,
                                                name="org.freedesktop.systemd1.NoSuchUnit"))
            return
        reply(dbus.ObjectPath(UNIT_PATH))


class Unit(dbus.service.Object):
    def __init__(self, bus, state_file):
        super().__init__(bus, UNIT_PATH)
        self.state_file = state_file

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v", async_callbacks=("reply", "error"))
    def Get(self, interface, prop, reply, error):
        state = read_state(self.state_file)
        if state == ["hang"]:
            return
        names = ["LoadState", "ActiveState", "SubState"]
        if interface != UNIT_INTERFACE or prop not in names or len(state) != 3:
            error(dbus.exceptions.DBusException("Unknown property %s" % prop,
                                                name="org.freedesktop.DBus.Error.UnknownProperty"))
            return
        reply(dbus.String(state[names.index(prop)]))


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    name = dbus.service.BusName("org.freedesktop.systemd1", bus)
    objects = [Manager(bus, sys.argv[1]), Unit(bus, sys.argv[1])]
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, objects


if __name__ == "__main__":
    main()
