#!/usr/bin/python3
"""Uses the running app the way a screen reader does, through the accessibility bus only:
presses "Scan storage only" on Home, selects "Developer" in the sidebar, and reads the scanned
item's title and size from the accessible tree; then opens Applications, turns its "Not used in
90 days" filter on and switches to its Leftovers tab; then opens Performance, reads its gauges, finds
the weekly-scan switch and the maintenance routines' buttons, and switches the fixture's own unit
off and on again and removes its login item, all by name. Exits 0 on success, 1 with the reason otherwise.
Needs the system Python (pyatspi lives there) and an accessibility bus with the app on it."""

import os
import re
import sys
import time

import pyatspi

# A sanitized build on a busy machine can take a minute to show its first window.
TIMEOUT = 120.0
APP = [None]
SIZE = re.compile(r"^(?P<title>.+), (?P<size>≈ )?(?P<amount>[0-9][0-9.,]* (bytes|KB|MB|GB|TB))$")
# A gauge tile reads as its title, its figure and its detail; before the first sample the figure is a dash.
GAUGE = re.compile(r"^(?P<title>CPU|Memory|Disk): (?P<figure>.*?[0-9].*?), (?P<detail>.+)$")
MEMORY = re.compile(r"^[0-9][0-9.,]* (bytes|KB|MB|GB|TB)$")
# The unit the wrapper puts in the fixture home, enabled, and the routines the Performance screen offers
# on any machine (a routine is listed only where its tool is installed; the thumbnail cache needs none).
UNIT = "fixture-sync.service"
LOGIN_ITEM = ("Fixture notes", "fixture-notes.desktop")
ROUTINES = ("Clear thumbnail cache",)


def fail(reason):
    print("screen reader check: " + reason, file=sys.stderr)
    if APP[0] is not None:
        # What the list showed instead, to tell a missing item from a misread one.
        for node in nodes(APP[0]):
            try:
                if node.getRole() == pyatspi.ROLE_LIST_ITEM:
                    print("  list item: %r (%r)" % (node.name, node.description), file=sys.stderr)
            except Exception:
                pass
    sys.exit(1)


def wait_for(what, find):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        if APP[0] is not None:
            # The app adds and drops nodes as screens change: read the tree afresh each time.
            APP[0].clear_cache()
        try:
            found = find()
        except Exception:  # the tree changes under us while the app redraws
            found = None
        if found:
            return found
        time.sleep(0.2)
    fail("gave up waiting for " + what)


def nodes(root, depth=0):
    """Every node below root, depth first."""
    if root is None or depth > 60:
        return
    yield root
    for index in range(root.childCount):
        yield from nodes(root.getChildAtIndex(index), depth + 1)


def find(root, role, predicate):
    for node in nodes(root):
        if node.getRole() == role and predicate(node.name or ""):
            return node
    return None


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def checked(node):
    return node.getState().contains(pyatspi.STATE_CHECKED)


def available(node):
    """Qt 6.4 passes no disabled state to the bus: the app's controls say it in their description."""
    return node.description != "Unavailable"


def named(role, name):
    """A finder of the app's node of that role and exactly that name, for wait_for."""
    return lambda: find(APP[0], role, lambda found: found == name)


def press(node, what):
    action = node.queryAction()
    names = [action.getName(index) for index in range(action.nActions)]
    for preferred in ("Press", "press", "Toggle", "toggle", "Activate", "activate"):
        if preferred in names:
            action.doAction(names.index(preferred))
            return
    fail(what + " offers no action to press (it has " + repr(names) + ")")


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        candidate = desktop.getChildAtIndex(index)
        if candidate is not None and candidate.name in ("Quillmar", "quillmar-app"):
            return candidate
    return None


