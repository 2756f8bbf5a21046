#!/usr/bin/env python3
"""A person's first evening with the player, driven through the accessibility tree of the real window.

First run: the device link screen (the portal knows no lists yet), "Verificar agora", the lists arrive,
the home screen; every rail section is reached by its accessible name with the pointer, and by the
keyboard. Controls are found by name and role as a screen reader finds them, and pressed by clicking the
centre of their extents (the accessibility "press" does not reach Qt Quick buttons in Qt 6.4).

Usage (inside run_journey.sh): journey.py PLAYER DEMO_SERVER PORT
"""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

APP_NAME = "Orbanix Player"
SECTIONS = ["TV ao vivo", "Filmes", "Séries", "Buscar", "Configurações", "Início"]
I18N = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "i18n")
CHOSEN_PIN = "4826"


def translations(code):
    with open(os.path.join(I18N, code + ".json"), encoding="utf-8") as f:
        return json.load(f)


def stored_settings(data_home):
    """The "settings" object of the config.json under the player's data directory."""
    for folder, _, files in os.walk(data_home):
        if "config.json" in files:
            with open(os.path.join(folder, "config.json"), encoding="utf-8") as f:
                return json.load(f).get("settings", {})
    return {}


class JourneyFailed(Exception):
    pass


def wait_for(what, predicate, timeout=60.0, step=0.25):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            value = predicate()
        except Exception:  # the tree changes under us while screens swap
            value = None
        if value:
            return value
        time.sleep(step)
    raise JourneyFailed("timed out waiting for " + what)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == APP_NAME:
            return app
    return None


def states(node):
    return node.getState()


def showing(node):
    s = states(node)
    return s.contains(pyatspi.STATE_SHOWING) and s.contains(pyatspi.STATE_VISIBLE)


def find(name, roles=None):
    """The first showing node with this accessible name (and one of these role names)."""
    app = application()
    if app is None:
        return None

    def match(node):
        return (node is not None and node.name == name and (roles is None or node.getRoleName() in roles)
                and showing(node))

    return descendant(app, match)


