#!/usr/bin/env python3
"""The scripted rides through the game and what they leave behind.

  game_run.py input ride|crash|pause|checkpoint|rollin|resume|keys-crash|keys-finish LAYOUT OUT.txt [--step S] ...
      Writes the scripted input (Classes/ScriptedInput.h) of a ride from the
      menu through level 1 (ride, crash: level --level when given; the home
      must have the one before it finished), placing every touch on the rectangles
      of the layout file written beside the game folder (DIR-layout.txt), and
      prints the frames to dump and the last one, "NAME FRAME" per line.
      crash: full left lean, then a tap on retry at --crash seconds; each
      --tumble S dumps the fall and what follows S seconds into the ride
      (tumble1, tumble2 ...). pause:
      into level 1, then back to the menu through the pause menu by keys.
      checkpoint: into level 7 (the home must have level 6 finished), past
      its first checkpoint at full throttle, then the pause menu's restart.
      rollin: into level --level (the home must have the one before it
      finished) at full throttle, the brake held from --stop seconds into the
      ride so that the bike comes to the lip of a gap slowly and stops at it
      or rolls in, then full throttle again --roll seconds later.
      resume: into level --level the same way, the brake held from --stop for
      --roll seconds, then a crawl (the throttle for --crawl-on frames of
      every --crawl-every) past a checkpoint and into a gap's pit; at
      --resume seconds into the ride a tap on the crash screen's resume, the
      crawl again for --after-resume seconds, then full throttle for --beyond;
      with --resume-key NAME that key in place of the tap.
      keys-crash: by keys alone (a keyboard device) from the menu: Return on
      play, in the level select ">" and Return, Right, then back to "<" and
      Return (the home must have three pages of levels), Return on level 1;
      Space held and Left with the tilt it gives in a window into a crash;
      on the crash screen Down, Up, Return (restart).
      keys-finish: by keys alone from the menu into level 1, Space held to
      the finish; on the finish screen Right, Left, Return (the menu).
  game_run.py seed PREFS LITERALS HIGHEST
      Writes a preferences file whose highest finished level is HIGHEST.
  game_run.py check finished|untouched PREFS SCORES LAYOUT LITERALS [--level N]
      Checks the preferences file (PlatformDependent/Linux/PreferencesStore.h)
      and the game-center stand-in's score store (GameCenterModel.h) after a
      ride on a fresh home: level 1 finished, or nothing stored. --level N:
      level N finished on a home that held no score but the highest level
      before it (N - 2).
  game_run.py best-time PREFS LITERALS
      Prints the bits of level 1's stored best time.

Exit status 0 when all is well, 1 with "FAIL: ..." lines otherwise, 2 on a
bad command line or an input file that does not parse.
"""

import argparse
import math
import struct
import sys

# Finger 0 is the held one; taps use finger 1, so the two never share a
# touch; finger 2 holds the brake.
HELD_FINGER = 0
TAP_FINGER = 1
BRAKE_FINGER = 2


class Failure(Exception):
    pass


