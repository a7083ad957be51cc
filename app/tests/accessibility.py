"""Drives the real program through AT-SPI alone, as a screen reader user would.

Run by accessibility.sh on a private session bus: starts the program, ticks the
sample store's contact folder, reads both trees as tables (rows, a cell, the column
headers), presses "Search", reads the status text and the result
rows with their kinds and ticks, focuses a row, checks the reading order of the panes,
opens the Help menu, opens an item's window by a double click (a mouse event on the
virtual display), and ends the program with SIGTERM, which must end it with that window
open and write its settings. The tick, the status text and the focus must also be
announced (events). Prints what it reads; exits 1 on a fault.
Usage: accessibility.py TWINSWEEP
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import GLib

TIMEOUT = 15.0
app_process = None
app_errors = None
# What the program announced: (event type, source's name) pairs.
heard = []


def hear(event):
    try:
        heard.append((event.type, event.source.name))
        if event.type.startswith("object:state-changed:focused") and event.detail1:
            heard.append(("focused", event.source.name, event.source.description))
    except Exception:  # the source may be gone already
        heard.append((event.type, None))


def pump():
    """Delivers the events that have arrived."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def fail(message):
    print(f"accessibility: {message}")
    if app_process and app_process.poll() is None:
        app_process.kill()
        app_process.wait()
    if app_errors:
        app_errors.seek(0)
        sys.stdout.write(app_errors.read().decode(errors="replace"))
    sys.exit(1)


def poll(what, find, timeout=TIMEOUT):
    """Asks `find` until it gives something, at most `timeout` seconds."""
    end = time.monotonic() + timeout
    last_error = None
    while True:
        pump()
        try:
            found = find()
            if found:
                return found
        except Exception as error:  # the program may be busy or the tree changing
            last_error = error
        if app_process.poll() is not None:
            fail(f"the program ended (exit code {app_process.returncode}) while waiting for {what}")
        if time.monotonic() > end:
            fail(f"timed out waiting for {what}" + (f" ({last_error})" if last_error else ""))
        time.sleep(0.1)


def children(node):
    return [node.getChildAtIndex(i) for i in range(node.childCount)]


def walk(node, depth=0, limit=40):
    """Every descendant of node, depth first, in the order of the children."""
    if depth > limit:
        return
    for child in children(node):
        if child is None:
            continue
        yield child
        yield from walk(child, depth + 1, limit)


def find(root, role_names, name):
    for node in walk(root):
        if node.getRoleName() in role_names and node.name == name:
            return node
    return None


def has(node, state):
    return node.getState().contains(state)


def do_action(node, action):
    actions = node.queryAction()
    names = action_names(node)
    if action not in names:
        fail(f"{node.getRoleName()} {node.name!r} has no action {action!r}, only {names}")
    actions.doAction(names.index(action))


def action_names(node):
    try:
        actions = node.queryAction()
    except NotImplementedError:
        return []
    return [actions.getName(i) for i in range(actions.nActions)]


def tick(node):
    """The check box's state; a row with one offers the action "Toggle" (Qt 6.4's
    bridge does not hand on the state "checkable")."""
    if not has(node, pyatspi.STATE_CHECKABLE) and "Toggle" not in action_names(node):
        return "none"
    if has(node, pyatspi.STATE_CHECKED):
        return "checked"
    if has(node, pyatspi.STATE_INDETERMINATE):
        return "mixed"
    return "unchecked"


TREES = ("tree", "tree table", "table")
CELLS = ("tree item", "table cell", "list item")
BUTTONS = ("push button", "push button menu", "toggle button")


