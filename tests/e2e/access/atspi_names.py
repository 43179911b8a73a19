#!/usr/bin/python3
# Reads every window of corvane-atspi-host through AT-SPI, as a screen reader does,
# and checks the names it hears. Exit 0 when every control is named as expected.
import os
import sys
import time

import pyatspi

APP = "corvane-atspi-host"
# Roles that a reader announces and that therefore need a name.
NAMED_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_TEXT,
    pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_LIST, pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TABLE,
    pyatspi.ROLE_PROGRESS_BAR, pyatspi.ROLE_LABEL, pyatspi.ROLE_MENU, pyatspi.ROLE_MENU_ITEM,
    pyatspi.ROLE_STATUS_BAR, pyatspi.ROLE_COLUMN_HEADER, pyatspi.ROLE_TABLE_COLUMN_HEADER,
}
EXPECTED = [
    # (window, role, name)
    ("Corvane Wireless AP Utility", pyatspi.ROLE_PUSH_BUTTON, "Delete"),
    ("Corvane Wireless AP Utility", pyatspi.ROLE_PUSH_BUTTON, "Search"),
    ("Corvane Wireless AP Utility", None, "Device list"),
    ("Corvane Wireless AP Utility", None, "Wireless Device"),
    ("Corvane Wireless AP Utility", None, "IP Address"),
    ("Corvane Wireless AP Utility", None, "Mac Address"),
    ("Corvane Wireless AP Utility", None, "1 device"),
    ("Set IP", pyatspi.ROLE_RADIO_BUTTON, "Set IP"),
    ("Set IP", pyatspi.ROLE_RADIO_BUTTON, "Enable DHCP"),
    ("Set IP", None, "IP"),
    ("Set IP", None, "Mask"),
    ("Set IP", None, "Gateway"),
    ("Set IP", pyatspi.ROLE_TEXT, "part 1 of 4"),
    ("Set IP", pyatspi.ROLE_TEXT, "part 4 of 4"),
    ("Set IP", pyatspi.ROLE_PUSH_BUTTON, "EXIT"),
    ("Set IP", None, "IP Address"),
    ("Downloading...", None, "Image files"),
    ("Downloading...", pyatspi.ROLE_PUSH_BUTTON, "CANCEL"),
    ("Corvane Wireless AP Utility", pyatspi.ROLE_PUSH_BUTTON, "OK"),
]


def find_app(deadline):
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == APP:
                return app
        time.sleep(0.2)
    return None


def walk(node, window, heard, depth=0):
    if node is None or depth > 40:
        return
    try:
        role = node.getRole()
        name = node.name or ""
        visible = node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return
    heard.append((window, role, name, visible))
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), window, heard, depth + 1)


def main():
    app = find_app(time.monotonic() + 20)
    if app is None:
        print("atspi: %s is not on the accessibility bus" % APP)
        return 1
    heard = []
    for i in range(app.childCount):
        window = app.getChildAtIndex(i)
        walk(window, window.name, heard)
    failures = []
    for window, role, name in EXPECTED:
        if not any(w == window and n == name and (role is None or r == role) for w, r, n, _ in heard):
            failures.append("missing in %r: %s %r" % (window, role, name))
    for window, role, name, visible in heard:
        if visible and role in NAMED_ROLES and not name.strip():
            failures.append("no name in %r: %s" % (window, role))
    print("atspi: %d objects heard in %d windows" % (len(heard), app.childCount))
    if os.environ.get("ATSPI_DUMP"):
        for window, role, name, visible in heard:
            print("  %-28s %-20s %r%s" % (window, pyatspi.roleToString(role) if hasattr(pyatspi, "roleToString") else role, name, "" if visible else " (hidden)"))
    for failure in failures:
        print("atspi: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