# ---- The layout file: "course INDEX SCENE LENGTH", "rect NAME X Y W H";
# the ground's "profile INDEX Z:Y ...", "obstacle INDEX ZMIN ZMAX" and
# "checkpoint INDEX Z Y" lines are no business of the rides and are passed over.
def read_layout(path):
    courses, rects = {}, {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            try:
                if words[0] == "course" and len(words) == 4:
                    courses[int(words[1])] = float32(float(words[3]))
                    continue
                if words[0] == "rect" and len(words) == 6:
                    x, y, w, h = (float(v) for v in words[2:])
                    if w >= 0 and h >= 0:
                        rects[words[1]] = (x, y, w, h)
                        continue
                if words[0] in ("profile", "obstacle", "checkpoint") and len(words) >= 3:
                    continue
            except ValueError:
                pass
            raise Failure("%s:%d: not a course or rect entry" % (path, number))
    return courses, rects


def float32(value):
    """The nearest 32-bit float, as the game's float arithmetic rounds."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def centre(rects, name):
    if name not in rects:
        raise Failure("the layout has no rectangle '%s'" % name)
    x, y, w, h = rects[name]
    return x + w / 2.0, y + h / 2.0


def inside(point, rect):
    x, y, w, h = rect
    return x <= point[0] <= x + w and y <= point[1] <= y + h


def frames_for(seconds, step):
    return int(math.ceil(seconds / step - 1e-9))


def point_text(point):
    return "%g %g" % (round(point[0], 2), round(point[1], 2))


# ---- The scripted input.
def make_input(kind, rects, o):
    """The input lines and the frames (name, frame) of a ride or a crash."""
    play = centre(rects, "menu.main.play")
    # Level 7 is the first with checkpoints.
    if kind == "checkpoint":
        level = 7
    elif kind in ("rollin", "resume"):
        level = 12 if o.level is None else o.level
    else:
        level = 1 if o.level is None or kind not in ("ride", "crash") else o.level
    # The grid opens on its first page; a later level's page is paged to.
    page_size = 1 + max([int(name[16:]) for name in rects
                         if name.startswith("menu.levels.slot") and name[16:].isdigit()] or [0])
    pages = (level - 1) // page_size
    slot = centre(rects, "menu.levels.slot%d" % ((level - 1) % page_size))
    page = centre(rects, "menu.levels.next") if pages else None
    held = centre(rects, "hud.accelerateButton")
    # The held finger stays down (or is lifted) where the end-of-run screens
    # show: it must not press one of their buttons.
    for name, rect in sorted(rects.items()):
        if name.startswith(("finish.", "crash.")) and inside(held, rect):
            raise Failure("the held finger at %s lies on '%s'" % (point_text(held), name))

    lines, frames = [], []

    def tap(frame, point):
        lines.append("%d touch %d began %s" % (frame, TAP_FINGER, point_text(point)))
        lines.append("%d touch %d ended %s" % (frame + 1, TAP_FINGER, point_text(point)))

    def key(frame, name):
        lines.append("%d key down %s" % (frame, name))
        lines.append("%d key up %s" % (frame + 1, name))

    lines.append("1 accel 0 0 -1")
    if kind in ("keys-crash", "keys-finish"):
        return keys_input(kind, o, lines, frames, key)
    # The stepped clock's frames wait for the loading thread, so the menu
    # shows at the same frame on any machine; the margin only leaves room for
    # a change of the loading screen that moves it a little.
    first = o.menu_ready + max(frames_for(o.margin, o.step), 1)
    frames.append(("menu", first - 1))
    tap(first, play)
    # Each tap waits for the panel transition the one before it started.
    second = first + 1 + frames_for(o.transition, o.step)
    for _ in range(pages):
        tap(second, page)
        second += 1 + frames_for(o.transition, o.step)
    frames.append(("levels", second - 1))
    tap(second, slot)
    # The level loads from the tap, so the ride starts at a fixed frame.
    ride = second + 1 + frames_for(o.level_start, o.step)
    if kind == "pause":
        # The keyboard's way out of a level: Escape pauses, Right twice moves
        # the selection from resume past restart to menu, Return takes it.
        key(ride, "escape")
        right = ride + 1 + frames_for(o.transition, o.step)
        frames.append(("paused", right - 1))
        key(right, "right")
        key(right + 2, "right")
        # After the two moves, before Return: menu selected, the others as drawn.
        frames.append(("moved", right + 3))
        key(right + 4, "return")
        last = right + 5 + frames_for(o.level_start + o.transition, o.step)
        frames.append(("back", last))
        frames.append(("frames", last))
        return lines, frames
    if kind == "crash":
        # Full lean to the left: the game's lean is -5 x the acceleration's y.
        lines.append("%d accel 0 0.2 -1" % ride)
    lines.append("%d touch %d began %s" % (ride, HELD_FINGER, point_text(held)))
    if kind == "checkpoint":
        # Past the first checkpoint the finger lifts and the pause menu's
        # restart reloads the level at the checkpoint.
        at = ride + frames_for(o.checkpoint, o.step)
        frames.append(("passed", at - 1))
        lines.append("%d touch %d ended %s" % (at - 1, HELD_FINGER, point_text(held)))
        tap(at, centre(rects, "hud.pauseButton"))
        restart = at + 1 + frames_for(o.transition, o.step)
        tap(restart, centre(rects, "pause.restartItem"))
        last = restart + 1 + frames_for(o.after_retry, o.step)
        frames.append(("restored", last))
        frames.append(("frames", last))
        return lines, frames
    if kind == "rollin":
        brake = centre(rects, "hud.brakeButton")
        stop = ride + frames_for(o.stop, o.step)
        go = stop + frames_for(o.roll, o.step)
        lines.append("%d touch %d ended %s" % (stop, HELD_FINGER, point_text(held)))
        lines.append("%d touch %d began %s" % (stop, BRAKE_FINGER, point_text(brake)))
        lines.append("%d touch %d ended %s" % (go, BRAKE_FINGER, point_text(brake)))
        lines.append("%d touch %d began %s" % (go, HELD_FINGER, point_text(held)))
        last = go + frames_for(o.crash, o.step)
        frames.append(("crash", last))
        frames.append(("frames", last))
        return lines, frames
    if kind == "resume":
        brake = centre(rects, "hud.brakeButton")
        stop = ride + frames_for(o.stop, o.step)
        crawl = stop + frames_for(o.roll, o.step)
        lines.append("%d touch %d ended %s" % (stop, HELD_FINGER, point_text(held)))
        lines.append("%d touch %d began %s" % (stop, BRAKE_FINGER, point_text(brake)))
        lines.append("%d touch %d ended %s" % (crawl, BRAKE_FINGER, point_text(brake)))

        def pulses(first, end):
            """The held finger down for --crawl-on frames of every --crawl-every, up by `end`."""
            for at in range(first, end - o.crawl_on, o.crawl_every):
                lines.append("%d touch %d began %s" % (at, HELD_FINGER, point_text(held)))
                lines.append("%d touch %d ended %s" % (at + o.crawl_on, HELD_FINGER, point_text(held)))

        resume = ride + frames_for(o.resume, o.step)
        pulses(crawl + 1, resume - 1)
        frames.append(("crash", resume - 1))
        if o.resume_key:
            key(resume, o.resume_key)
        else:
            tap(resume, centre(rects, "crash.continue"))
        go = resume + 2 + frames_for(o.after_resume, o.step)
        pulses(resume + 2, go - 1)
        frames.append(("resumed", go - 1))
        lines.append("%d touch %d began %s" % (go, HELD_FINGER, point_text(held)))
        last = go + frames_for(o.beyond, o.step)
        frames.append(("beyond", last))
        frames.append(("frames", last))
        return lines, frames
    if kind == "ride":
        frames.append(("mid", ride + frames_for(o.mid, o.step)))
        last = ride + frames_for(o.ride, o.step)
        frames.append(("finish", last))
    else:
        retry = centre(rects, "crash.retry")
        at = ride + frames_for(o.crash, o.step)
        # The rider's fall and tumble, before the tap on retry.
        for number, seconds in enumerate(o.tumble or [], 1):
            tumble = ride + frames_for(seconds, o.step)
            if not ride < tumble < at - 2:
                raise Failure("--tumble %g lies outside the ride before the tap on retry" % seconds)
            frames.append(("tumble%d" % number, tumble))
        frames.append(("crash", at - 2))
        # The finger lifts before the tap on retry, and the device lies flat
        # again, so the reloaded level stands still at its start.
        lines.append("%d touch %d ended %s" % (at - 1, HELD_FINGER, point_text(held)))
        lines.append("%d accel 0 0 -1" % at)
        tap(at, retry)
        last = at + 1 + frames_for(o.after_retry, o.step)
        frames.append(("retried", last))
    frames.append(("frames", last))
    return lines, frames


def keys_input(kind, o, lines, frames, key):
    """A ride by keys alone: the menus, the ride and the end-of-run screen."""
    # The menu opens with play focused; a key moves the focus in its frame.
    first = o.menu_ready + max(frames_for(o.margin, o.step), 1)
    frames.append(("menu", first - 1))
    key(first, "return")
    at = first + 1 + frames_for(o.transition, o.step)
    if kind == "keys-crash":
        # The level select opens on level 1: Left wraps to ">", Return shows
        # the second page (">" still takes input), Right its first level;
        # Left three times to "<", Return: the first page, level 1 focused.
        for name in ("left", "return", "right"):
            key(at, name)
            at += 2
        frames.append(("paged", at))
        at += 1
        for name in ("left", "left", "left", "return"):
            key(at, name)
            at += 2
        at += 1
    frames.append(("levels", at - 1))
    key(at, "return")
    ride = at + 1 + frames_for(o.level_start, o.step)
    # Space accelerates (and jumps).
    lines.append("%d key down space" % ride)
    if kind == "keys-crash":
        # Left held: headless, keys tilt nothing, so the tilt it gives in a
        # window comes with it; a full lean to the left.
        lines.append("%d key down left" % ride)
        lines.append("%d accel 0 0.2 -1" % ride)
        end = ride + frames_for(o.crash, o.step)
    else:
        end = ride + frames_for(o.ride, o.step)
    # The keys let go and the device flat again before the screen's keys.
    lines.append("%d key up space" % (end - 2))
    if kind == "keys-crash":
        lines.append("%d key up left" % (end - 2))
        lines.append("%d accel 0 0 -1" % (end - 2))
    frames.append(("crash" if kind == "keys-crash" else "finish", end - 1))
    # Down (or Right) moves the focus on, Up (or Left) back, Return presses.
    key(end, "down" if kind == "keys-crash" else "right")
    frames.append(("moved", end + 2))
    key(end + 3, "up" if kind == "keys-crash" else "left")
    key(end + 5, "return")
    # The screens' buttons act on a tap: as Return is let go.
    if kind == "keys-crash":
        last = end + 7 + frames_for(o.after_retry, o.step)
        frames.append(("retried", last))
    else:
        last = end + 7 + frames_for(o.level_start + o.transition, o.step)
        frames.append(("back", last))
    frames.append(("frames", last))
    return lines, frames


# ---- The preferences file and the score store.
def unescape_key(text):
    out, i = bytearray(), 0
    raw = text.encode("utf-8", "surrogateescape")
    simple = {ord("\\"): b"\\", ord("t"): b"\t", ord("n"): b"\n", ord("r"): b"\r"}
    while i < len(raw):
        c = raw[i]
        if c != ord("\\"):
            out.append(c)
            i += 1
            continue
        if i + 1 >= len(raw):
            return None
        e = raw[i + 1]
        if e in simple:
            out += simple[e]
            i += 2
        elif e == ord("x") and i + 4 <= len(raw):
            try:
                out.append(int(raw[i + 2:i + 4].decode("ascii"), 16))
            except ValueError:
                return None
            i += 4
        else:
            return None
    return bytes(out).decode("utf-8", "surrogateescape")


def read_preferences(path):
    """{key: ("int", value) or ("float", value, bits)}; {} when there is no file."""
    values = {}
    try:
        f = open(path, encoding="utf-8", errors="surrogateescape", newline="\n")
    except FileNotFoundError:
        return values
    with f:
        for line in f:
            if line.startswith("#") or not line.endswith("\n"):
                continue
            fields = line[:-1].split("\t")
            if len(fields) != 3:
                continue
            key = unescape_key(fields[1])
            if key is None:
                continue
            if fields[0] == "int":
                try:
                    values[key] = ("int", int(fields[2]))
                except ValueError:
                    pass
            elif fields[0] == "float" and len(fields[2]) == 10 and fields[2].startswith("0x"):
                try:
                    bits = int(fields[2][2:], 16)
                except ValueError:
                    continue
                values[key] = ("float", struct.unpack("<f", struct.pack("<I", bits))[0], bits)
    return values


def read_scores(path):
    """[(leaderboard, player, value)] of the score store; [] without one."""
    scores = []
    try:
        f = open(path, encoding="utf-8")
    except FileNotFoundError:
        return scores
    with f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "score" and len(fields) == 5:
                try:
                    scores.append((fields[1], fields[2], int(fields[3])))
                except ValueError:
                    raise Failure("%s: a score that is no number: %r" % (path, line))
    return scores


def read_literals(path):
    """The game's literals table: name -> value (the first of an array)."""
    literals = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            parts = line.rstrip("\n").split(None, 3)
            if len(parts) == 4:
                literals.setdefault(parts[0], parts[3])
    return literals


class Keys:
    def __init__(self, literals, level=0):
        prefix = literals["LevelKeyPrefix"] + str(level)
        self.best = prefix + literals["BestTimeSuffix"]
        self.completed = prefix + literals["CompletedSuffix"]
        self.score = prefix + literals["ScoreSuffix"]
        self.level_prefix = literals["LevelKeyPrefix"]
        self.score_suffix = literals["ScoreSuffix"]
        self.highest = literals["HighestLevelKey"]
        self.leaderboard = (literals["GameIdPrefixFirst"] + literals["GameIdPrefixSecond"] +
                            literals["LeaderboardSuffix"])


def check_finished(prefs, scores, courses, keys, player, index=0):
    """Level index + 1 finished on a fresh home (a later level: one that held
    only the highest level before it): the lines of what is wrong."""
    wrong = []

    def typed(key, kind):
        value = prefs.get(key)
        if value is None or value[0] != kind:
            wrong.append("no %s value '%s'" % (kind, key))
            return None
        return value

    completed = typed(keys.completed, "int")
    if completed and completed[1] != 1:
        wrong.append("'%s' is %d, expected 1" % (keys.completed, completed[1]))
    highest = typed(keys.highest, "int")
    if highest and highest[1] != index:
        wrong.append("'%s' is %d, expected %d" % (keys.highest, highest[1], index))
    best = typed(keys.best, "float")
    if best and not 10.0 < best[1] < 90.0:
        wrong.append("'%s' is %r s, expected between 10 and 90" % (keys.best, best[1]))
    score = typed(keys.score, "int")
    if index not in courses:
        wrong.append("the layout has no course %d" % index)
    elif best and score:
        # The game's arithmetic: float length - float time, floored.
        expected = max(0, math.floor(float32(courses[index] - best[1])))
        if score[1] != expected:
            wrong.append("'%s' is %d, expected floor(%r - %r) = %d" %
                         (keys.score, score[1], courses[index], best[1], expected))
    total = sum(v[1] for k, v in prefs.items()
                if v[0] == "int" and k.startswith(keys.level_prefix) and k.endswith(keys.score_suffix))
    if score and total != score[1]:
        wrong.append("other levels hold scores on a fresh home (total %d)" % total)
    board = [s for s in scores if s[0] == keys.leaderboard]
    if len(board) != 1:
        wrong.append("%d scores on '%s', expected 1" % (len(board), keys.leaderboard))
    elif board[0][1] != player or board[0][2] != total:
        wrong.append("the score on '%s' is %d of '%s', expected %d of '%s'" %
                     (keys.leaderboard, board[0][2], board[0][1], total, player))
    return wrong


def check_untouched(prefs, scores, keys):
    """Nothing stored for level 1 and nothing on the leaderboard."""
    wrong = ["'%s' is stored" % k for k in (keys.best, keys.completed, keys.score) if k in prefs]
    wrong += ["a score reached '%s'" % s[0] for s in scores]
    return wrong


def main(argv):
    parser = argparse.ArgumentParser(prog="game_run.py")
    verbs = parser.add_subparsers(dest="verb", required=True)
    make = verbs.add_parser("input")
    make.add_argument("kind", choices=["ride", "crash", "pause", "checkpoint", "rollin", "resume", "keys-crash",
                                       "keys-finish"])
    make.add_argument("layout")
    make.add_argument("out")
    make.add_argument("--step", type=float, default=0.0333, help="the stepped clock's seconds a frame")
    make.add_argument("--menu-ready", type=int, default=150,
                      help="the frame from which the menu is shown and still")
    make.add_argument("--margin", type=float, default=1.5, help="seconds after that before the first tap (>= 1)")
    make.add_argument("--transition", type=float, default=1.5, help="seconds a panel transition may take")
    make.add_argument("--level-start", type=float, default=2.0,
                      help="seconds from the tap on the level until its controls take the finger")
    make.add_argument("--mid", type=float, default=6.0, help="seconds into the ride of the mid-ride dump")
    make.add_argument("--ride", type=float, default=105.0, help="seconds into the ride of the last frame")
    make.add_argument("--crash", type=float, default=15.0,
                      help="seconds into the ride of the tap on retry (rollin: after the throttle again, of the last frame)")
    make.add_argument("--level", type=int, default=None,
                      help="ride, crash (default 1), rollin, resume (default 12): the level, 1-based")
    make.add_argument("--tumble", type=float, action="append",
                      help="crash: seconds into the ride of a dump (tumble1, tumble2 ...), before the retry")
    make.add_argument("--stop", type=float, default=10.0, help="rollin, resume: seconds into the ride of the brake")
    make.add_argument("--roll", type=float, default=2.5, help="rollin, resume: seconds the brake is held")
    make.add_argument("--crawl-on", type=int, default=3, help="resume: frames of the throttle in each crawl step")
    make.add_argument("--crawl-every", type=int, default=30, help="resume: frames of each crawl step")
    make.add_argument("--resume", type=float, default=40.0, help="resume: seconds into the ride of the tap on resume")
    make.add_argument("--after-resume", type=float, default=3.0, help="resume: seconds of the crawl after it")
    make.add_argument("--beyond", type=float, default=6.0, help="resume: seconds at full throttle after that")
    make.add_argument("--resume-key", default=None, help="resume: the key (its engine name) in place of the tap")
    make.add_argument("--after-retry", type=float, default=2.0, help="seconds after the retry of the last frame")
    make.add_argument("--checkpoint", type=float, default=14.0,
                      help="seconds into the ride of the pause, past level 7's first checkpoint")
    seed = verbs.add_parser("seed")
    seed.add_argument("prefs")
    seed.add_argument("literals")
    seed.add_argument("highest", type=int)
    check = verbs.add_parser("check")
    check.add_argument("expect", choices=["finished", "untouched"])
    check.add_argument("prefs")
    check.add_argument("scores")
    check.add_argument("layout")
    check.add_argument("literals")
    check.add_argument("--player", default="G:1000000001", help="the local player of the stand-in's defaults")
    check.add_argument("--level", type=int, default=1, help="finished: the level ridden, 1-based")
    best = verbs.add_parser("best-time")
    best.add_argument("prefs")
    best.add_argument("literals")
    o = parser.parse_args(argv)
    try:
        if o.verb == "input":
            if not o.step > 0 or o.margin < 1.0 or o.menu_ready < 1:
                raise Failure("--step must be positive, --margin at least 1 s, --menu-ready at least 1")
            if not 0 < o.crawl_on < o.crawl_every:
                raise Failure("--crawl-on must be at least 1 and less than --crawl-every")
            _, rects = read_layout(o.layout)
            lines, frames = make_input(o.kind, rects, o)
            with open(o.out, "w", encoding="utf-8") as f:
                f.write("".join(line + "\n" for line in lines))
            for name, frame in frames:
                print(name, frame)
            return 0
        keys = Keys(read_literals(o.literals), getattr(o, "level", 1) - 1)
        if o.verb == "seed":
            with open(o.prefs, "w", encoding="utf-8", newline="\n") as f:
                f.write("# Velto player preferences\nint\t%s\t%d\n" % (keys.highest, o.highest))
            return 0
        prefs = read_preferences(o.prefs)
        if o.verb == "best-time":
            value = prefs.get(keys.best)
            if not value or value[0] != "float":
                print("FAIL: no best time stored")
                return 1
            print("0x%08X" % value[2])
            return 0
        courses, _ = read_layout(o.layout)
        scores = read_scores(o.scores)
        if o.expect == "finished":
            wrong = check_finished(prefs, scores, courses, keys, o.player, o.level - 1)
        else:
            wrong = check_untouched(prefs, scores, keys)
    except Failure as error:
        print("game_run.py: %s" % error, file=sys.stderr)
        return 2
    for line in wrong:
        print("FAIL: " + line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