def read_as_table(tree, row_names, headers):
    """Reads `tree` through its Table interface: as many rows as shown, the cell at a
    row and column, and each column's header (with `headers`' names where given)."""
    try:
        table = tree.queryTable()
    except NotImplementedError:
        fail(f"the tree {tree.name!r} has no Table interface")
    columns = len(headers) if headers else 1
    if table.nRows != len(row_names) or table.nColumns != columns:
        fail(f"the table {tree.name!r} reads {table.nRows} x {table.nColumns}, "
             f"the tree shows {len(row_names)} x {columns}")
    last = table.nRows - 1
    for row in (0, last):
        cell = table.getAccessibleAt(row, 0)
        if cell is None or cell.name != row_names[row]:
            fail(f"the table {tree.name!r}'s cell at row {row} reads "
                 f"{cell.name if cell else None!r}, not {row_names[row]!r}")
        if table.getRowAtIndex(cell.getIndexInParent()) != row:
            fail(f"the table {tree.name!r} puts its cell {cell.name!r} in row "
                 f"{table.getRowAtIndex(cell.getIndexInParent())}, not {row}")
    for column in range(columns):
        header = table.getColumnHeader(column)
        if header is None or header.getRoleName() not in ("column header", "table column header"):
            fail(f"the table {tree.name!r} has no header for column {column} "
                 f"({header.getRoleName() if header is not None else None}, "
                 f"{header.name if header is not None else None!r})")
        if headers and (header.name != headers[column]
                        or table.getColumnDescription(column) != headers[column]):
            fail(f"the table {tree.name!r}'s column {column} reads {header.name!r}, "
                 f"not {headers[column]!r}")
    if headers:
        cell = table.getAccessibleAt(last, columns - 1)
        print(f"accessibility: {tree.name!r} as a table: {table.nRows} rows, "
              f"row {last + 1} under {headers[columns - 1]!r} reads {cell.name!r}")
    else:
        print(f"accessibility: {tree.name!r} as a table: {table.nRows} rows")


