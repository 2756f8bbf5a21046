#!/usr/bin/env python3
"""A person's first evening with the player, driven through the accessibility tree of the real window.

First run: the device link screen (the portal knows no lists yet), "Verificar agora", the lists arrive,
the home screen; every rail section is reached by its accessible name with the pointer, and by the
keyboard. Then live TV, movies and series, search, the settings, and the parental lock (a wrong PIN, the
right one, "Lock now"), and the desktop's media controls (MPRIS on the session bus) over a channel and a
movie. Controls are found by name and role as a screen reader finds them, and pressed by
clicking the centre of their extents (the accessibility "press" does not reach Qt Quick buttons in Qt 6.4).

Usage (inside run_journey.sh): journey.py PLAYER DEMO_SERVER PORT
"""
import datetime
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zoneinfo

import pyatspi
from gi.repository import Gio, GLib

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


def stored_marks(data_home):
    """Every watch mark of every estado.json under the player's data directory."""
    marks = []
    for folder, _, files in os.walk(data_home):
        if "estado.json" in files:
            with open(os.path.join(folder, "estado.json"), encoding="utf-8") as f:
                marks.extend(json.load(f).get("marks", []))
    return marks


class JourneyFailed(Exception):
    pass


def forget_tree():
    """Drops what the accessibility library cached of the player's tree. A window whose content arrives
    after it was first looked at can stay childless in that cache when the toolkit does not announce the
    new children."""
    app = application()
    if app is not None:
        try:
            app.clear_cache()
        except Exception:
            pass


def wait_for(what, predicate, timeout=60.0, step=0.25):
    deadline = time.monotonic() + timeout
    refreshed = time.monotonic()
    while time.monotonic() < deadline:
        try:
            value = predicate()
        except Exception:  # the tree changes under us while screens swap
            value = None
        if value:
            return value
        if time.monotonic() - refreshed > 2.0:
            forget_tree()
            refreshed = time.monotonic()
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
    try:
        ext = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except Exception as e:  # the node went away since it was found
        raise JourneyFailed("%s vanished before the click (%s)" % (node.name, type(e).__name__))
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


def requests(log_path, prefix):
    """The paths the demo provider was asked for that start with `prefix`, in order."""
    with open(log_path) as f:
        return [line.split(" ", 1)[1] for line in f.read().splitlines()
                if line.startswith("REQUEST " + prefix)]


def new_request(log_path, prefix, seen, what, timeout=30):
    """The first request for `prefix` after the `seen` ones."""
    return wait_for(what, lambda: requests(log_path, prefix)[seen:][:1], timeout=timeout)[0]


def play_and_zap(log_path, control, where):
    """Clicks `control`, which opens the live player; Arrow Down must ask for another stream; Escape."""
    seen = len(requests(log_path, "/live/"))
    click(control)
    first = new_request(log_path, "/live/", seen, "the channel's stream " + where)
    time.sleep(1.5)  # the picture starts
    key("Down")
    second = new_request(log_path, "/live/", seen + 1, "the next channel's stream after Arrow Down " + where)
    if second == first:
        raise JourneyFailed("Arrow Down asked for the same stream again: " + second)
    print("zapped %s: %s -> %s" % (where, first, second))
    key("Escape")


def live_journey(log_path):
    """Live TV: from the channels view a channel plays and a programme of its catch-up list plays from the
    provider's archive; the channel then sits in the home rows, plays from there and zaps with Arrow
    Down."""
    pt = translations("pt")
    click(wait_for(pt["live_tv"], lambda: find(pt["live_tv"], RAIL), timeout=20))
    click(wait_for("the news category", lambda: find("Notícias", ["list item"]), timeout=20))
    click(wait_for("the first news channel", lambda: find("1 Orbe News HD", ["list item"]), timeout=20))
    play_and_zap(log_path, wait_for("the play button", lambda: find(pt["play"], ["push button"]), timeout=10),
                 "in the category")
    catchup = wait_for("the catch-up button", lambda: find(pt["catch_up"], ["push button"]), timeout=10)
    click(catchup)
    programme = wait_for(
        "a programme of the archive",
        lambda: descendant(application(), lambda n: n.getRoleName() == "push button" and showing(n)
                           and re.match(r"^\d{1,2}:\d{2}", n.name or "") is not None),
        timeout=20)
    name = programme.name
    seen = len(requests(log_path, "/streaming/timeshift.php"))
    click(programme)
    asked = new_request(log_path, "/streaming/timeshift.php", seen, "the archived programme")
    print("catch-up played:", name, "->", asked)
    time.sleep(1.0)
    key("Escape")  # the player
    wait_for("the catch-up list again", lambda: find(name, ["push button"]), timeout=10)
    key("Escape")  # the catch-up page
    wait_for("the channels view again", lambda: find(pt["play"], ["push button"]), timeout=10)

    # Both channels watched are in the home rows now.
    click(wait_for("Início", lambda: find("Início", RAIL), timeout=20))
    tile = wait_for("the channel in the home rows", lambda: find("Orbe News HD", ["push button"]), timeout=30)
    play_and_zap(log_path, tile, "from the home rows")
    wait_for("the home screen after Escape", lambda: find("Início", RAIL), timeout=10)