def main():
    # A sanitized build on a busy machine can take seconds to answer a press that opens a screen.
    pyatspi.setTimeout(int(TIMEOUT * 1000), int(TIMEOUT * 1000))
    app = wait_for("the app on the accessibility bus", application)
    APP[0] = app
    scan = wait_for('the "Scan storage only" button', named(pyatspi.ROLE_PUSH_BUTTON, "Scan storage only"))
    press(scan, '"Scan storage only"')
    # The scan has ended once Home shows its result.
    wait_for("the scan to finish", named(pyatspi.ROLE_PUSH_BUTTON, "Clean Safe items"))
    wait_for("the scan to finish", lambda: showing(named(pyatspi.ROLE_PUSH_BUTTON, "Clean Safe items")()))
    developer = wait_for('the "Developer" sidebar entry', named(pyatspi.ROLE_LIST_ITEM, "Developer"))
    press(developer, 'the "Developer" sidebar entry')
    # An item line reads as its title and size, and describes itself by its path.
    row = wait_for("a scanned item in the Developer list", lambda: next(
        (node for node in nodes(app)
         if node.getRole() == pyatspi.ROLE_LIST_ITEM and SIZE.match(node.name or "")
         and "node_modules" in (node.description or "")), None))
    match = SIZE.match(row.name)
    print("title: " + match.group("title"))
    print("size: " + match.group("amount"))
    print("path: " + row.description)

    # Applications: the filter and the tabs work by name too.
    apps = wait_for('the "Applications" sidebar entry', named(pyatspi.ROLE_LIST_ITEM, "Applications"))
    press(apps, 'the "Applications" sidebar entry')
    unused = wait_for('the "Not used in 90 days" filter', named(pyatspi.ROLE_CHECK_BOX, "Not used in 90 days"))
    press(unused, 'the "Not used in 90 days" filter')
    wait_for("the filter to turn on", lambda: checked(named(pyatspi.ROLE_CHECK_BOX, "Not used in 90 days")()))
    leftovers = wait_for('the "Leftovers" tab', named(pyatspi.ROLE_PAGE_TAB, "Leftovers"))
    press(leftovers, 'the "Leftovers" tab')
    wait_for("the Leftovers tab to show", lambda: named(pyatspi.ROLE_PAGE_TAB, "Leftovers")().getState().contains(
        pyatspi.STATE_SELECTED))
    print("applications: filter and tabs work")
    performance(app)


def unit_linked():
    """Whether the fixture's unit is enabled: systemd's link to it stands in the target that wants it."""
    wants = os.path.join(os.environ["XDG_CONFIG_HOME"], "systemd", "user", "default.target.wants", UNIT)
    return os.path.lexists(wants)