def main():
    global app_process, app_errors
    app_errors = tempfile.TemporaryFile()
    app_process = subprocess.Popen([sys.argv[1]], stderr=app_errors)
    started = time.monotonic()

    for kind in ("object:state-changed:checked", "object:property-change:accessible-name",
                 "object:state-changed:focused"):
        pyatspi.Registry.registerEventListener(hear, kind)
    desktop = pyatspi.Registry.getDesktop(0)
    app = poll("the program on the accessibility bus",
               lambda: next((a for a in children(desktop)
                             if a is not None and a.name.lower() == "twinsweep"), None))
    frame = poll("the window", lambda: next(
        (w for w in children(app) if w.getRoleName() == "frame" and w.name == "Twinsweep"), None))
    print(f"accessibility: window found after {time.monotonic() - started:.1f} s")

    # Tick the sample store's contact folder through the cell's own action.
    folders = poll("the folder tree", lambda: find(frame, TREES, "Search in Folders"))
    cells = [c for c in children(folders) if c.getRoleName() in CELLS]
    names = [c.name for c in cells]
    if "Sample Contacts" not in names:
        fail(f"no store 'Sample Contacts' among the folder cells {names}")
    store = cells[names.index("Sample Contacts")]
    after = names.index("Sample Contacts") + 1
    if "Contacts" not in names[after:]:
        fail(f"no folder 'Contacts' below the store among {names}")
    folder = cells[after + names[after:].index("Contacts")]
    print(f"accessibility: folder {folder.name!r} ({folder.description}): {tick(folder)}, "
          f"store {store.name!r} ({store.description}): {tick(store)}")
    if tick(folder) != "unchecked":
        fail(f"the folder should read unticked and checkable, reads {tick(folder)}")
    do_action(folder, "Toggle")
    poll("the folder's tick", lambda: tick(folder) == "checked", timeout=5)
    if tick(store) not in ("checked", "mixed"):
        fail(f"the store should follow its ticked folder, reads {tick(store)}")
    poll("the tick to be announced",
         lambda: ("object:state-changed:checked", "Contacts") in heard, timeout=5)
    print(f"accessibility: after Toggle: folder {tick(folder)}, store {tick(store)}")
    read_as_table(folders, [c.name for c in cells], None)

    search = find(frame, BUTTONS, "Search")
    if not search:
        fail("no button 'Search'")
    do_action(search, "Press")

    bar = find(frame, ("status bar",), "Status")
    if not bar:
        fail("no status bar")
    pattern = re.compile(r"^(\d+) duplicates and (\d+) original items found\.$")
    status = poll("the status text", lambda: next(
        (c.name for c in children(bar) if pattern.match(c.name or "")), None))
    duplicates, originals = map(int, pattern.match(status).groups())
    print(f"accessibility: status {status!r}")
    poll("the status text to be announced",
         lambda: ("object:property-change:accessible-name", status) in heard, timeout=5)

    results = find(frame, TREES, "Found Duplicates")
    if not results:
        fail("no results tree")
    cells = children(results)
    headers = [c.name for c in cells if c.getRoleName() not in CELLS]
    rows = [c for c in cells if c.getRoleName() in CELLS][:: len(headers) or 1]
    print(f"accessibility: results header {headers}, {len(rows)} rows")
    counts = {"group": 0, "duplicate": 0, "kept": 0}
    for row in rows:
        kind = row.description.split(",")[0]
        state = tick(row)
        if kind.startswith("Group") and state == "none":
            counts["group"] += 1
        elif kind == "Duplicate" and state == "checked":
            counts["duplicate"] += 1
        elif kind == "Kept item" and state == "unchecked":
            counts["kept"] += 1
        else:
            fail(f"row {row.name!r} reads {row.description!r} with tick {state}")
    read_as_table(results, [r.name for r in rows], headers)
    if "ShowMenu" not in action_names(results):
        fail(f"the results tree offers no pop-up menu, only {action_names(results)}")
    # A hidden column's header ("Matched On" outside a similar search) is not shown.
    header_cells = [c for c in cells if c.getRoleName() not in CELLS
                    and c.getState().contains(pyatspi.STATE_VISIBLE)]
    if any("Press" not in action_names(c) for c in header_cells):
        fail("a header cell of the results tree cannot be pressed")
    # The view's own focus event names the cell that the action focused.
    target = rows[2]
    do_action(target, "SetFocus")
    poll("the focused row to be announced",
         lambda: ("focused", target.name, target.description) in heard, timeout=5)
    for row in rows[:3]:
        print(f"accessibility:   {row.name!r} - {row.description} - {tick(row)}")
    if counts != {"group": originals, "duplicate": duplicates, "kept": originals} or not duplicates:
        fail(f"the rows {counts} do not match the status text {status!r}")

    # The panes read in the order of the layout, left to right and top to bottom.
    order = [n.name for n in walk(frame, limit=12)
             if n.getRoleName() in TREES + ("html container", "document web", "document frame",
                                            "text", "panel", "scroll pane", "filler")
             and n.name in ("Search in Folders", "Found Duplicates", "Item Preview")]
    firsts = [name for i, name in enumerate(order) if name not in order[:i]]
    if firsts != ["Search in Folders", "Found Duplicates", "Item Preview"]:
        fail(f"the panes read in the order {firsts}")

    # The Help button opens its menu, whose items are there before it opens.
    help_button = find(frame, BUTTONS, "Help")
    if not help_button:
        fail("no Help button")
    menus = [c for c in children(help_button) if c.getRoleName() in ("menu", "popup menu")]
    items = [i.name for m in menus for i in children(m) if i.getRoleName() == "menu item"]
    print(f"accessibility: Help menu items {items}")
    if items != ["Twinsweep on the Web", "Help", "Send Error Report...", "About..."]:
        fail(f"the Help menu's items read {items}")
    do_action(help_button, "ShowMenu")
    poll("the Help menu to open", lambda: has(menus[0], pyatspi.STATE_SHOWING), timeout=5)
    print("accessibility: Help menu open")
    if shutil.which("xdotool"):
        subprocess.run(["xdotool", "key", "Escape"], check=False)
        poll("the Help menu to close", lambda: not has(menus[0], pyatspi.STATE_SHOWING), timeout=5)

    # A double click on an item row opens the item's window; SIGTERM then ends the
    # program with that window open, and the settings are written.
    item_window = None
    if shutil.which("xdotool"):
        item_row = next((r for r in rows if not r.description.startswith("Group")), None)
        if item_row is None:
            fail("no item row to open")
        box = item_row.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        x, y = box.x + box.width // 2, box.y + box.height // 2
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y),
                        "click", "--repeat", "2", "--delay", "80", "1"], check=False)
        item_window = poll("the item window", lambda: next(
            (w for w in children(app) if w is not None and w.name not in ("Twinsweep", "About")
             and has(w, pyatspi.STATE_SHOWING)), None))
        print(f"accessibility: item window {item_window.name!r} open")
    settings = os.path.join(os.environ["XDG_CONFIG_HOME"], "Corvane", "Twinsweep", "config.xml")
    if os.path.exists(settings):
        os.remove(settings)

    app_process.send_signal(signal.SIGTERM)
    try:
        code = app_process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        fail("the program did not end on SIGTERM"
             + (" with an item window open" if item_window else ""))
    if code != 0:
        fail(f"the program ended with exit code {code}")
    try:
        with open(settings, encoding="utf-8") as written:
            saved = written.read()
    except OSError:
        saved = ""
    if "<FoldersPanel_Width>" not in saved:
        fail(f"the settings were not written on SIGTERM ({settings})")
    print(f"accessibility: done in {time.monotonic() - started:.1f} s")


if __name__ == "__main__":
    main()