# The zone the demo provider reports (server_info.timezone); the timeshift address's start is in it.
PROVIDER_ZONE = "America/Sao_Paulo"


def guide_journey(log_path):
    """The TV guide grid: reached from the rail; by keyboard from the programme on air of a channel with
    catch-up to the one before it, whose Enter plays it from the provider's archive at its start."""
    pt = translations("pt")
    open_section(pt["tv_guide"])
    click(wait_for("the news category in the guide", lambda: find("Notícias", ["list item"]), timeout=20))
    # The grid is one Tab stop; its focused cell is the programme on air of the first channel.
    for _ in range(40):
        node = focused()
        if node is not None and node.getRoleName() == "table cell" and node.name.endswith(", Orbe News HD"):
            break
        key("Tab")
        time.sleep(0.15)
    else:
        raise JourneyFailed("Tab never reached the guide grid's programme on air")
    on_air = node.name
    print("guide grid focused:", on_air)
    key("Left")
    earlier = wait_for("the programme before it",
                       lambda: (lambda n: n if n is not None and n.getRoleName() == "table cell"
                                and n.name != on_air else None)(focused()), timeout=10)
    name = earlier.name
    found = re.match(r"^(.*), das (\d{2}):(\d{2}) às (\d{2}):(\d{2}), Orbe News HD$", name)
    if found is None:
        raise JourneyFailed("the focused cell's name is not 'title, das HH:MM às HH:MM, channel': " + name)
    print("guide grid moved to:", name)
    seen = len(requests(log_path, "/streaming/timeshift.php"))
    key("Return")
    asked = new_request(log_path, "/streaming/timeshift.php", seen, "the archived programme from the grid")
    shape = re.match(r"^/streaming/timeshift\.php\?username=[^&]+&password=[^&]+&stream=(\d+)"
                     r"&start=(\d{4})-(\d{2})-(\d{2}):(\d{2})-(\d{2})&duration=(\d+)$", asked)
    if shape is None:
        raise JourneyFailed("the timeshift address has another shape: " + asked)
    # The programme's start as the grid showed it (the device's clock), today or yesterday, written in the
    # provider's zone.
    shown_hour, shown_minute = int(found.group(2)), int(found.group(3))
    now = datetime.datetime.now().astimezone()
    local_start = now.replace(hour=shown_hour, minute=shown_minute, second=0, microsecond=0)
    if local_start > now:
        local_start -= datetime.timedelta(days=1)
    provider_start = local_start.astimezone(zoneinfo.ZoneInfo(PROVIDER_ZONE))
    sent = datetime.datetime(*(int(shape.group(i)) for i in range(2, 7)))
    if sent != provider_start.replace(tzinfo=None):
        raise JourneyFailed("the timeshift start %s is not the programme's start in the provider's zone, %s"
                            % (sent, provider_start))
    print("timeshift start in the provider's zone:", asked)
    time.sleep(1.0)
    key("Escape")  # the player
    wait_for("the guide grid again", lambda: find(name, ["table cell"]), timeout=10)


ENDED_CHANNEL = 1004  # "4 Mundo Agora FHD": the demo server ends its first connection (--end-live-once)