def children(node):
    """The children of a node; none when the node went away while screens swap."""
    try:
        return [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return []


def descendants(root, match, first_only=False):
    """Depth-first search in document order that skips nodes which vanish under it, instead of giving up
    on the whole tree (pyatspi's own search stops at the first node that raises)."""
    found = []
    stack = list(reversed(children(root)))
    while stack:
        node = stack.pop()
        try:
            hit = match(node)
        except Exception:
            continue
        if hit:
            found.append(node)
            if first_only:
                break
        stack.extend(reversed(children(node)))
    return found


def descendant(root, match):
    found = descendants(root, match, first_only=True)
    return found[0] if found else None


def dump_tree(node=None, depth=0, out=None):
    """The accessibility tree as text, for the failure report."""
    out = [] if out is None else out
    node = application() if node is None else node
    if node is None:
        out.append("(the player is not on the accessibility bus)")
        return out
    try:
        out.append("  " * depth + "%s %r%s" % (node.getRoleName(), node.name, " showing" if showing(node) else ""))
    except Exception as e:
        out.append("  " * depth + "(gone: %s)" % e)
        return out
    if depth < 40:
        for child in children(node):
            dump_tree(child, depth + 1, out)
    return out


def focused():
    """The innermost node with the keyboard focus (focus scopes around it report it too)."""
    app = application()
    if app is None:
        return None
    found = descendants(app, lambda n: n is not None and n.getRoleName() not in ("frame", "application")
                        and states(n).contains(pyatspi.STATE_FOCUSED))
    buttons = [n for n in found if n.getRoleName() in RAIL]
    return buttons[-1] if buttons else (found[-1] if found else None)


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


def click(node):
    ext = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if ext.width <= 0 or ext.height <= 0:
        raise JourneyFailed("%s has no extents" % node.name)
    xdotool("mousemove", str(ext.x + ext.width // 2), str(ext.y + ext.height // 2), "click", "1")


def key(name):
    xdotool("key", name)


RAIL = ["push button", "page tab", "toggle button"]


def selected(name):
    node = find(name, RAIL)
    return node is not None and states(node).contains(pyatspi.STATE_CHECKED)


def scroll_into_view(lookup, what, window_height=840, top=70):
    """Scrolls the settings column with the wheel until the node found by `lookup` lies inside the window
    (rows far below are not reported as showing until they come near)."""
    for _ in range(60):
        try:
            node = lookup()
        except Exception:
            node = None
        if node is not None:
            ext = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            if ext.y >= top and ext.y + ext.height <= window_height:
                return node
            down = ext.y + ext.height > window_height
        else:
            down = True
        xdotool("mousemove", "680", "500", "click", "5" if down else "4")
        time.sleep(0.2)
    raise JourneyFailed(what + " never scrolled into view")


def settings_journey(data_home):
    """Settings: switch the language to English, then choose a PIN where none was chosen yet."""
    pt, en = translations("pt"), translations("en")
    click(wait_for("Configurações", lambda: find("Configurações", RAIL), timeout=20))
    language = wait_for("the language selector", lambda: find(pt["change_language"], ["combo box"]), timeout=20)
    click(language)
    click(wait_for("English in the list", lambda: find("English"), timeout=10))
    wait_for("the rail in English", lambda: find(en["live_tv"], RAIL), timeout=20)
    print("language switched: the rail reads", en["live_tv"])
    wait_for("English in config.json", lambda: stored_settings(data_home).get("language_code") == "en", 10)

    # No PIN was chosen yet: changing it asks only for the new one, twice.
    row = scroll_into_view(lambda: find(en["change_pin"], ["push button", "list item"]), "the change PIN row")
    click(row)
    wait_for("the PIN dialog", lambda: find(en["pin_code"]) or find(en["new_pin"]), timeout=10)
    time.sleep(0.3)
    xdotool("type", "--delay", "80", CHOSEN_PIN)
    key("Return")  # on to the confirmation field
    xdotool("type", "--delay", "80", CHOSEN_PIN)
    key("Return")
    digest = hashlib.sha256(("mokafin:" + CHOSEN_PIN).encode("utf-8")).hexdigest()
    wait_for("the chosen PIN in config.json",
             lambda: stored_settings(data_home).get("parental_pin_hash") == digest, timeout=10)
    print("PIN chosen; config.json holds its digest")


def active_playlist(data_home):
    return stored_settings(data_home).get("active_playlist_id")


def switch_playlist(data_home, name, pt):
    """"Trocar lista", then the tile named `name`; waits until it is the active playlist and the page closed."""
    before = active_playlist(data_home)
    click(wait_for("the playlists button", lambda: find(pt["migrate_server"], ["push button"]), timeout=30))
    tile = wait_for("the tile of " + name,
                    lambda: find(name, ["push button"]) or find(name + ", " + pt["active"], ["push button"]), 20)
    click(tile)
    wait_for(name + " active", lambda: active_playlist(data_home) not in (None, before), timeout=60)
    wait_for("the playlists page closed", lambda: find(pt["playlists"], ["heading"]) is None, timeout=120)


def search_journey(data_home, log_path):
    """The playlists screen switches to the second demo playlist (its provider is asked for the list) and
    back. Then "Buscar": a channel of that playlist found in global mode and opened; the player switches to
    that playlist and plays the channel from its provider. Back on the first playlist from the playlists
    screen."""
    pt = translations("pt")
    log = lambda: open(log_path).read()
    first = wait_for("the active playlist in config.json", lambda: active_playlist(data_home), timeout=10)
    second = "Lista M3U de demonstração"
    lists = log().count("REQUEST /demo.m3u")
    switch_playlist(data_home, second, pt)
    wait_for("the second playlist's list requested", lambda: log().count("REQUEST /demo.m3u") > lists, 60)
    switch_playlist(data_home, "Orbanix Demo TV", pt)
    wait_for("the first playlist back", lambda: active_playlist(data_home) == first, timeout=10)
    print("switched to the second playlist and back from the playlists screen")

    click(wait_for("Buscar", lambda: find("Buscar", RAIL), timeout=30))
    field = wait_for("the query field", lambda: find(pt["search_by_title"], ["text", "entry", "editbar"]), 20)
    click(field)
    xdotool("type", "--delay", "60", "Jornal 24h")
    switch = wait_for("the global switch",
                      lambda: find(pt["global_search"], ["check box", "toggle button", "switch"]), timeout=10)
    click(switch)
    row = wait_for("the hit of the second playlist",
                   lambda: find("Jornal 24h, " + second, ["push button"]), timeout=60)
    print("found in global mode:", row.name)
    streams = log().count("REQUEST /m3u/")
    click(row)
    wait_for("the switch saved", lambda: active_playlist(data_home) not in (None, first), timeout=30)
    wait_for("the channel asked of the second playlist's provider", lambda: log().count("REQUEST /m3u/") > streams,
             timeout=90)
    print("opened from the second playlist: its provider serves the channel")
    key("Escape")
    time.sleep(1)
    switch_playlist(data_home, "Orbanix Demo TV", pt)
    wait_for("the first playlist active again", lambda: active_playlist(data_home) == first, timeout=10)
    print("switched back from the playlists screen")


def main():
    player, server, port = sys.argv[1:4]
    work = tempfile.mkdtemp(prefix="orbanix-journey-")
    log_path = os.path.join(work, "server.log")
    with open(log_path, "w") as log:
        server_proc = subprocess.Popen(
            [server, "--port", port, "--media", os.path.join(work, "media"), "--lists-after", "1"],
            stdout=log, stderr=subprocess.STDOUT)
    env = dict(os.environ,
               XDG_DATA_HOME=os.path.join(work, "data"),
               XDG_CONFIG_HOME=os.path.join(work, "config"),
               QT_QPA_PLATFORM="xcb",
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    player_proc = None
    try:
        wait_for("the demo server", lambda: "PORT=" in open(log_path).read(), timeout=300)
        player_proc = subprocess.Popen([player], env=env)
        wait_for("the player on the accessibility bus", application, timeout=60)

        # First run: the portal knows no lists yet, so the device link screen stays after the intro.
        check = wait_for("the device link screen", lambda: find("Verificar agora", ["push button"]), timeout=60)
        print("device link screen shown")
        # The intro lies over it for its first seconds (a click there only ends the intro): press until the
        # portal is asked again.
        syncs = lambda: open(log_path).read().count("REQUEST /api/app/sync")
        before = syncs()
        for _ in range(10):
            click(check)
            try:
                wait_for("a sync asked by the button", lambda: syncs() > before, timeout=3)
                break
            except JourneyFailed:
                check = find("Verificar agora", ["push button"]) or check
        else:
            raise JourneyFailed("the check button never asked the portal")

        # The lists arrive: the home screen with its rail.
        wait_for("the home screen", lambda: find("TV ao vivo", RAIL), timeout=120)
        print("home screen shown")
        wait_for("the catalog download", lambda: "action=get_live_streams" in open(log_path).read(), 60)

        for name in SECTIONS:
            node = wait_for(name, lambda: find(name, RAIL), timeout=20)
            click(node)
            wait_for(name + " selected", lambda: selected(name), timeout=10)
            print("reached by pointer:", name)

        # By keyboard: Tab moves through the controls; Enter opens the focused section.
        for target in ["Filmes", "Buscar"]:
            for _ in range(40):
                node = focused()
                if node is not None and node.name == target and node.getRoleName() in RAIL:
                    break
                key("Tab")
                time.sleep(0.15)
            else:
                raise JourneyFailed("Tab never reached " + target)
            key("Return")
            wait_for(target + " selected by keyboard", lambda: selected(target), timeout=10)
            print("reached by keyboard:", target)

        search_journey(os.path.join(work, "data"), log_path)
        settings_journey(os.path.join(work, "data"))
        print("journey complete")
        return 0
    except JourneyFailed as e:
        print("JOURNEY FAILED:", e)
        print("--- accessibility tree ---")
        try:
            print("\n".join(dump_tree()[:400]))
        except Exception as dump_error:
            print("(no tree: %s)" % dump_error)
        print("--- demo server log (last lines) ---")
        print("\n".join(open(log_path).read().splitlines()[-30:]))
        return 1
    finally:
        for proc in (player_proc, server_proc):
            if proc is not None:
                proc.terminate()
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