def performance(app):
    """Performance: the gauges read as figures, the switches and the routines' buttons are there by
    name, and the fixture's own unit switches off and on as its switch says. Routines, Quit and
    screen cleaning touch the machine or its programs: they are only looked at, never pressed."""
    press(wait_for('the "Performance" sidebar entry', named(pyatspi.ROLE_LIST_ITEM, "Performance")),
          'the "Performance" sidebar entry')

    def gauges():
        figures = {}
        for node in nodes(app):
            match = GAUGE.match(node.name or "") if node.getRole() == pyatspi.ROLE_LABEL else None
            if match:
                figures[match.group("title")] = match
        return figures if len(figures) == 3 else None

    figures = wait_for("the CPU, Memory and Disk gauges to show figures", gauges)
    if not MEMORY.match(figures["Memory"].group("figure")):
        fail("the Memory gauge reads %r, not an amount of memory" % figures["Memory"].group(0))
    for title in ("CPU", "Memory", "Disk"):
        print("gauge: " + figures[title].group(0))

    # No user service manager runs on the test's own buses, so the weekly scan cannot be switched
    # on: the switch is there, off and disabled, and a press does nothing.
    weekly = wait_for('the "Weekly scan" switch', named(pyatspi.ROLE_CHECK_BOX, "Weekly scan"))
    if available(weekly) or checked(weekly):
        fail('the "Weekly scan" switch is %s without a service manager to run it'
             % ("on" if checked(weekly) else "available"))
    press(weekly, 'the "Weekly scan" switch')

    # Each routine has its button, enabled unless its line says there is nothing to do.
    for title in ROUTINES:
        line = wait_for("the line of " + title,
                        lambda: find(app, pyatspi.ROLE_LIST_ITEM, lambda name: name.startswith(title + ". ")))
        run = wait_for('the "Run %s" button' % title, named(pyatspi.ROLE_PUSH_BUTTON, "Run " + title))
        idle = line.name == title + ". No local snapshots right now"
        if available(run) == idle:
            fail('"Run %s" is %s while its line reads %r' % (title, "available" if idle else "unavailable", line.name))
        print("routine: %s (%s)" % (line.name, "disabled" if idle else "enabled"))

    # The fixture's unit: its switch says it starts automatically; off unlinks it, on links it again.
    # Its reveal button says whose it is (pressing it would open a file manager).
    wait_for('the "Show %s in Files" button' % UNIT, named(pyatspi.ROLE_PUSH_BUTTON, "Show %s in Files" % UNIT))
    name = "Start %s automatically" % UNIT
    switch = wait_for('the switch of ' + UNIT, named(pyatspi.ROLE_CHECK_BOX, name))
    if not checked(switch) or not unit_linked():
        fail("the fixture's unit %s does not start as enabled" % UNIT)
    for on in (False, True):
        press(wait_for('the switch of ' + UNIT, named(pyatspi.ROLE_CHECK_BOX, name)), 'the switch of ' + UNIT)
        # The switch shows the state read back after the switching, so it flips once that is done.
        wait_for("the switch of %s to turn %s" % (UNIT, "on" if on else "off"),
                 lambda: checked(named(pyatspi.ROLE_CHECK_BOX, name)()) == on)
        if unit_linked() != on:
            fail("the switch of %s shows it %s, but its link says otherwise" % (UNIT, "on" if on else "off"))
        # Starting or stopping it needs the user's service manager, which the test's buses lack: the
        # screen's error line says so, not hidden.
        if find(app, pyatspi.ROLE_LABEL, lambda found: found.startswith(UNIT + ": ")):
            fail("the screen's error line about %s is a plain label, not an alert" % UNIT)
        error = find(app, pyatspi.ROLE_ALERT, lambda found: found.startswith(UNIT + ": "))
        print("unit: switched %s%s" % ("on" if on else "off",
                                       "; the screen says: " + " / ".join(error.name.splitlines()) if error else ""))

    # The fixture's login item: Remove switches its autostart entry off, as the desktop does, and
    # the item leaves the list.
    title, entry = LOGIN_ITEM
    press(wait_for('the "Remove %s" button' % title, named(pyatspi.ROLE_PUSH_BUTTON, "Remove " + title)),
          '"Remove %s"' % title)
    wait_for("the login item %s to leave the list" % title,
             lambda: find(app, pyatspi.ROLE_LIST_ITEM, lambda found: found == title) is None)
    with open(os.path.join(os.environ["XDG_CONFIG_HOME"], "autostart", entry), encoding="utf-8") as text:
        if "Hidden=true" not in text.read().splitlines():
            fail("the login item %s left the list, but its autostart entry is not hidden" % title)
    print("login item: removed " + title)

    # The disabled switch ignored its press all along.
    if checked(wait_for('the "Weekly scan" switch', named(pyatspi.ROLE_CHECK_BOX, "Weekly scan"))):
        fail('a press turned the disabled "Weekly scan" switch on')
    print("weekly scan: off and disabled")
    hidden_and_markup(app, "Performance")
    protection(app)


MARKUP = re.compile(r"</?[a-zA-Z][^>]*>")


def hidden_and_markup(app, screen):
    """What the bus offers is what the screen shows, in plain words: no name carries markup, and
    the hidden texts (an empty list's "None.", the folded section of what starts for every user)
    are not on the bus."""
    app.clear_cache()
    for node in nodes(app):
        name = node.name or ""
        if MARKUP.search(name):
            fail("%s: %r is read with its markup" % (screen, name))
        hidden = not node.getState().contains(pyatspi.STATE_VISIBLE)
        if (name == "None." and hidden) or name.startswith("Installed for every user."):
            fail("%s: the hidden %r is on the bus" % (screen, name))
    print(screen.lower() + ": no markup, nothing hidden on the bus")


def protection(app):
    """Protection: the engine cards read as plain sentences (the install command without its code
    markup)."""
    press(wait_for('the "Protection" sidebar entry', named(pyatspi.ROLE_LIST_ITEM, "Protection")),
          'the "Protection" sidebar entry')
    card = wait_for("the card of the system's malware rules", lambda: next(
        (node for node in nodes(app) if node.getRole() in (pyatspi.ROLE_STATIC, pyatspi.ROLE_LABEL)
         and ((node.name or "").startswith("Needs YARA-X") or (node.name or "").startswith("The system's own"))), None))
    print("rules card: " + card.name)
    hidden_and_markup(app, "Protection")


if __name__ == "__main__":
    main()
