#!/usr/bin/env python3
"""The terminal front-end in real terminals.

tmux (send-keys, capture-pane with escape sequences): the list as text in its colours
against headless text captures of the same keys, the highlight moving, F5 and the prompt,
a picture as block symbols against the headless picture and back to the list, every way
out giving the terminal back (stty -a, the alternate screen, the cursor), a resize and a
terminal smaller than 80 x 25, idle CPU. A pseudo-terminal that answers nothing: the
start does not hang. xterm as a VT340 under Xvfb: a picture in sixel against the headless
picture at the terminal's cell size.

Usage: run_terminal_tests.py PICTORA_BINARY [--sanitized]

Nothing waits for a set time: every check retries until what it waits for is there,
within a generous bound, so a slow machine only makes it slower.
"""
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

PICTORA = os.path.realpath(sys.argv[1])
# Built with the sanitizers, whose handler reports a crash and ends the program with 1.
SANITIZED = "--sanitized" in sys.argv[2:]
HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = os.path.join(HERE, "..", "..", "samples")

failures = []


def fail(message):
    print("FAIL: " + message, flush=True)
    failures.append(message)


def until(check, seconds=20.0):
    """Retries check until it gives a true value (returned), or None after seconds."""
    end = time.monotonic() + seconds
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            return None
        time.sleep(0.05)


# ---- Reading what a terminal shows: capture-pane -e text into cells.

# ANSI colour numbers (red 1, green 2, blue 4) to the display's ColorIndex (blue 1,
# red 2, green 4); None is the terminal's default colour.
def colour_index(ansi):
    return (ansi & 1) << 1 | (ansi & 2) << 1 | (ansi & 4) >> 2


def parse_cells(text):
    """Rows of (character, fg, bg) from capture-pane -p -e output."""
    rows = []
    fg = bg = None
    for line in text.split("\n"):
        row = []
        i = 0
        while i < len(line):
            if line[i] == "\x1b" and i + 1 < len(line) and line[i + 1] == "[":
                end = i + 2
                while end < len(line) and not ("@" <= line[end] <= "~"):
                    end += 1
                if end < len(line) and line[end] == "m":
                    params = [int(p) if p else 0 for p in line[i + 2:end].split(";")]
                    k = 0
                    while k < len(params):
                        p = params[k]
                        if p == 0:
                            fg = bg = None
                        elif 30 <= p <= 37:
                            fg = colour_index(p - 30)
                        elif 90 <= p <= 97:
                            fg = colour_index(p - 90)
                        elif p == 39:
                            fg = None
                        elif 40 <= p <= 47:
                            bg = colour_index(p - 40)
                        elif 100 <= p <= 107:
                            bg = colour_index(p - 100)
                        elif p == 49:
                            bg = None
                        elif p in (38, 48) and k + 1 < len(params):
                            k += 2 if params[k + 1] == 5 else 4
                        k += 1
                i = end + 1
                continue
            row.append((line[i], fg, bg))
            i += 1
        rows.append(row)
    return rows


def row_text(cells, row):
    return "".join(c for c, _, _ in cells[row]) if row < len(cells) else ""


def backgrounds(cells, row, first, last):
    """The background of each cell first..last (0-based, inclusive) of a row."""
    line = cells[row] if row < len(cells) else []
    return [line[c][2] if c < len(line) else None for c in range(first, last + 1)]


# ---- Pictures: PNG to pixels through ImageMagick's PPM.

def read_picture(path, size=None):
    """(width, height, bytes of RGB) of a picture, resampled to size ("WxH") if given."""
    command = ["convert", path]
    if size:
        command += ["-sample", size + "!"]
    data = subprocess.run(command + ["ppm:-"], capture_output=True, check=True).stdout
    fields = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    width, height = int(fields.group(1)), int(fields.group(2))
    return width, height, data[fields.end():]


def nearest_colour(rgb):
    """ColorIndex of a pixel, as the display's pure colours."""
    r, g, b = rgb
    return (1 if b > 127 else 0) | (2 if r > 127 else 0) | (4 if g > 127 else 0)


