#!/usr/bin/python3
"""Uses the running app the way a screen reader does, through the accessibility bus only:
presses "Scan storage only" on Home, selects "Developer" in the sidebar, and reads the scanned
item's title and size from the accessible tree; then opens Applications, turns its "Not used in
90 days" filter on and switches to its Leftovers tab, all by name. Exits 0 on success, 1 with the reason otherwise.
Needs the system Python (pyatspi lives there) and an accessibility bus with the app on it."""

import re
import sys
import time

import pyatspi

# A sanitized build on a busy machine can take a minute to show its first window.
TIMEOUT = 120.0
APP = [None]
SIZE = re.compile(r"^(?P<title>.+), (?P<size>≈ )?(?P<amount>[0-9][0-9.,]* (bytes|KB|MB|GB|TB))$")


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
    app = wait_for("the app on the accessibility bus", application)
    APP[0] = app
    scan = wait_for('the "Scan storage only" button',
                    lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, lambda name: name == "Scan storage only"))
    press(scan, '"Scan storage only"')
    # The scan has ended once Home shows its result.
    wait_for("the scan to finish",
             lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, lambda name: name == "Clean Safe items"))
    wait_for("the scan to finish", lambda: showing(
        find(app, pyatspi.ROLE_PUSH_BUTTON, lambda name: name == "Clean Safe items")))
    developer = wait_for('the "Developer" sidebar entry',
                         lambda: find(app, pyatspi.ROLE_LIST_ITEM, lambda name: name == "Developer"))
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
    apps = wait_for('the "Applications" sidebar entry',
                    lambda: find(app, pyatspi.ROLE_LIST_ITEM, lambda name: name == "Applications"))
    press(apps, 'the "Applications" sidebar entry')
    unused = wait_for('the "Not used in 90 days" filter', lambda: find(
        app, pyatspi.ROLE_CHECK_BOX, lambda name: name == "Not used in 90 days"))
    press(unused, 'the "Not used in 90 days" filter')
    wait_for("the filter to turn on", lambda: find(
        app, pyatspi.ROLE_CHECK_BOX, lambda name: name == "Not used in 90 days").getState().contains(
            pyatspi.STATE_CHECKED))
    leftovers = wait_for('the "Leftovers" tab',
                         lambda: find(app, pyatspi.ROLE_PAGE_TAB, lambda name: name == "Leftovers"))
    press(leftovers, 'the "Leftovers" tab')
    wait_for("the Leftovers tab to show", lambda: find(
        app, pyatspi.ROLE_PAGE_TAB, lambda name: name == "Leftovers").getState().contains(pyatspi.STATE_SELECTED))
    print("applications: filter and tabs work")


if __name__ == "__main__":
    main()
