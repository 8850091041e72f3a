#!/usr/bin/python3
"""Reads the accessibility tree of a running program's web content through AT-SPI, as a screen
reader does, and reports the events it sends.

Speaks JSON lines: each line read from standard input is a request, {"id": N, "op": "tree"};
each line written is an answer {"id": N, ...}, or an event {"event": "object:children-changed:add",
...} as it arrives. The reader ends when its input does.

The web content is a tree of its own, in the web process, which the window's tree does not link
to with GTK 4 before 4.14: it is found on the accessibility bus by its root, the one object
whose parent is null. Calls go straight to the AT-SPI D-Bus interfaces, so that nothing depends
on how a client library finds applications. The web process builds that tree as clients walk it
and sends events only about objects it has handed out, so a tree is read before changes are
watched.
"""
import json
import re
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

ACCESSIBLE = "org.a11y.atspi.Accessible"
TEXT = "org.a11y.atspi.Text"
NULL_PATH = "/org/a11y/atspi/null"
CALL_TIMEOUT_MS = 5000
# The events a screen reader listens to for what changes on screen.
EVENTS = [
    "object:text-changed",
    "object:children-changed",
    "object:state-changed",
    "object:property-change",
    "object:announcement",
    "focus:",
]


def out(record):
    sys.stdout.write(json.dumps(record, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def accessibility_bus():
    session = Gio.bus_get_sync(Gio.BusType.SESSION)
    address = session.call_sync(
        "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
        GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS, None,
    ).unpack()[0]
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


class Reader:
    def __init__(self, bus):
        self.bus = bus

    def call(self, name, path, interface, method, args=None):
        return self.bus.call_sync(
            name, path, interface, method, args, None, Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS, None
        ).unpack()

    def prop(self, name, path, interface, key):
        return self.call(
            name, path, "org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (interface, key))
        )[0]

    def web_roots(self):
        """The roots of the web processes' trees: cached objects that have no parent."""
        names = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames")[0]
        roots = []
        for name in names:
            if "WebProcess" not in name:
                continue
            try:
                items = self.call(name, "/org/a11y/atspi/cache", "org.a11y.atspi.Cache", "GetItems")[0]
            except GLib.Error:
                continue
            for item in items:
                (bus_name, path), _app, (_parent_bus, parent_path) = item[0], item[1], item[2]
                if parent_path == NULL_PATH:
                    roots.append((bus_name, path))
        return roots

    def describe(self, name, path):
        # The web process leaves role names empty: the number is what it answers.
        role = Atspi.Role(self.call(name, path, ACCESSIBLE, "GetRole")[0]).value_nick.replace("-", " ")
        states_bits = self.call(name, path, ACCESSIBLE, "GetState")[0]
        states = []
        for word, bits in enumerate(states_bits):
            for bit in range(32):
                if bits & (1 << bit):
                    states.append(Atspi.StateType(word * 32 + bit).value_nick)
        node = {
            "role": role,
            "name": self.prop(name, path, ACCESSIBLE, "Name"),
            "description": self.prop(name, path, ACCESSIBLE, "Description"),
            "states": states,
            "attributes": dict(self.call(name, path, ACCESSIBLE, "GetAttributes")[0]),
        }
        interfaces = self.call(name, path, ACCESSIBLE, "GetInterfaces")[0]
        if TEXT in interfaces:
            node["text"] = self.call(name, path, TEXT, "GetText", GLib.Variant("(ii)", (0, -1)))[0]
        return node

    def tree(self, name, path, depth=0):
        node = self.describe(name, path)
        children = self.call(name, path, ACCESSIBLE, "GetChildren")[0]
        if depth < 60:
            node["children"] = [self.tree(child_name, child_path, depth + 1) for child_name, child_path in children]
        return node

    def source(self, name, path):
        """An event's object, whose attributes tell the live region it sits in; or why it is gone."""
        try:
            node = self.describe(name, path)
            node.pop("states")
            return node
        except GLib.Error as error:
            return {"error": error.message}


def main():
    bus = accessibility_bus()
    reader = Reader(bus)

    def on_signal(_connection, sender, path, interface, member, parameters):
        if not interface.startswith("org.a11y.atspi.Event."):
            return
        detail, detail1, detail2, data = parameters.unpack()[:4]
        kind = interface.rsplit(".", 1)[1].lower()
        member = re.sub(r"(?<!^)(?=[A-Z])", "-", member).lower()
        event = {
            "event": f"{kind}:{member}" + (f":{detail}" if detail else ""),
            "detail1": detail1,
            "detail2": detail2,
            "data": data if isinstance(data, (str, int, float, bool)) else None,
            # A child added or removed, for the children-changed events.
            "child": reader.source(*data) if isinstance(data, tuple) and len(data) == 2 else None,
            "sender": sender,
            "source": reader.source(sender, path),
        }
        out(event)

    # The web process sends only events that some client has asked the registry for.
    for event in EVENTS:
        bus.call_sync(
            "org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.a11y.atspi.Registry", "RegisterEvent",
            GLib.Variant("(sass)", (event, [], bus.get_unique_name())), None, Gio.DBusCallFlags.NONE,
            CALL_TIMEOUT_MS, None,
        )
    bus.signal_subscribe(None, None, None, None, None, Gio.DBusSignalFlags.NONE, on_signal)

    def on_request(channel, _condition):
        line = channel.readline()
        if not line:
            loop.quit()
            return False
        request = json.loads(line)
        answer = {"id": request.get("id")}
        try:
            if request["op"] == "tree":
                answer["roots"] = [reader.tree(name, path) for name, path in reader.web_roots()]
            else:
                answer["error"] = f"unknown request {request['op']!r}"
        except GLib.Error as error:
            answer["error"] = error.message
        out(answer)
        return True

    loop = GLib.MainLoop()
    channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP, on_request)
    out({"ready": True})
    loop.run()


if __name__ == "__main__":
    main()