def recovery_journey(log_path):
    """A channel whose stream the provider ends after a few seconds plays again without a key press: the
    provider is asked for the same stream again, the reconnecting chip goes once the picture moves again,
    and no error shows."""
    pt = translations("pt")
    stream = "/live/demo/orbanix/%d." % ENDED_CHANNEL
    click(wait_for(pt["live_tv"], lambda: find(pt["live_tv"], RAIL), timeout=20))
    click(wait_for("the news category", lambda: find("Notícias", ["list item"]), timeout=20))
    row = wait_for("the channel the provider ends", lambda: find("4 Mundo Agora FHD", ["list item"]), timeout=20)
    click(row)
    if requests(log_path, stream):
        raise JourneyFailed("the ending channel was played before its step: %s" % requests(log_path, stream))
    # Every row has its own play button: this row's.
    click(wait_for("the channel's play button",
                   lambda: descendant(row, lambda n: n.name == pt["play"] and n.getRoleName() == "push button"
                                      and showing(n)), timeout=10))
    first = new_request(log_path, stream, 0, "the ending channel's stream")
    opened = time.monotonic()
    wait_for("the server ending the first connection", lambda: "ENDING " + stream in open(log_path).read(), 10)
    timeline, error_seen = [], []

    def look():
        # What the window and the provider show now, noted when it changes; wait_for takes exceptions for a
        # tree changing under it, so an error is noted here and checked after.
        forget_tree()
        now = (len(requests(log_path, stream)), find(pt["reconnecting"]) is not None,
               find(pt["retry"], ["push button"]) is not None)
        if now[2]:
            error_seen.append(time.monotonic() - opened)
        if not timeline or timeline[-1][1:] != now:
            timeline.append((round(time.monotonic() - opened, 1),) + now)
        return now

    # No key is pressed from here on.
    wait_for("the same stream asked again after the server ended it", lambda: look()[0] >= 2, timeout=45)
    second = requests(log_path, stream)[1]
    if second.split("?")[0] != first.split("?")[0]:
        raise JourneyFailed("the recovery asked for another stream: %s after %s" % (second, first))
    # Then it plays on: the reconnecting chip (set before a reconnect, gone once the picture has moved again)
    # is gone, no error shows, and the provider is not asked again for a while.
    quiet_since = [time.monotonic()]

    def settled():
        count = len(requests(log_path, stream))
        chip = look()[1]
        if count != settled.count or chip:
            settled.count = count
            quiet_since[0] = time.monotonic()
        return time.monotonic() - quiet_since[0] > 8
    settled.count = len(requests(log_path, stream))
    wait_for("the channel playing on after the reconnect", settled, timeout=60)
    print("recovery timeline (s after opening, requests of the stream, chip showing, error showing):", timeline)
    if error_seen:
        raise JourneyFailed("an error showed while the channel recovered (at %.1f s)" % error_seen[0])
    print("recovered without a key press: %s asked %d times, playing on with no error"
          % (second, len(requests(log_path, stream))))
    key("Escape")
    wait_for("the channels view again", lambda: find(pt["play"], ["push button"]), timeout=10)


def inside(node, area):
    """Whether the node's extents lie within the area's."""
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    a = area.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (e.width > 0 and e.height > 0 and e.x >= a.x and e.y >= a.y and e.x + e.width <= a.x + a.width
            and e.y + e.height <= a.y + a.height)


def first_button_in(list_name):
    """The first showing button drawn inside the showing list of that name (a poster or an episode row)."""
    area = find(list_name, ["list"])
    if area is None:
        return None
    app = application()
    return descendant(app, lambda n: n.getRoleName() == "push button" and showing(n) and n.name
                      and inside(n, area))


MPRIS_NAME = "org.mpris.MediaPlayer2.orbanix"
MPRIS_PATH = "/org/mpris/MediaPlayer2"
MPRIS_PLAYER = "org.mpris.MediaPlayer2.Player"


def mpris_call(method, args=None, interface=MPRIS_PLAYER):
    """Calls the player's media controls on the session bus, as a desktop panel does; the answer unpacked."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    answer = bus.call_sync(MPRIS_NAME, MPRIS_PATH, interface, method, args, None, Gio.DBusCallFlags.NONE,
                           5000, None)
    return answer.unpack() if answer is not None else None


def mpris_state():
    """Every property of the Player interface, as a desktop reads them."""
    return mpris_call("GetAll", GLib.Variant("(s)", (MPRIS_PLAYER,)), "org.freedesktop.DBus.Properties")[0]


def mpris_wait(what, predicate, timeout=20):
    """Waits until the Player's properties satisfy `predicate`; the last ones read are in the failure."""
    last = {}

    def check():
        last.clear()
        last.update(mpris_state())
        return predicate(last)
    try:
        wait_for(what, check, timeout=timeout)
    except JourneyFailed as e:
        raise JourneyFailed("%s (media controls read %s)" % (e, last))
    return dict(last)