# ---- tmux.

class Tmux:
    def __init__(self, work):
        self.env = dict(os.environ)
        self.env["TMUX_TMPDIR"] = work  # a server of our own
        self.env.pop("TMUX", None)
        # No desktop: the program's own choice of the terminal is tested too.
        for name in ("COLORTERM", "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
            self.env.pop(name, None)
        self.config = os.path.join(work, "tmux.conf")
        with open(self.config, "w") as f:
            f.write("set -g default-terminal screen\nset -g escape-time 10\n")

    def __call__(self, *args, check=False):
        run = subprocess.run(["tmux", "-L", "pictora-tests", "-f", self.config] + list(args),
                             capture_output=True, text=True, env=self.env, timeout=10)
        if check and run.returncode != 0:
            raise RuntimeError("tmux " + " ".join(args) + ": " + run.stderr)
        return run.stdout

    def cells(self):
        return parse_cells(self("capture-pane", "-p", "-e", "-N", "-t", "t:0"))

    def text(self):
        return self("capture-pane", "-p", "-t", "t:0")

    def state(self, name):
        return self("display-message", "-p", "-t", "t:0", "#{" + name + "}").strip()


def headless_text(work, keys):
    """The 25 rows the headless front-end shows after keys."""
    path = os.path.join(work, "ref.txt")
    subprocess.run([PICTORA, "--headless", "--keys", keys + "<text:" + path + ">"],
                   cwd=os.path.join(work, "pics"), capture_output=True, timeout=60)
    with open(path, encoding="utf-8") as f:
        return [line.rstrip() for line in f.read().split("\n")[:25]]


PANE_TITLE = "pictora-tests"


def pane_rows(tmux):
    return [line[:80].rstrip() for line in tmux.text().split("\n")[:25]]


def tmux_tests(work):
    tmux = Tmux(work)
    pics = os.path.join(work, "pics")

    def start(options="--terminal", columns=100, rows=30, env="", ready="PLASMA.GIF",
              folder=None):
        tmux("kill-server")
        for name in ("stty-before", "stty-after", "code"):
            if os.path.exists(os.path.join(work, name)):
                os.remove(os.path.join(work, name))
        # The pane gets a title of its own first: nothing the program sends may change it.
        command = ("printf '\\033]2;%s\\033\\\\'; " % PANE_TITLE +
                   "cd {pics} && stty -a > {w}/stty-before && {e} {p} {o}; "
                   "echo $? > {w}/code.tmp; stty -a > {w}/stty-after; mv {w}/code.tmp {w}/code; "
                   "exec sleep 600").format(pics=folder or pics, w=work, p=PICTORA, o=options,
                                            e=env)
        # A server just killed may still hold its socket: the next one retries.
        if not until(lambda: tmux("new-session", "-d", "-s", "t", "-x", str(columns), "-y",
                                  str(rows), command) is not None and tmux.state("pane_pid")):
            fail("tmux does not start")
            return None
        return until(lambda: ready in tmux.text())

    def pid():
        """The program in the pane: the child of the pane's shell (other tests run the same
        binary meanwhile)."""
        shell = tmux.state("pane_pid")
        found = subprocess.run(["pgrep", "-P", shell], capture_output=True,
                               text=True).stdout.split() if shell else []
        for child in found:
            try:
                if os.path.realpath("/proc/%s/exe" % child) == PICTORA:
                    return int(child)
            except OSError:
                pass
        return None

    def finish():
        """The exit code, once the program has ended and the shell read the terminal."""
        path = os.path.join(work, "code")
        if not until(lambda: os.path.exists(path)):
            return None
        with open(path) as f:
            return int(f.read())

    def given_back(name):
        with open(os.path.join(work, "stty-before")) as f:
            before = f.read()
        with open(os.path.join(work, "stty-after")) as f:
            after = f.read()
        if before != after:
            fail(name + ": stty -a differs after the run:\n" + before + "\n" + after)
        if tmux.state("alternate_on") != "0":
            fail(name + ": the alternate screen is still on")
        if tmux.state("cursor_flag") != "1":
            fail(name + ": the cursor is still hidden")
        # tmux takes a raw kitty graphics query (an APC string) for the pane's title.
        if tmux.state("pane_title") != PANE_TITLE:
            fail(name + ": the pane's title is now '%s'" % tmux.state("pane_title"))

    if not start():
        fail("tmux: the list never appeared:\n" + tmux.text())
        return

    # The list, the highlight, F5 and the prompt: the text of each screen is the headless
    # front-end's after the same keys; the highlighted name has white on red, the rest
    # white on blue. The grid's columns start at 2, 17, 32, 47 and 62.
    #   tmux keys            key script            highlighted name's columns (row 6)
    steps = [
        ([], "", (1, 10)),
        (["Right"], "<Right>", (16, 24)),
        (["Right", "Left", "Right"], "<Right><Left><Right>", (31, 41)),
        (["F5"], "<F5>", None),
        (["a", "b", "c", "BSpace"], "abc<BS>", None),
        (["Enter"], "<Enter>", None),
    ]
    script = ""
    for keys, more, highlight in steps:
        if keys:
            tmux("send-keys", "-t", "t:0", *keys)
        script += more
        want = headless_text(work, script)
        if not until(lambda: pane_rows(tmux) == want):
            fail("after '%s' the terminal shows:\n%s\nnot:\n%s" %
                 (script, "\n".join(pane_rows(tmux)), "\n".join(want)))
        if highlight:
            cells = tmux.cells()
            first, last = highlight
            shown = backgrounds(cells, 5, 0, 79)
            want_bg = [2 if first <= c <= last else 1 for c in range(80)]
            if shown != want_bg:
                fail("after '%s' row 6's backgrounds are %s" % (script, shown))
            colours = {cells[5][c][1] for c in range(first, last + 1)}
            if colours != {7}:
                fail("after '%s' the highlighted name is not white: %s" % (script, colours))
            # The terminal's cursor is the machine's: just after the highlighted name.
            cursor = (tmux.state("cursor_x"), tmux.state("cursor_y"), tmux.state("cursor_flag"))
            if cursor != (str(last + 1), "5", "1"):
                fail("after '%s' the cursor is at %s" % (script, cursor))
    # The title row white on blue, the command bar's keys yellow... as the display has them.
    cells = tmux.cells()
    if cells[0][20][1:] != (7, 1):
        fail("the title is not white on blue: %s" % (cells[0][20],))

    # A picture as symbols: PLASMA (320 x 200, shown at once), fitted at 4:3 into the
    # 100 x 30 terminal (80 x 30 cells, its cells twice as tall as wide), its colours the
    # headless picture's; the view ends with the terminal's bell (seen from another window
    # of the session); any key, and the list is back.
    tmux("kill-server")
    start()
    tmux("new-window", "-d", "-t", "t:1", "exec sleep 600")
    tmux("select-window", "-t", "t:1")
    tmux("send-keys", "-t", "t:0", "Enter")
    blocks = re.compile("[\u2580-\u259f]")
    if not until(lambda: len(blocks.findall(tmux.text())) > 500):
        fail("no picture in symbols:\n" + tmux.text())
    else:
        ref = os.path.join(work, "plasma.png")
        subprocess.run([PICTORA, "--headless", "--keys", "<Enter><shot:" + ref + ">"], cwd=pics,
                       capture_output=True, timeout=60)
        width, height, rgb = read_picture(ref, "80x30")

        def compare():
            """The symbols against the picture; true once the drawing's last frame is in."""
            cells = tmux.cells()
            agree = total = 0
            beside = []
            for y in range(30):
                for x in range(100):
                    char, fg, bg = cells[y][x] if y < len(cells) and x < len(cells[y]) else (
                        " ", None, None)
                    if x >= 80:
                        if char.strip():
                            beside.append((x, y))
                        continue
                    total += 1
                    want = nearest_colour(rgb[3 * (y * width + x):3 * (y * width + x) + 3])
                    agree += want in ((bg,) if char == " " else (fg, bg))
            compare.last = agree, total, beside
            return agree >= total * 0.9 and not beside
        compare.last = 0, 0, []
        if not until(compare):
            agree, total, beside = compare.last
            for x, y in beside:
                fail("a symbol beside the 4:3 picture at %d,%d" % (x, y))
            if agree < total * 0.9:
                fail("the symbols show the picture's colours in only %d of %d cells" %
                     (agree, total))
        if not until(lambda: tmux.state("window_bell_flag") == "1"):
            fail("no bell at the end of the picture")
    tmux("select-window", "-t", "t:0")
    tmux("send-keys", "-t", "t:0", "x")
    want = headless_text(work, "")
    if not until(lambda: pane_rows(tmux) == want):
        fail("after the picture the list is not back:\n" + tmux.text())

    # Resizes: a terminal smaller than 80 x 25 says so and keeps what fits; back to its
    # size, the whole list again.
    tmux("resize-window", "-t", "t:0", "-x", "60", "-y", "20")
    if not until(lambda: "smaller than 80x25" in tmux.text()):
        fail("a 60 x 20 terminal does not say it is too small:\n" + tmux.text())
    elif not until(lambda: pane_rows(tmux)[5] == want[5][:60].rstrip()):
        fail("a 60 x 20 terminal does not show the list clipped:\n" + tmux.text())
    tmux("resize-window", "-t", "t:0", "-x", "100", "-y", "30")
    if not until(lambda: pane_rows(tmux) == want):
        fail("after the resize back the list is not whole:\n" + tmux.text())

    # Idle: waiting for a key, the program sleeps on the terminal. CPU time over 10 s,
    # stated, and bounded loosely (a loop that polls would take a whole core).
    program = pid()
    if program:
        def ticks():
            with open("/proc/%d/stat" % program) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return int(fields[11]) + int(fields[12])
        hz = os.sysconf("SC_CLK_TCK")
        before = ticks()
        time.sleep(10)
        used = ticks() - before
        print("idle CPU over 10 s: %d ticks of %d (%.2f %% of a core)" %
              (used, 10 * hz, 100.0 * used / (10 * hz)), flush=True)
        if used * 100 > 10 * hz * 5:
            fail("idle CPU %d ticks in 10 s" % used)
    else:
        fail("no pictora process to measure")

    # Stopped from outside (SIGTSTP; the keyboard's Ctrl+Z is the machine's), the terminal
    # is the shell's meanwhile; continued, the program takes it again and redraws.
    if start():
        program = pid()
        os.kill(program, signal.SIGTSTP)
        if not until(lambda: tmux.state("alternate_on") == "0"):
            fail("SIGTSTP: the alternate screen stays on")
        with open(os.path.join(work, "stty-before")) as f:
            before = f.read()
        meanwhile = subprocess.run(["stty", "-a", "-F", tmux.state("pane_tty")],
                                   capture_output=True, text=True).stdout
        if meanwhile != before:
            fail("SIGTSTP: the terminal's modes are not the shell's:\n" + meanwhile)
        os.kill(program, signal.SIGCONT)
        if not until(lambda: tmux.state("alternate_on") == "1" and "PLASMA.GIF" in tmux.text()):
            fail("SIGCONT: the list is not back:\n" + tmux.text())
        tmux("send-keys", "-t", "t:0", "Right")
        if not until(lambda: backgrounds(tmux.cells(), 5, 16, 16) == [2]):
            fail("SIGCONT: keys do not reach the program")
        tmux("send-keys", "-t", "t:0", "C-c")
        if finish() != 35:
            fail("SIGCONT: Ctrl+C does not end the program")
        given_back("SIGTSTP and SIGCONT")

    # A display named that does not answer (a number no server has): one line of ours on
    # standard error says so before the terminal shows the machine, and nothing else.
    dead = 9000
    while os.path.exists("/tmp/.X11-unix/X%d" % dead):
        dead += 1
    errors = os.path.join(work, "stderr")
    env = "DISPLAY=:%d" % dead
    if SANITIZED:
        # SDL's try at the display goes through D-Bus, whose allocations kept till exit no
        # suppression can name (as for the window's tests); every other check stays on.
        env += " ASAN_OPTIONS='%s:detect_leaks=0'" % os.environ.get("ASAN_OPTIONS", "")
    if not start("2>" + errors, env=env):
        fail("a dead display: the terminal does not show the list:\n" + tmux.text())
    else:
        tmux("send-keys", "-t", "t:0", "End")
        if finish() != 0:
            fail("a dead display: the program did not end with 0")
        with open(errors) as f:
            said = f.read()
        want = "pictora: no window (cannot connect to the display :%d): showing in the terminal\n"
        if said != want % dead:
            fail("a dead display: standard error holds:\n" + said)

    notice_tests(tmux, start, finish, work)
    screenshot_and_walk_tests(tmux, start, finish, work)

    # Ways out, each with the terminal given back: F0 (End, Alt+0) ends with 0, Ctrl+C is
    # a user break through the exit chain (35), so are SIGTERM and SIGHUP; a crash ends by
    # its signal, the terminal restored first.
    ways = [
        ("End", ["End"], None, 0),
        ("Alt+0", ["M-0"], None, 0),
        ("Ctrl+C", ["C-c"], None, 35),
        ("Ctrl+C during a picture", ["Enter", "C-c"], None, 35),
        ("SIGTERM", [], signal.SIGTERM, 35),
        ("SIGHUP", [], signal.SIGHUP, 35),
        ("SIGSEGV", [], signal.SIGSEGV, 1 if SANITIZED else 128 + signal.SIGSEGV),
    ]
    # Without --terminal: no desktop named, standard input and output a terminal.
    ways = [(name, keys, sent, code, "--terminal") for name, keys, sent, code in ways]
    ways.append(("no display: the terminal on its own", ["End"], None, 0, ""))
    # Kitty pictures asked for by name go through tmux's passthrough, never as a title.
    # (The capture holds the x back until the picture waits for its key.)
    ways.append(("kitty asked for", ["End"], None, 0,
                 "--terminal --terminal-graphics=kitty --keys '<Enter><shot:%s>x'" %
                 os.path.join(work, "kitty.png")))
    for name, keys, sent, code, options in ways:
        if not start(options):
            fail(name + ": the list never appeared")
            continue
        if tmux.state("alternate_on") != "1":
            fail(name + ": the program does not use the alternate screen")
        if keys:
            tmux("send-keys", "-t", "t:0", *keys)
        if sent:
            program = pid()
            if program:
                os.kill(program, sent)
        got = finish()
        if got != code:
            fail("%s: exit code %s, not %d" % (name, got, code))
            continue
        given_back(name)

    # A picture piped in: shown at once, then its list, STDIN.GIF alone. Standard input is
    # the spent file, so the keys come from the terminal itself.
    shot = os.path.join(work, "stdin.png")
    start("- --keys '<shot:%s>' < %s" % (shot, os.path.join(SAMPLES, "sunset.gif")), ready="")
    if not until(lambda: os.path.exists(shot)):
        fail("a picture on standard input: never shown:\n" + tmux.text())
    else:
        tmux("send-keys", "-t", "t:0", "End")
        if not until(lambda: "STDIN.GIF" in tmux.text()):
            fail("a picture on standard input: no list of STDIN.GIF after a key:\n" + tmux.text())
        tmux("send-keys", "-t", "t:0", "End")
        got = finish()
        if got != 0:
            fail("a picture on standard input: exit code %s, not 0" % got)
        else:
            given_back("a picture on standard input")
    tmux("kill-server")


def notice_table():
    """The rows of the host's one table of notices (tests/host/notice_table.txt)."""
    rows = []
    with open(os.path.join(HERE, "..", "host", "notice_table.txt")) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                kind, front_ends, folder, keys, text = [p.strip() for p in line.split("|")]
                rows.append((kind, front_ends, folder, keys.split(), text))
    return rows


def make_notice_folders(work):
    root = os.path.join(work, "notices")
    for name in ("samples", "many", "gif89a"):
        os.makedirs(os.path.join(root, name), exist_ok=True)
    for name in os.listdir(SAMPLES):
        if name.endswith(".gif"):
            shutil.copy(os.path.join(SAMPLES, name), os.path.join(root, "samples"))
    for i in range(100, 181):
        shutil.copy(os.path.join(SAMPLES, "sunset.gif"), os.path.join(root, "many", "p%d.gif" % i))
    with open(os.path.join(SAMPLES, "sunset.gif"), "rb") as f:
        data = f.read()
    with open(os.path.join(root, "gif89a", "new.gif"), "wb") as f:
        f.write(b"GIF89a" + data[6:])
    return root


def notice_tests(tmux, start, finish, work):
    """Every notice kind of the table on the terminal's last row; those the terminal shows
    only for a while (all but the highlighted file's name) on standard error after the
    end. In a terminal taller than the screen the row is free; a small one says how its
    size is taken: a text screen clipped, a picture fitted."""
    root = make_notice_folders(work)
    names = {"Enter": "Enter", "Esc": "Escape", "Right": "Right", "Alt+S": "M-s"}
    for kind, _, folder, keys, text in notice_table():
        options = "--terminal --capture-dir " + os.path.join(work, "notice-caps")
        if not start(options, folder=os.path.join(root, folder), ready="GIF files in directory"):
            fail("notice %s: the list never appeared" % kind)
            continue
        for key in keys:
            tmux("send-keys", "-t", "t:0", names.get(key, key))
        if not until(lambda: text in tmux.text().split("\n")[29]):
            fail("notice %s: the last row does not say '%s':\n%s" % (kind, text, tmux.text()))
        # Any key until the list is back (a picture may still be drawing, which takes
        # keys without ending), then F0.
        def list_back():
            tmux("send-keys", "-t", "t:0", "x")
            return "GIF files in directory" in tmux.text()
        until(list_back)
        tmux("send-keys", "-t", "t:0", "End")
        if finish() is None:
            fail("notice %s: the program did not end" % kind)
        elif kind != "file" and not until(lambda: "pictora: " + text in tmux.text()):
            fail("notice %s: not on standard error after the end:\n%s" % (kind, tmux.text()))
    for keys, note in (([], "screen clipped"), (["Enter"], "picture fitted")):
        if not start(columns=60, rows=20):
            fail("small terminal: the list never appeared")
            continue
        for key in keys:
            tmux("send-keys", "-t", "t:0", key)
        if not until(lambda: "is smaller than 80x25: " + note in tmux.text()):
            fail("small terminal: no '%s':\n%s" % (note, tmux.text()))


def headless_shot(work, keys):
    path = os.path.join(work, "ref.png")
    subprocess.run([PICTORA, "--headless", "--keys", keys + "<shot:" + path + ">"],
                   cwd=os.path.join(work, "pics"), capture_output=True, timeout=60)
    with open(path, "rb") as f:
        return f.read()


def screenshot_and_walk_tests(tmux, start, finish, work):
    """Alt+S in one read with moves: each takes the screen at its place among the keys.
    A failed Alt+S ends the run with 1. Alt+Right shows the next picture, Alt+Left the
    previous one, as the keys a user would type."""
    caps = os.path.join(work, "alt-s")
    if start("--terminal --capture-dir " + caps):
        tmux("send-keys", "-t", "t:0", "M-s", "Right", "Right", "M-s")
        # In the order taken: pictora-TIME.png, then pictora-TIME-2.png in the same second.
        exact = lambda: sorted((n for n in os.listdir(caps) if not n.endswith("-4x3.png")),
                               key=lambda n: (len(n), n)) if os.path.isdir(caps) else []
        if not until(lambda: len(exact()) == 2):
            fail("Alt+S twice in one read: %d screenshots, not 2" % len(exact()))
        else:
            shots = []
            for name in exact():
                with open(os.path.join(caps, name), "rb") as f:
                    shots.append(f.read())
            if shots != [headless_shot(work, ""), headless_shot(work, "<Right><Right>")]:
                fail("Alt+S Right Right Alt+S: the screenshots are not the screens before and "
                     "after the moves")
        tmux("send-keys", "-t", "t:0", "End")
        if finish() != 0:
            fail("Alt+S: the program did not end with 0")
    not_a_folder = os.path.join(work, "a-file")
    with open(not_a_folder, "w") as f:
        f.write("not a folder\n")
    if start("--terminal --capture-dir " + not_a_folder):
        tmux("send-keys", "-t", "t:0", "M-s")
        if not until(lambda: "screenshot failed" in tmux.text().split("\n")[29]):
            fail("a failed Alt+S is not said on the last row:\n" + tmux.text())
        tmux("send-keys", "-t", "t:0", "End")
        code = finish()
        if code != 1:
            fail("a failed Alt+S: exit code %s, not 1" % code)
        if not until(lambda: "pictora: screenshot failed" in tmux.text()):
            fail("a failed Alt+S is not on standard error after the end:\n" + tmux.text())
    if start():
        tmux("send-keys", "-t", "t:0", "M-Right")
        want = headless_text(work, "<Right><Enter>")
        if not until(lambda: pane_rows(tmux) == want):
            fail("Alt+Right does not show the next picture's questions:\n" + tmux.text())
        tmux("send-keys", "-t", "t:0", "M-Left")
        # PLASMA, the first picture, drawn at once: symbols, not the list.
        if not until(lambda: "PLASMA.GIF" not in tmux.text() and
                     len(re.findall("[\u2580-\u259f]", tmux.text())) > 500):
            fail("Alt+Left does not show the previous picture:\n" + tmux.text())
        tmux("send-keys", "-t", "t:0", "C-c")
        finish()


def silent_terminal_test(work):
    """A terminal that answers no query: the list still comes, and the modes go back."""
    master, slave = pty.openpty()
    before = termios.tcgetattr(slave)
    env = dict(os.environ, TERM="xterm")
    env.pop("COLORTERM", None)
    program = subprocess.Popen([PICTORA, "--terminal"], cwd=os.path.join(work, "pics"),
                               stdin=slave, stdout=slave, stderr=slave, env=env,
                               start_new_session=True)
    os.close(slave)
    seen = b""
    end = time.monotonic() + 20
    while b"PLASMA.GIF" not in seen and time.monotonic() < end:
        ready, _, _ = select.select([master], [], [], 0.5)
        if ready:
            seen += os.read(master, 65536)
    if b"PLASMA.GIF" not in seen:
        fail("silent terminal: no list")
    if b"\x1b[c" not in seen:
        fail("silent terminal: the device attributes were not asked for")
    os.write(master, b"\x03")
    try:
        code = program.wait(timeout=20)
    except subprocess.TimeoutExpired:
        program.kill()
        code = None
    if code != 35:
        fail("silent terminal: exit code %s after Ctrl+C" % code)
    after = termios.tcgetattr(master)
    if after[3] != before[3] or after[0] != before[0]:
        fail("silent terminal: the terminal's modes are not given back")
    os.close(master)


def xterm_test(work):
    """A picture in sixel in xterm as a VT340, against the headless picture."""
    for tool in ("Xvfb", "xterm", "xdotool", "import", "convert", "compare"):
        if not shutil.which(tool):
            print("SKIPPED: sixel in xterm (%s is not installed)" % tool)
            return
    display_file = os.path.join(work, "display")
    # Xvfb picks a free display and names it on a descriptor once it accepts clients.
    with open(display_file, "w") as out, open(os.path.join(work, "xvfb.log"), "w") as log:
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(out.fileno()), "-screen", "0",
                                 "1280x1024x24", "-nolisten", "tcp"], pass_fds=(out.fileno(),),
                                stdout=log, stderr=log, stdin=subprocess.DEVNULL)
    xterm = None
    try:
        if not until(lambda: os.path.getsize(display_file) > 0):
            fail("Xvfb did not start")
            return
        with open(display_file) as f:
            env = dict(os.environ, DISPLAY=":" + f.read().split()[0])
        env.pop("COLORTERM", None)
        env.pop("WAYLAND_DISPLAY", None)
        shot = os.path.join(work, "sixel-ref.png")
        ready = os.path.join(work, "sixel-ready")
        # The program waits for a key with the picture shown; the shell marks the end.
        command = "%s --terminal --keys '<Enter><shot:%s>'; touch %s.done" % (PICTORA, shot, ready)
        xterm = subprocess.Popen(["xterm", "-ti", "vt340", "-geometry", "100x32", "+sb", "-bw", "0", "-e", "sh", "-c", command],
                                 cwd=os.path.join(work, "pics"), env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not until(lambda: os.path.exists(shot)):
            fail("xterm: the program never showed the picture")
            return

        def window():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "xterm"],
                                   capture_output=True, text=True, env=env, timeout=10)
            return found.stdout.split()[0] if found.stdout.split() else None
        xid = until(window)
        if not xid:
            fail("xterm: no window")
            return
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", xid],
                                  capture_output=True, text=True, env=env, timeout=10).stdout
        size = dict(line.split("=") for line in geometry.split())
        # xterm's text area: the window less its inner border (2 pixels) on each side.
        border = 2
        cell_w = (int(size["WIDTH"]) - 2 * border) // 100
        cell_h = (int(size["HEIGHT"]) - 2 * border) // 32
        # The picture as the program fits it: 4:3 in 100 x 31 cells (one row kept free).
        width, height = 100 * cell_w, 31 * cell_h
        if width * 3 > height * 4:
            width = height * 4 // 3
        height = width * 3 // 4
        seen = os.path.join(work, "sixel-seen.png")
        want = os.path.join(work, "sixel-want.png")
        subprocess.run(["convert", shot, "-sample", "%dx%d!" % (width, height), want], check=True)

        def matches():
            grab = subprocess.run(["import", "-window", xid, seen], env=env, timeout=10,
                                  capture_output=True)
            if grab.returncode != 0:
                return False
            cropped = os.path.join(work, "sixel-crop.png")
            subprocess.run(["convert", seen, "-crop", "%dx%d+%d+%d" % (width, height, border,
                                                                       border),
                            "+repage", cropped], check=True)
            result = subprocess.run(["compare", "-metric", "AE", "-fuzz", "10%", cropped, want,
                                     "null:"], capture_output=True, text=True)
            differing = result.stderr.split()[0] if result.stderr.split() else "x"
            matches.last = differing
            return differing.isdigit() and int(differing) <= width * height // 100
        matches.last = "?"
        if not until(matches):
            fail("xterm: the sixel picture (%dx%d at cells of %dx%d) differs from the display "
                 "in %s pixels" % (width, height, cell_w, cell_h, matches.last))
            shutil.copy(seen, "/tmp/pictora-sixel-seen.png")
        else:
            print("sixel in xterm: %dx%d pixels, %s differing" % (width, height, matches.last))
    finally:
        if xterm:
            xterm.kill()
            xterm.wait()
        xvfb.kill()
        xvfb.wait()


def main():
    if not shutil.which("tmux"):
        print("SKIPPED: tmux is not installed")
        return 77
    work = tempfile.mkdtemp()
    try:
        pics = os.path.join(work, "pics")
        os.mkdir(pics)
        for name in sorted(os.listdir(SAMPLES)):
            if name.endswith(".gif"):
                shutil.copy(os.path.join(SAMPLES, name), pics)
        tmux_tests(work)
        silent_terminal_test(work)
        xterm_test(work)
    finally:
        subprocess.run(["tmux", "-L", "pictora-tests", "kill-server"], capture_output=True,
                       env=dict(os.environ, TMUX_TMPDIR=work))
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d terminal test(s) failed" % len(failures))
        return 1
    print("terminal tests passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
