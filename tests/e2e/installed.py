#!/usr/bin/env python3
"""The installed player: `cmake --install` into a temporary prefix, which is then moved elsewhere, and the
program started from there in a strange working folder, on fonts without any icon font. It must reach the
device link screen with its icons drawn as glyphs (from the font inside the program), and a second start
on the same data folder must hand over to the first and end without writing anything.

Usage (inside run_journey.sh): installed.py CMAKE BUILD_DIR FONTCONFIG_FILE
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402  (the accessibility helpers)
from journey import JourneyFailed, find, stop, wait_for  # noqa: E402

APP_ID = "app.orbanix.Player"
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512]
EXPECTED = sorted(
    ["bin/orbanix-player",
     "share/applications/%s.desktop" % APP_ID,
     "share/metainfo/%s.metainfo.xml" % APP_ID,
     "share/doc/orbanix-player/copyright"]
    + ["share/icons/hicolor/%dx%d/apps/%s.png" % (s, s, APP_ID) for s in ICON_SIZES])


def installed_files(prefix):
    found = []
    for folder, _, files in os.walk(prefix):
        for f in files:
            found.append(os.path.relpath(os.path.join(folder, f), prefix))
    return sorted(found)


def grab_gray(x, y, width, height):
    """The screen's pixels in that rectangle as bytes of grey, one per pixel, row by row."""
    out = subprocess.run(
        ["ffmpeg", "-loglevel", "error", "-f", "x11grab", "-video_size", "%dx%d" % (width, height),
         "-i", "%s+%d,%d" % (os.environ["DISPLAY"], x, y), "-frames:v", "1", "-f", "rawvideo",
         "-pix_fmt", "gray", "-"], check=True, stdout=subprocess.PIPE).stdout
    if len(out) != width * height:
        raise JourneyFailed("the screen grab has %d bytes for %dx%d" % (len(out), width, height))
    return out


def inked_columns(pixels, width, height):
    """The columns holding a pixel that stands out from the button's background (its corner)."""
    background = pixels[0]
    return sorted({i % width for i in range(width * height) if abs(pixels[i] - background) > 48})


def icon_glyph(button, icon_size):
    """(width of the icon's ink, None) when the button's icon is drawn as a glyph, else (None, why not)."""
    ext = button.queryComponent().getExtents(journey.pyatspi.DESKTOP_COORDS)
    if ext.width <= 0 or ext.height <= 0:
        return None, "%s has no extents" % button.name
    columns = inked_columns(grab_gray(ext.x, ext.y, ext.width, ext.height), ext.width, ext.height)
    if not columns:
        return None, "nothing is drawn in %s" % button.name
    span = columns[-1] - columns[0] + 1
    # A glyph is as wide as the icon; the icon's name spelt out in another font overflows the button.
    if span > icon_size + 4 or columns[0] == 0 or columns[-1] == ext.width - 1:
        return None, "%s draws %d pixels wide over %d: its icon is not a glyph" % (button.name, span, ext.width)
    return span, None


def wait_for_glyph(find_button, icon_size, timeout=20.0):
    """The icon's ink width once the screen shows it (the intro fades out over it first). The button is
    looked up again at every try: the screen may build its controls anew while it settles, and an
    accessible object of a control that is gone answers with an error."""
    deadline = time.monotonic() + timeout
    while True:
        button = find_button()
        if button is None:
            span, why = None, "the button is gone"
        else:
            try:
                span, why = icon_glyph(button, icon_size)
            except Exception as e:  # the tree changes under us while the screen settles
                span, why = None, "the button went away while looked at: %r" % e
        if span is not None:
            return span
        if time.monotonic() > deadline:
            raise JourneyFailed(why)
        time.sleep(0.5)


def start(program, env, cwd):
    """The program, its diagnostics kept in a file beside its working folder (read on failure)."""
    err = tempfile.TemporaryFile(dir=cwd)
    proc = subprocess.Popen([program], env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=err)
    proc.err = err
    return proc


