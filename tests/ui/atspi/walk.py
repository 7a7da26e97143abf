#!/usr/bin/python3
"""Walks the running Brindlecast window through the accessibility bus, as a
screen reader sees it: every step tab is pressed in turn and every showing,
enabled control of the window is checked for a name. Prints each control a
screen reader could not name (role, the names up its parents) and exits 1
when there is one, 0 when there is none, 77 when the window never appears on
the bus."""
import sys
import time

try:
    import pyatspi
except ImportError:
    print("SKIP: python3-pyatspi is not installed")
    sys.exit(77)

R = pyatspi
INTERACTIVE = {
    R.ROLE_PUSH_BUTTON, R.ROLE_TOGGLE_BUTTON, R.ROLE_CHECK_BOX, R.ROLE_RADIO_BUTTON, R.ROLE_COMBO_BOX,
    R.ROLE_SPIN_BUTTON, R.ROLE_SLIDER, R.ROLE_TEXT, R.ROLE_ENTRY, R.ROLE_PASSWORD_TEXT, R.ROLE_LIST,
    R.ROLE_TABLE, R.ROLE_TREE, R.ROLE_PAGE_TAB, R.ROLE_TREE_TABLE,
}
BUTTONS = {R.ROLE_PUSH_BUTTON, R.ROLE_TOGGLE_BUTTON, R.ROLE_CHECK_BOX, R.ROLE_RADIO_BUTTON, R.ROLE_PAGE_TAB}


def find_app(name, seconds):
    end = time.time() + seconds
    while time.time() < end:
        desktop = R.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and (app.name or "").lower() == name and app.childCount > 0:
                return app
        time.sleep(0.5)
    return None


def walk(node, depth=0):
    if node is None or depth > 60:
        return
    yield node
    for i in range(node.childCount):
        yield from walk(node.getChildAtIndex(i), depth + 1)


def path_of(node):
    parts = []
    while node is not None and node.getRole() != R.ROLE_APPLICATION:
        parts.append("%s %r" % (node.getRoleName(), node.name))
        node = node.parent
    return " < ".join(parts)


def labelled(node):
    return any(r.getRelationType() == R.RELATION_LABELLED_BY for r in node.getRelationSet())


def unnamed(app):
    faults, checked = [], 0
    for node in walk(app):
        states = node.getState()
        if not states.contains(R.STATE_SHOWING) or not states.contains(R.STATE_ENABLED):
            continue
        role = node.getRole()
        if role not in INTERACTIVE:
            continue
        checked += 1
        name = (node.name or "").strip()
        if not name and not labelled(node):
            faults.append("no name: " + path_of(node))
        elif role in BUTTONS and name and not any(c.isalnum() for c in name):
            faults.append("named by a glyph only: " + path_of(node))
        elif role == R.ROLE_COMBO_BOX and not labelled(node) and not node.description:
            faults.append("a combo box named by its value, with no label: " + path_of(node))
    return faults, checked


def main():
    app = find_app(sys.argv[1] if len(sys.argv) > 1 else "brindlecast", 30)
    if app is None:
        print("SKIP: the window did not appear on the accessibility bus")
        return 77
    # The window's tree fills in after it appears on the bus.
    end = time.time() + 30
    tabs = []
    while time.time() < end:
        tabs = [n for n in walk(app) if n.getRole() == R.ROLE_PAGE_TAB]
        if len(tabs) == 3:
            break
        time.sleep(0.5)
    if len(tabs) != 3:
        print("expected the three step tabs, found %d" % len(tabs))
        return 1
    faults = []
    for tab in tabs:
        action = tab.queryAction()
        for i in range(action.nActions):
            if action.getName(i) == "press":
                action.doAction(i)
        time.sleep(1.0)
        shown = [t.name for t in tabs if t.getState().contains(R.STATE_SELECTED)]
        step_faults, checked = unnamed(app)
        print("step tab %r pressed, shown: %s, %d controls, %d unnamed" % (tab.name, shown, checked, len(step_faults)))
        if checked == 0:
            step_faults.append("no control reached: the walk saw nothing to check")
        faults += ["[%s] %s" % (tab.name, f) for f in step_faults]
    for f in sorted(set(faults)):
        print(f)
    return 1 if faults else 0


sys.exit(main())