def media_controls_live(log_path):
    """The desktop's media controls over a live channel opened from the home rows: both interfaces are
    there; status and metadata follow the page; play/pause acts; Next zaps (the provider is asked for
    another stream); Stop closes the page and leaves nothing playing."""
    xml = mpris_call("Introspect", None, "org.freedesktop.DBus.Introspectable")[0]
    for interface in ("org.mpris.MediaPlayer2", MPRIS_PLAYER):
        if 'interface name="%s"' % interface not in xml:
            raise JourneyFailed("the media controls lack " + interface)
    mpris_wait("nothing playing before the player opens",
               lambda p: p["PlaybackStatus"] == "Stopped" and not p["Metadata"], timeout=10)
    pt = translations("pt")
    click(wait_for("Início", lambda: find("Início", RAIL), timeout=20))
    seen = len(requests(log_path, "/live/"))
    click(wait_for("the channel in the home rows", lambda: find("Orbe News HD", ["push button"]), timeout=30))
    first = new_request(log_path, "/live/", seen, "the channel's stream")
    state = mpris_wait("the channel playing on the media controls",
                       lambda p: p["PlaybackStatus"] == "Playing"
                       and p["Metadata"].get("xesam:artist") == ["Orbe News HD"])
    if state["CanSeek"] or not state["CanGoNext"] or not state["Metadata"].get("xesam:title"):
        raise JourneyFailed("a live channel's media controls: %s" % state)
    print("media controls while a channel plays:", state)
    mpris_call("PlayPause")
    mpris_wait("paused from the media controls", lambda p: p["PlaybackStatus"] == "Paused")
    mpris_call("PlayPause")
    mpris_wait("playing again from the media controls", lambda p: p["PlaybackStatus"] == "Playing")
    mpris_call("Next")
    second = new_request(log_path, "/live/", seen + 1, "the next channel's stream after Next")
    if second == first:
        raise JourneyFailed("Next asked for the same stream again: " + second)
    mpris_wait("the next channel on the media controls",
               lambda p: p["Metadata"].get("xesam:artist") not in (None, ["Orbe News HD"]))
    print("Next from the media controls zapped: %s -> %s" % (first, second))
    mpris_call("Stop")
    mpris_wait("nothing playing after Stop", lambda p: p["PlaybackStatus"] == "Stopped" and not p["Metadata"])
    wait_for("the home screen after Stop", lambda: find(pt["live_tv"], RAIL) and find("Início", RAIL), 10)
    print("Stop from the media controls closed the player")