def diagnostics(proc):
    proc.err.seek(0)
    return proc.err.read().decode(errors="replace")


def main():
    cmake, build, fonts = sys.argv[1:4]
    work = tempfile.mkdtemp(prefix="orbanix-installed-")
    first = None
    try:
        stage = os.path.join(work, "stage")
        subprocess.run([cmake, "--install", build, "--prefix", stage], check=True, stdout=subprocess.DEVNULL)
        # Moved after installing: nothing may depend on where the program was installed.
        prefix = os.path.join(work, "moved prefix")
        shutil.move(stage, prefix)
        files = installed_files(prefix)
        if files != EXPECTED:
            raise JourneyFailed("installed files differ:\n  found    %s\n  expected %s" % (files, EXPECTED))
        program = os.path.join(prefix, "bin", "orbanix-player")

        home = os.path.join(work, "home")
        elsewhere = os.path.join(work, "elsewhere")
        os.makedirs(elsewhere)
        env = dict(os.environ)
        env.update({
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "FONTCONFIG_FILE": fonts,
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        })
        data = os.path.join(env["XDG_DATA_HOME"], "Orbanix", "Orbanix Player")
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "i18n",
                               "pt.json"), encoding="utf-8") as f:
            pt = json.load(f)

        copy_key = "%s · %s" % (pt["copy"], pt["device_key"])
        for attempt in (1, 2):
            first = start(program, env, elsewhere)
            try:
                wait_for("the device link screen", lambda: find(copy_key, ["push button"]) or
                         (first.poll() is not None and "ended"), timeout=60)
                ended = first.poll() is not None
            except JourneyFailed:
                if attempt == 2:
                    raise
                ended = None
            if attempt == 1 and ended is not False:
                # Seen on a loaded machine, as in the journey: the window's controls stayed nameless on the
                # accessibility bus, or the program found no display yet. Start over once, on an empty data
                # folder, so the first screen comes again.
                print("installed: the first screen was not found (%s); the player starts once more" %
                      ("it ended: " + diagnostics(first).strip() if ended else "not on the bus"))
                stop(first)
                for folder in (env["XDG_DATA_HOME"], env["XDG_CONFIG_HOME"]):
                    shutil.rmtree(folder, ignore_errors=True)
                journey.forget_tree()
                time.sleep(2)
                continue
            if first.poll() is not None:
                raise JourneyFailed("the installed player ended with %s: %s" % (first.returncode,
                                                                                diagnostics(first)))
            break
        span = wait_for_glyph(lambda: find(copy_key, ["push button"]), 22)
        check = find(pt["device_link_check"], ["push button"]) or find(pt["device_link_checking"], ["push button"])
        if check is None:
            raise JourneyFailed("the device link screen has no check button")
        print("installed: device link screen reached; the copy icon is a glyph %d pixels wide" % span)

        config = os.path.join(data, "config.json")
        with open(config, "rb") as f:
            before = f.read()
        stamp = os.stat(config).st_mtime_ns
        second = start(program, env, elsewhere)
        try:
            code = second.wait(timeout=30)
        except subprocess.TimeoutExpired:
            stop(second)
            raise JourneyFailed("a second start on the same data folder kept running")
        if code != 0:
            raise JourneyFailed("the second start ended with %d: %s" % (code,
                                                                       diagnostics(second)))
        if first.poll() is not None:
            raise JourneyFailed("the first player ended when the second started")
        with open(config, "rb") as f:
            if f.read() != before or os.stat(config).st_mtime_ns != stamp:
                raise JourneyFailed("the second start wrote config.json")
        print("installed: a second start handed over to the first and ended")
    finally:
        if first is not None:
            stop(first)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    try:
        main()
    except JourneyFailed as e:
        print("FAILED: %s" % e, file=sys.stderr)
        sys.exit(1)