def media_controls_vod(title):
    """The desktop's media controls over a movie that plays: its title and length, and a seek that moves
    the position."""
    state = mpris_wait("the movie on the media controls",
                       lambda p: p["PlaybackStatus"] == "Playing" and p["CanSeek"]
                       and p["Metadata"].get("mpris:length", 0) > 0)
    shown = state["Metadata"].get("xesam:title", "")
    if not shown or not title.startswith(shown):
        raise JourneyFailed("the media controls name the movie %r, the grid %r" % (shown, title))
    before = mpris_call("Get", GLib.Variant("(ss)", (MPRIS_PLAYER, "Position")),
                        "org.freedesktop.DBus.Properties")[0]
    mpris_call("Seek", GLib.Variant("(x)", (30 * 1000000,)))
    mpris_wait("the position 30 s on after Seek",
               lambda p: mpris_call("Get", GLib.Variant("(ss)", (MPRIS_PLAYER, "Position")),
                                    "org.freedesktop.DBus.Properties")[0] >= before + 25 * 1000000)
    print("media controls while a movie plays: %s, %d s long; Seek moved it on 30 s"
          % (shown, state["Metadata"]["mpris:length"] // 1000000))


def vod_journey(log_path, data_home):
    """Movies and series: open a movie and play it (the provider sees the movie asked for), back out with
    Escape; open a series, play its first episode, and let it end: the next episode starts after the
    countdown."""
    pt = translations("pt")
    click(wait_for("Filmes", lambda: find("Filmes", RAIL), timeout=20))
    wait_for("Filmes selected", lambda: selected("Filmes"), timeout=10)
    poster = wait_for("a movie poster", lambda: first_button_in(pt["movies"]), timeout=30)
    title = poster.name
    click(poster)
    play = wait_for("the movie's play button", lambda: find(pt["play"], ["push button"]), timeout=20)
    print("movie page open:", title)
    before = len(requests(log_path, "/movie/"))
    click(play)
    wait_for("the movie asked of the provider", lambda: len(requests(log_path, "/movie/")) > before, timeout=30)
    movie_path = requests(log_path, "/movie/")[-1]
    print("movie requested:", movie_path)
    # Past the first minute a movie is worth continuing: closed after 65 s, its mark is on disk.
    time.sleep(65)
    key("Escape")  # closes the player
    movie_key = "movie:" + movie_path.rsplit("/", 1)[-1].split(".")[0]
    mark = wait_for("the movie's mark in estado.json",
                    lambda: next((m for m in stored_marks(data_home) if m.get("key") == movie_key
                                  and m.get("position_ms", 0) > 60000), None), timeout=20)
    print("mark saved on close:", movie_key, mark.get("position_ms"), "ms")
    wait_for("back on the movie page", lambda: find(pt["play"], ["push button"]) or
             find(pt["play_from_start"], ["push button"]), timeout=20)
    key("Escape")  # closes the movie page
    wait_for("back on the grid", lambda: first_button_in(pt["movies"]), timeout=20)
    print("movie page closed with Escape")

    # The movie is in "continue watching" on the home screen now, and plays again from there.
    click(wait_for("Início", lambda: find("Início", RAIL), timeout=20))
    card = wait_for("the movie in continue watching",
                    lambda: descendant(application(), lambda n: n.getRoleName() == "push button" and showing(n)
                                       and (n.name or "").startswith(title)), timeout=30)
    click(card)
    # The card opens the movie's page, which now offers to resume it.
    resume = wait_for("the resume button",
                      lambda: descendant(application(), lambda n: n.getRoleName() == "push button" and showing(n)
                                         and (n.name or "").startswith(pt["resume"])), timeout=20)
    print("movie page offers:", resume.name)
    before = len(requests(log_path, "/movie/"))
    click(resume)
    new_request(log_path, "/movie/", before, "the movie asked again to resume it")
    print("resumed from continue watching:", card.name)
    media_controls_vod(title)
    key("Escape")  # the player
    wait_for("the movie page again", lambda: find(pt["play_from_start"], ["push button"]), timeout=20)
    key("Escape")  # the movie page
    wait_for("the home screen again", lambda: find("Início", RAIL), timeout=10)

    click(wait_for("Séries", lambda: find("Séries", RAIL), timeout=20))
    wait_for("Séries selected", lambda: selected("Séries"), timeout=10)
    show = wait_for("a series poster", lambda: first_button_in(pt["series"]), timeout=30)
    print("series:", show.name)
    click(show)
    episode = wait_for("an episode row", lambda: first_button_in(pt["episodes"]), timeout=30)
    before = requests(log_path, "/series/")
    click(episode)
    wait_for("the episode asked of the provider", lambda: len(requests(log_path, "/series/")) > len(before),
             timeout=30)
    first = requests(log_path, "/series/")[-1]
    print("episode requested:", first)
    # Let it end: seek close to the end of the five-minute clip with the arrow keys (ten seconds each), let it
    # play out, and the countdown starts the next episode five seconds later.
    time.sleep(2)
    xdotool("key", "--repeat", "27", "--delay", "400", "Right")
    wait_for("the next episode asked of the provider",
             lambda: any(path.split("?")[0] != first.split("?")[0]
                         for path in requests(log_path, "/series/")[len(before):]), timeout=120)
    print("next episode requested:", requests(log_path, "/series/")[-1])
    key("Escape")
    wait_for("back on the series page", lambda: first_button_in(pt["episodes"]), timeout=20)
    key("Escape")
    wait_for("back on the series grid", lambda: first_button_in(pt["series"]), timeout=20)
    print("series page closed with Escape")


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


WRONG_PIN = "1357"
ADULT_TITLE = "Noite Adulta"  # the demo's movies of its adult category ("Adulto")


def pin_dialog_showing(en):
    return find(en["adult_locked_hint"]) is not None or find(en["pin_code"]) is not None


def on_screen(node, width=1360, height=840):
    """Whether the node has extents inside the window (a delegate kept aside for reuse can still report
    itself showing, with no extents)."""
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.width > 0 and e.height > 0 and e.x < width and e.y < height and e.x + e.width > 0 and e.y + e.height > 0


def adult_title_showing():
    """Whether an adult title is shown: a showing button on screen named so. Cards a list keeps for reuse
    are hidden, so a title taken out of a row does not linger for a screen reader."""
    shown = []
    for n in descendants(application(), lambda n: n.getRoleName() == "push button" and showing(n)):
        try:
            if on_screen(n) and (n.name or "").startswith(ADULT_TITLE):
                shown.append(n.name)
        except Exception:
            pass
    if shown:
        print("  adult title shown:", shown[:3], flush=True)
    return bool(shown)


def adult_poster_in(list_name):
    """A showing adult movie's poster inside the showing list of that name."""
    area = find(list_name, ["list"])
    if area is None:
        return None
    return descendant(application(), lambda n: n.getRoleName() == "push button" and showing(n)
                      and (n.name or "").startswith(ADULT_TITLE) and inside(n, area))


def continue_watching_cards(en):
    """The names of the cards above the home screen's first "All" button: the continue watching strip and
    the channel rows (the movie and series rows each have one), so no movie card but continue watching's."""
    app = application()
    alls = [n.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).y
            for n in descendants(app, lambda n: n.getRoleName() == "push button" and n.name == en["all"]
                                 and showing(n) and on_screen(n))]
    bottom = min(alls) if alls else 840
    cards = []
    for n in descendants(app, lambda n: n.getRoleName() == "push button" and showing(n) and on_screen(n)):
        e = n.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if e.x >= 100 and 64 < e.y < bottom:
            cards.append(n.name or "")
    return cards


def open_section(name):
    """Clicks the rail's section until it is the selected one (a click can land while a snack or a closing
    dialog still takes it)."""
    for _ in range(3):
        click(wait_for(name, lambda: find(name, RAIL), timeout=20))
        try:
            wait_for(name + " selected", lambda: selected(name), timeout=5)
            return
        except JourneyFailed:
            pass
    raise JourneyFailed(name + " never became the selected section")


def lock_journey(data_home, log_path):
    """The parental lock in the window, after a PIN was chosen (English): the adult movie category asks for
    the PIN once; a wrong PIN leaves it closed and asks nothing more; the right one opens it and its movies.
    One of them played leaves a mark. "Lock now" in the settings locks again: continue watching and search
    then show nothing adult, where a moment before they did."""
    en = translations("en")
    locked_row = "Adulto, " + en["adult_locked"]
    open_section(en["movies"])
    row = wait_for("the locked adult category", lambda: find(locked_row, ["list item"]), timeout=30)
    if find("Adulto", ["list item"]) is not None:
        raise JourneyFailed("the adult category is listed without its lock")

    # A wrong PIN: the dialog goes, the category stays closed, and no second dialog follows.
    click(row)
    wait_for("the PIN dialog", lambda: pin_dialog_showing(en), timeout=10)
    time.sleep(0.3)
    xdotool("type", "--delay", "80", WRONG_PIN)  # the fourth digit submits
    wait_for("the PIN dialog closed after the wrong PIN", lambda: not pin_dialog_showing(en), timeout=10)
    deadline = time.monotonic() + 4
    while time.monotonic() < deadline:
        forget_tree()
        if pin_dialog_showing(en):
            raise JourneyFailed("a second PIN dialog followed the wrong PIN")
        time.sleep(0.25)
    row = wait_for("the adult category still locked", lambda: find(locked_row, ["list item"]), timeout=10)
    if states(row).contains(pyatspi.STATE_SELECTED) or find("Adulto", ["list item"]) is not None:
        raise JourneyFailed("the adult category opened after a wrong PIN")
    if adult_title_showing():
        raise JourneyFailed("an adult title is listed after a wrong PIN")
    print("wrong PIN: asked once, the category stays locked and closed")

    # The right PIN opens the category and lists its movies.
    click(row)
    wait_for("the PIN dialog again", lambda: pin_dialog_showing(en), timeout=10)
    time.sleep(0.3)
    xdotool("type", "--delay", "80", CHOSEN_PIN)
    wait_for("the adult category selected",
             lambda: (lambda n: n is not None and states(n).contains(pyatspi.STATE_SELECTED))(
                 find("Adulto", ["list item"])), timeout=15)
    # (the rows of the previous listing can linger in the accessibility tree for a while: look for the
    # category's own)
    poster = wait_for("an adult movie listed", lambda: adult_poster_in(en["movies"]), timeout=20)
    title = poster.name.split(",")[0]
    print("right PIN: the category \"Adulto\" is selected and lists", title)

    # Played past the first minute, it is worth continuing.
    click(poster)
    play = wait_for("the adult movie's play button", lambda: find(en["play"], ["push button"]), timeout=20)
    before = len(requests(log_path, "/movie/"))
    click(play)
    wait_for("the adult movie asked of the provider", lambda: len(requests(log_path, "/movie/")) > before, 30)
    movie_key = "movie:" + requests(log_path, "/movie/")[-1].rsplit("/", 1)[-1].split(".")[0]
    time.sleep(2)
    xdotool("key", "--repeat", "9", "--delay", "300", "Right")  # ten seconds each
    time.sleep(2)
    key("Escape")  # the player
    wait_for("the adult movie's mark in estado.json",
             lambda: any(m.get("key") == movie_key and m.get("position_ms", 0) > 60000
                         for m in stored_marks(data_home)), timeout=20)
    wait_for("back on the movie page", lambda: find(en["play_from_start"], ["push button"]), timeout=20)
    key("Escape")  # the movie page
    wait_for("back on the grid", lambda: first_button_in(en["movies"]), timeout=20)

    # Unlocked, continue watching and search show it.
    open_section(en["home"])
    wait_for("the adult movie in continue watching while unlocked",
             lambda: any(name.startswith(title) for name in continue_watching_cards(en)), timeout=30)
    open_section(en["search"])
    field = wait_for("the query field", lambda: find(en["search_by_title"], ["text", "entry", "editbar"]), 20)
    click(field)
    key("ctrl+a")
    xdotool("type", "--delay", "60", ADULT_TITLE)
    wait_for("adult movies found while unlocked", adult_title_showing, timeout=30)
    print("unlocked: continue watching and search show", title)

    # Locked again from the settings.
    open_section(en["settings"])
    lock_now = scroll_into_view(lambda: find(en["adult_lock_now"], ["push button", "list item"]), "Lock now")
    click(lock_now)
    wait_for("the Lock now row gone", lambda: find(en["adult_lock_now"], ["push button", "list item"]) is None,
             timeout=10)

    # Search drops the adult hits it listed, without being asked again: a row taken out leaves the
    # accessibility tree as soon as the window has drawn the change.
    open_section(en["search"])
    wait_for("the adult hits gone from search while locked", lambda: not adult_title_showing(), timeout=8)
    # Asked again for "Noite", it finds the other movies of that name and still no adult one (these would
    # come first in the listing).
    field = wait_for("the query field", lambda: find(en["search_by_title"], ["text", "entry", "editbar"]), 20)
    click(field)
    key("ctrl+a")
    xdotool("type", "--delay", "60", "Noite")
    hit = wait_for("a hit for Noite", lambda: descendant(
        application(), lambda n: n.getRoleName() == "push button" and showing(n)
        and (n.name or "").startswith("Noite de")), timeout=30)
    time.sleep(1.0)
    if adult_title_showing():
        raise JourneyFailed("search lists an adult title while locked")
    print("locked: search for Noite lists", hit.name, "and no adult title")

    # Continue watching keeps the other movie, not the adult one.
    open_section(en["home"])
    cards = wait_for("continue watching with the other movie",
                     lambda: [c for c in continue_watching_cards(en) if not c.startswith(ADULT_TITLE)], timeout=30)
    print("continue watching while locked:", cards)
    wait_for("the adult movie gone from continue watching while locked", lambda: not adult_title_showing(),
             timeout=8)

    # And the category is locked again.
    open_section(en["movies"])
    wait_for("the adult category locked again", lambda: find(locked_row, ["list item"]), timeout=30)
    print("locked again: continue watching, search and the category show nothing adult")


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

    def start_server():
        with open(log_path, "w") as log:
            return subprocess.Popen(
                [server, "--port", port, "--media", os.path.join(work, "media"), "--lists-after", "1",
                 "--end-live-once", str(ENDED_CHANNEL)],
                stdout=log, stderr=subprocess.STDOUT)
    server_proc = start_server()
    env = dict(os.environ,
               XDG_DATA_HOME=os.path.join(work, "data"),
               XDG_CONFIG_HOME=os.path.join(work, "config"),
               QT_QPA_PLATFORM="xcb",
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    player_proc = None
    try:
        def server_ready():
            text = open(log_path).read()
            if "could not listen" in text:
                raise SystemExit("JOURNEY FAILED: port %s is taken (another journey running?)" % port)
            return "PORT=" in text
        wait_for("the demo server", server_ready, timeout=300)
        # First run: the portal knows no lists yet, so the device link screen stays after the intro.
        player_proc = subprocess.Popen([player], env=env)
        try:
            wait_for("the player on the accessibility bus", application, timeout=60)
            wait_for("the device link screen", lambda: find("Verificar agora", ["push button"]), timeout=45)
        except JourneyFailed as e:
            # Seen once in many runs on a loaded machine: the window's controls stayed nameless on the bus.
            # Say what the player was doing, then start it once more; a second failure fails the journey.
            print("FIRST SCREEN NOT FOUND (%s); the player's threads and tree follow, then a restart" % e)
            report_threads(player_proc.pid)
            forget_tree()
            print("\n".join(dump_tree()[:60]))
            stop(player_proc)
            # The first player may have synced already, and the portal gives lists from its second sync on:
            # start over with a new portal and a new device, so the device link screen comes first again.
            server_proc.terminate()
            server_proc.wait()
            server_proc = start_server()
            wait_for("the demo server", server_ready, timeout=300)
            for folder in ("data", "config"):
                shutil.rmtree(os.path.join(work, folder), ignore_errors=True)
            player_proc = subprocess.Popen([player], env=env)
            wait_for("the player on the accessibility bus", application, timeout=60)
            wait_for("the device link screen", lambda: find("Verificar agora", ["push button"]), timeout=60)
        print("device link screen shown")
        # The intro lies over it for its first seconds (a click there only ends the intro): press until the
        # portal is asked again.
        syncs = lambda: open(log_path).read().count("REQUEST /api/app/sync")
        # The start-up sync may still be on its way when the screen shows: count from after it.
        before = wait_for("the start-up sync", syncs, timeout=60)
        for _ in range(10):
            try:
                click(wait_for("the check button", lambda: find("Verificar agora", ["push button"]), 10))
                wait_for("a sync asked by the button", lambda: syncs() > before, timeout=3)
                break
            except JourneyFailed:
                pass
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

        live_journey(log_path)
        guide_journey(log_path)
        recovery_journey(log_path)
        media_controls_live(log_path)
        vod_journey(log_path, os.path.join(work, "data"))
        search_journey(os.path.join(work, "data"), log_path)
        settings_journey(os.path.join(work, "data"))
        lock_journey(os.path.join(work, "data"), log_path)
        print("journey complete")
        return 0
    except JourneyFailed as e:
        print("JOURNEY FAILED:", e)
        print("--- accessibility tree ---")
        forget_tree()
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
                stop(proc)
        shutil.rmtree(work, ignore_errors=True)


def stop(proc):
    proc.terminate()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def report_threads(pid):
    """Every thread's stack of a running process, when gdb is installed (it is not needed otherwise)."""
    gdb = shutil.which("gdb")
    if gdb is None:
        print("(gdb is not installed: no thread stacks)")
        return
    try:
        out = subprocess.run([gdb, "-p", str(pid), "-batch", "-ex", "thread apply all bt 25"],
                             capture_output=True, text=True, timeout=120).stdout
        print("\n".join(line for line in out.splitlines() if line.startswith(("Thread", "#"))))
    except (subprocess.SubprocessError, OSError) as error:
        print("(no thread stacks: %s)" % error)


if __name__ == "__main__":
    sys.exit(main())
