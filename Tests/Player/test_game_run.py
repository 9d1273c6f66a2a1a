#!/usr/bin/env python3
"""game_run.py on small fixture files: the scripted input it makes from a
layout file, and its checks of the preferences file and the score store.
  test_game_run.py GAME_LITERALS_TABLE"""

import contextlib
import io
import os
import struct
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import game_run  # noqa: E402

LITERALS = None  # the game's literals table, from the command line

LAYOUT = """# a fixture
course 0 Course01 160
course 1 Course02 250.5
rect menu.main.play 190 120 100 40
rect menu.levels.slot0 40 60 64 64
rect hud.accelerateButton 400 240 64 64
rect crash.retry 200 200 80 40
rect crash.menu 100 200 80 40
rect finish.menu 100 200 80 40
profile 0 -15:0 0:0 20:0.5
obstacle 0 12.5 13
checkpoint 1 90 0.5
"""
BOARD = "org.velto.motorbikecourse.mtotal_points"
PLAYER = "G:1000000001"


def float_bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def prefs_text(values):
    lines = ["# preferences"]
    for key, value in values.items():
        if isinstance(value, float):
            lines.append("float\t%s\t0x%08X" % (key, float_bits(value)))
        else:
            lines.append("int\t%s\t%d" % (key, value))
    return "".join(line + "\n" for line in lines)


def scores_text(scores):
    lines = ["# scores", "leaderboard\t%s\t%s" % (BOARD, BOARD)]
    lines += ["score\t%s\t%s\t%d\t1700000000" % s for s in scores]
    return "".join(line + "\n" for line in lines)


class GameRunCase(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.dir = self.folder.name

    def tearDown(self):
        self.folder.cleanup()

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def run_script(self, *args):
        """game_run.py's exit status and what it printed."""
        out = io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(out):
            try:
                status = game_run.main(list(args))
            except SystemExit as end:
                status = end.code
        return status, out.getvalue()


class Inputs(GameRunCase):
    def make(self, kind, layout=LAYOUT, *options):
        status, out = self.run_script("input", kind, self.write("layout.txt", layout),
                                      os.path.join(self.dir, "in.txt"), *options)
        if status != 0:
            return status, out, None, None
        with open(os.path.join(self.dir, "in.txt"), encoding="utf-8") as f:
            events = [line.split() for line in f.read().splitlines()]
        frames = dict((name, int(frame)) for name, frame in (line.split() for line in out.splitlines()))
        return status, out, events, frames

    def touches(self, events, finger):
        return [(int(e[0]), e[3], float(e[4]), float(e[5])) for e in events if e[1] == "touch" and e[2] == finger]

    def test_ride_taps_play_then_level_one_then_holds_the_accelerator(self):
        status, out, events, frames = self.make("ride", LAYOUT, "--menu-ready", "100", "--margin", "1.5",
                                                "--transition", "1", "--level-start", "2", "--step", "0.0333")
        self.assertEqual(0, status, out)
        taps = self.touches(events, "1")
        # Each tap at its rectangle's centre, pressed and lifted a frame apart.
        self.assertEqual([("began", 240, 140), ("ended", 240, 140), ("began", 72, 92), ("ended", 72, 92)],
                         [t[1:] for t in taps])
        play, slot = taps[0][0], taps[2][0]
        self.assertEqual(play + 1, taps[1][0])
        self.assertGreaterEqual(play - 100, 30, "a second or more after the menu is ready")
        self.assertGreaterEqual(slot - (play + 1), 30, "the transition's second")
        # Dumps just before each tap.
        self.assertEqual(play - 1, frames["menu"])
        self.assertEqual(slot - 1, frames["levels"])
        # One finger began on the accelerator and never changed again.
        held = self.touches(events, "0")
        self.assertEqual([("began", 432, 272)], [t[1:] for t in held])
        self.assertGreater(held[0][0], slot + 1)
        self.assertTrue(held[0][0] < frames["mid"] < frames["finish"])
        self.assertEqual(frames["finish"], frames["frames"])
        # The device lies flat throughout.
        self.assertEqual([["1", "accel", "0", "0", "-1"]], [e for e in events if e[1] == "accel"])
        # A later level: its slot tapped in place of level 1's.
        layout = LAYOUT + "rect menu.levels.slot1 120 60 64 64\n"
        status, out, events, _ = self.make("ride", layout, "--level", "2")
        self.assertEqual(0, status, out)
        self.assertEqual((152, 92), self.touches(events, "1")[2][2:])

    def test_the_defaults_ride_about_two_minutes(self):
        status, out, _, frames = self.make("ride")
        self.assertEqual(0, status, out)
        self.assertTrue(3000 <= frames["frames"] <= 4200, frames)

    def test_crash_leans_left_then_retries(self):
        status, out, events, frames = self.make("crash", LAYOUT, "--crash", "10", "--after-retry", "1")
        self.assertEqual(0, status, out)
        accel = [e for e in events if e[1] == "accel"]
        held = self.touches(events, "0")
        self.assertEqual("began", held[0][1])
        ride = held[0][0]
        self.assertEqual([["1", "accel", "0", "0", "-1"], [str(ride), "accel", "0", "0.2", "-1"]], accel[:2])
        retry = [t for t in self.touches(events, "1") if (t[2], t[3]) == (240, 220)]
        self.assertEqual(["began", "ended"], [t[1] for t in retry])
        # The finger lifts and the device lies flat before the retry; the
        # crash screen is dumped before either.
        self.assertEqual(("ended", 432, 272), held[1][1:])
        self.assertLess(held[1][0], retry[0][0])
        self.assertEqual([str(retry[0][0]), "accel", "0", "0", "-1"], accel[2])
        self.assertLess(frames["crash"], held[1][0])
        self.assertGreater(frames["retried"], retry[1][0])
        self.assertEqual(frames["retried"], frames["frames"])
        self.assertFalse([name for name in frames if name.startswith("tumble")])
        # The tumble's dumps, each its seconds into the ride, before the
        # crash screen's; one at or past the retry is refused. A later level
        # is tapped in place of level 1.
        layout = LAYOUT + "rect menu.levels.slot1 120 60 64 64\n"
        status, out, events, frames = self.make("crash", layout, "--crash", "10", "--tumble", "2",
                                                "--tumble", "3.5", "--step", "0.0333", "--level", "2")
        self.assertEqual(0, status, out)
        ride = self.touches(events, "0")[0][0]
        self.assertEqual((ride + 61, ride + 106), (frames["tumble1"], frames["tumble2"]))
        self.assertLess(frames["tumble2"], frames["crash"])
        self.assertEqual((152, 92), self.touches(events, "1")[2][2:])
        status, out, _, _ = self.make("crash", LAYOUT, "--crash", "10", "--tumble", "10")
        self.assertEqual(2, status, out)
        self.assertIn("--tumble 10 lies outside the ride", out)

    def test_pause_leaves_by_keys_after_the_level_starts(self):
        status, out, events, frames = self.make("pause", LAYOUT, "--transition", "1", "--level-start", "2")
        self.assertEqual(0, status, out)
        slot = [t[0] for t in self.touches(events, "1") if (t[2], t[3]) == (72, 92)][0]
        keys = [(int(e[0]), e[2], e[3]) for e in events if e[1] == "key"]
        # Each key pressed and released a frame later, in order, no two held.
        self.assertEqual([("down", "escape"), ("up", "escape"), ("down", "right"), ("up", "right"),
                          ("down", "right"), ("up", "right"), ("down", "return"), ("up", "return")],
                         [k[1:] for k in keys])
        at = [k[0] for k in keys]
        self.assertEqual(sorted(at), at)
        self.assertTrue(all(b - a >= 1 for a, b in zip(at, at[1:])), at)
        self.assertGreaterEqual(at[0] - (slot + 1), 60, "Escape comes once the level has started")
        self.assertGreaterEqual(at[2] - at[1], 29, "Right waits for the pause menu")
        self.assertTrue(at[1] <= frames["paused"] < at[2], frames)
        self.assertTrue(at[4] < frames["moved"] < at[6], frames)
        self.assertGreaterEqual(frames["back"] - at[7], 89, "the menu's load and its transition")
        self.assertEqual(frames["back"], frames["frames"])
        self.assertEqual([], self.touches(events, "0"), "no finger is held")

    def test_rollin_brakes_at_the_stop_then_rides_on_in_the_named_level(self):
        layout = LAYOUT + "rect menu.levels.slot11 300 60 64 64\nrect hud.brakeButton 40 240 64 64\n"
        status, out, events, frames = self.make("rollin", layout, "--level", "12", "--stop", "9.59", "--roll", "2.5",
                                                "--crash", "8", "--step", "0.0333", "--level-start", "2")
        self.assertEqual(0, status, out)
        slot = [t for t in self.touches(events, "1") if (t[2], t[3]) == (332, 92)]
        self.assertEqual(["began", "ended"], [t[1] for t in slot], "level 12's slot is tapped")
        held, brake = self.touches(events, "0"), self.touches(events, "2")
        ride = held[0][0]
        self.assertGreater(ride, slot[1][0])
        # The accelerator's finger lifts as the brake's goes down 288 frames
        # (9.59 s) into the ride, and goes down again as the brake's lifts.
        self.assertEqual([(ride, "began", 432, 272), (ride + 288, "ended", 432, 272),
                          (ride + 288 + 76, "began", 432, 272)], held)
        self.assertEqual([(ride + 288, "began", 72, 272), (ride + 288 + 76, "ended", 72, 272)], brake)
        self.assertEqual(ride + 288 + 76 + 241, frames["crash"])
        self.assertEqual(frames["crash"], frames["frames"])
        # A level on the third page: the grid paged twice, each page's transition waited for.
        status, out, events, frames = self.make(
            "rollin", layout + "rect menu.levels.next 300 280 64 30\nrect menu.levels.slot6 200 60 64 64\n",
            "--level", "31", "--level-start", "2")
        self.assertEqual(0, status, out)
        taps = [t for t in self.touches(events, "1") if t[1] == "began"]
        self.assertEqual([(240, 140), (332, 295), (332, 295), (232, 92)], [t[2:] for t in taps],
                         "play, next twice, then level 31's place on the third page of 12")
        self.assertTrue(all(b[0] - a[0] >= 31 for a, b in zip(taps, taps[1:])), taps)
        self.assertEqual(taps[3][0] - 1, frames["levels"])
        status, out, _, _ = self.make("rollin", LAYOUT + "rect menu.levels.slot11 300 60 64 64\n", "--level", "12")
        self.assertEqual(2, status, "no brake control: " + out)
        self.assertIn("'hud.brakeButton'", out)

    def test_resume_crawls_into_the_pit_taps_resume_crawls_on_then_rides(self):
        layout = LAYOUT + ("rect menu.levels.slot1 120 60 64 64\nrect hud.brakeButton 40 240 64 64\n"
                           "rect crash.continue 160 96 160 48\n")
        status, out, events, frames = self.make(
            "resume", layout, "--level", "2", "--stop", "6", "--roll", "0.6", "--crawl-on", "5", "--crawl-every", "30",
            "--resume", "20", "--after-resume", "3", "--beyond", "6", "--step", "0.0333")
        self.assertEqual(0, status, out)
        held, brake = self.touches(events, "0"), self.touches(events, "2")
        ride, stop = held[0][0], held[1][0]
        self.assertEqual((ride + 181, "ended"), held[1][:2], "the throttle lifts 6 s into the ride")
        self.assertEqual([(stop, "began"), (stop + 19, "ended")], [t[:2] for t in brake])
        resume = [t for t in self.touches(events, "1") if (t[2], t[3]) == (240, 120)]
        self.assertEqual([(ride + 601, "began"), (ride + 602, "ended")], [t[:2] for t in resume])
        # The crawl: the throttle down for 5 frames of every 30, never while
        # the brake is held nor across the tap; after the tap it crawls 3 s,
        # then the throttle stays down to the last frame.
        pulses = held[2:-1]
        self.assertEqual(["began", "ended"] * (len(pulses) // 2), [t[1] for t in pulses])
        for down, up in zip(pulses[::2], pulses[1::2]):
            self.assertEqual(5, up[0] - down[0])
            self.assertTrue(stop + 19 < down[0] and (up[0] < resume[0][0] or down[0] > resume[1][0]), (down, up))
        before = [t[0] for t in pulses[::2] if t[0] < resume[0][0]]
        after = [t[0] for t in pulses[::2] if t[0] > resume[0][0]]
        self.assertEqual([30] * (len(before) - 1), [b - a for a, b in zip(before, before[1:])])
        self.assertEqual((14, 3), (len(before), len(after)), (before, after))
        go = held[-1]
        self.assertEqual((resume[0][0] + 2 + 91, "began"), go[:2])
        self.assertEqual(resume[0][0] - 1, frames["crash"])
        self.assertEqual(go[0] - 1, frames["resumed"])
        self.assertEqual(go[0] + 181, frames["beyond"])
        self.assertEqual(frames["beyond"], frames["frames"])
        status, out, _, _ = self.make("resume", layout, "--crawl-on", "30", "--crawl-every", "30")
        self.assertEqual(2, status, out)

    def test_the_keys_rides_press_keys_alone_and_dump_between_them(self):
        held = {"keys-crash": ["left", "space"], "keys-finish": ["space"]}
        taps = {"keys-crash": ["return", "left", "return", "right", "left", "left", "left", "return", "return",
                               "down", "up", "return"],
                "keys-finish": ["return", "return", "right", "left", "return"]}
        dumps = {"keys-crash": ["menu", "paged", "levels", "crash", "moved", "retried"],
                 "keys-finish": ["menu", "levels", "finish", "moved", "back"]}
        for kind in ("keys-crash", "keys-finish"):
            status, out, events, frames = self.make(kind, LAYOUT, "--transition", "1", "--crash", "10", "--ride", "20")
            self.assertEqual(0, status, out)
            self.assertEqual([], [e for e in events if e[1] == "touch"], kind + ": no finger")
            # Each key's presses: (down, up) by name, in order.
            spans = []
            for e in events:
                if e[1] == "key" and e[2] == "down":
                    spans.append([int(e[0]), None, e[3]])
                elif e[1] == "key":
                    span = [s for s in spans if s[2] == e[3] and s[1] is None]
                    self.assertEqual(1, len(span), (kind, e))
                    span[0][1] = int(e[0])
            # Space (and Left) held through the ride, let go before the screen's keys.
            ride = [s for s in spans if s[1] - s[0] > 1]
            self.assertEqual(sorted(held[kind]), sorted(s[2] for s in ride), kind)
            let_go = max(s[1] for s in ride)
            # Every other key down in one frame and up in the next, one at a
            # time; no dump in a frame a key comes down.
            pressed = [s for s in spans if s not in ride]
            self.assertEqual(taps[kind], [s[2] for s in pressed], kind)
            self.assertEqual([1] * len(pressed), [s[1] - s[0] for s in pressed], kind)
            at = [frame for s in pressed for frame in s[:2]]
            self.assertEqual(sorted(at), at, kind)
            self.assertEqual(len(at), len(set(at)), kind)
            self.assertEqual(dumps[kind], [name for name, _ in sorted(frames.items(), key=lambda f: f[1])
                                           if name != "frames"], kind)
            self.assertFalse(set(frames.values()) & set(s[0] for s in pressed), kind)
            # The screen dumped after the ride's keys are let go, before its own keys.
            self.assertTrue(let_go < frames[dumps[kind][-3]] < pressed[-3][0], kind)
            self.assertEqual(frames[dumps[kind][-1]], frames["frames"])
        # The resume ride with a key in place of the tap on resume.
        layout = LAYOUT + ("rect menu.levels.slot1 120 60 64 64\nrect hud.brakeButton 40 240 64 64\n"
                           "rect crash.continue 160 96 160 48\n")
        status, out, events, frames = self.make("resume", layout, "--level", "2", "--resume", "20",
                                                "--resume-key", "escape")
        self.assertEqual(0, status, out)
        self.assertEqual([], [t for t in self.touches(events, "1") if (t[2], t[3]) == (240, 120)], "no tap on resume")
        escape = [(int(e[0]), e[2]) for e in events if e[1] == "key" and e[3] == "escape"]
        self.assertEqual([(frames["crash"] + 1, "down"), (frames["crash"] + 2, "up")], escape)

    def test_layouts_it_cannot_ride(self):
        cases = [
            ("ride", LAYOUT.replace("rect menu.main.play", "rect menu.main.quit"), "'menu.main.play'"),
            ("ride", LAYOUT.replace("rect hud.accelerateButton", "rect hud.brakeButton"), "'hud.accelerateButton'"),
            ("crash", LAYOUT.replace("rect crash.retry", "rect crash.continue"), "'crash.retry'"),
            # The held finger would press a button of an end-of-run screen.
            ("ride", LAYOUT + "rect finish.next 380 220 100 100\n", "lies on 'finish.next'"),
            ("crash", LAYOUT + "rect crash.continue 430 270 10 10\n", "lies on 'crash.continue'"),
            ("ride", LAYOUT + "rect hud.pauseButton 1 2 3\n", "layout.txt:13"),
            ("ride", LAYOUT + "profile 1\n", "layout.txt:13"),
        ]
        for kind, layout, message in cases:
            status, out, _, _ = self.make(kind, layout)
            self.assertEqual(2, status, message)
            self.assertIn(message, out)
        status, out, _, _ = self.make("ride", LAYOUT, "--margin", "0.5")
        self.assertEqual(2, status, out)


class Checks(GameRunCase):
    FINISHED = {"SoundFx": 0, "lv0Best": 40.25, "lv0Solved": 1, "lv0Points": 119, "HighestDone": 0}

    def check(self, expect, prefs, scores, layout=LAYOUT, *options):
        prefs_path = self.write("prefs.txt", prefs_text(prefs)) if prefs is not None else "/nonexistent/prefs"
        scores_path = self.write("scores.txt", scores_text(scores)) if scores is not None else "/nonexistent/s"
        return self.run_script("check", expect, prefs_path, scores_path, self.write("layout.txt", layout), LITERALS,
                               *options)

    def test_a_finished_level_one(self):
        status, out = self.check("finished", self.FINISHED, [(BOARD, PLAYER, 119)])
        self.assertEqual((0, ""), (status, out))
        # Level 2 (250.5 m) on a home that held level 1 as the highest before:
        # its keys, its course, the highest now level 2.
        second = {"lv1Best": 40.5, "lv1Solved": 1, "lv1Points": 210, "HighestDone": 1}
        self.assertEqual((0, ""), self.check("finished", second, [(BOARD, PLAYER, 210)], LAYOUT, "--level", "2"))
        status, out = self.check("finished", dict(second, HighestDone=0), [(BOARD, PLAYER, 210)], LAYOUT, "--level", "2")
        self.assertIn("'HighestDone' is 0, expected 1", out)
        self.assertIn("no int value 'lv0Solved'", self.check("finished", second, [(BOARD, PLAYER, 210)])[1])

    def test_what_a_finished_run_must_not_leave(self):
        def changed(**values):
            prefs = dict(self.FINISHED)
            for key, value in values.items():
                if value is None:
                    del prefs[key]
                else:
                    prefs[key] = value
            return prefs

        good_scores = [(BOARD, PLAYER, 119)]
        cases = [
            (changed(lv0Solved=0), good_scores, "'lv0Solved' is 0"),
            (changed(lv0Solved=None), good_scores, "no int value 'lv0Solved'"),
            (changed(lv0Best=9.5, lv0Points=150), [(BOARD, PLAYER, 150)], "between 10 and 90"),
            (changed(lv0Best=90.5, lv0Points=69), [(BOARD, PLAYER, 69)], "between 10 and 90"),
            (changed(lv0Best=40), good_scores, "no float value 'lv0Best'"),
            (changed(lv0Points=118), [(BOARD, PLAYER, 118)], "expected floor"),
            (changed(HighestDone=1), good_scores, "'HighestDone' is 1"),
            (changed(HighestDone=None), good_scores, "no int value 'HighestDone'"),
            (changed(lv3Points=10), [(BOARD, PLAYER, 129)], "other levels"),
            (self.FINISHED, None, "0 scores on"),
            (self.FINISHED, [("other.board", PLAYER, 119)], "0 scores on"),
            (self.FINISHED, [(BOARD, PLAYER, 119), (BOARD, "G:2", 119)], "2 scores on"),
            (self.FINISHED, [(BOARD, PLAYER, 118)], "is 118 of"),
            (self.FINISHED, [(BOARD, "G:2", 119)], "of 'G:2'"),
            (None, None, "no int value 'lv0Solved'"),
        ]
        for prefs, scores, message in cases:
            status, out = self.check("finished", prefs, scores)
            self.assertEqual(1, status, message)
            self.assertIn(message, out)
        status, out = self.check("finished", self.FINISHED, good_scores, LAYOUT.replace("course 0", "course 5"))
        self.assertIn("no course 0", out)

    def test_the_score_is_floored_in_the_games_float_arithmetic(self):
        # 160 - (40 + 2^-18) is 119.99999..., which a 32-bit float rounds to
        # 120: the game stores 120.
        time = 40.0 + 2.0 ** -18
        for points, status in ((120, 0), (119, 1)):
            prefs = dict(self.FINISHED, lv0Best=time, lv0Points=points)
            self.assertEqual(status, self.check("finished", prefs, [(BOARD, PLAYER, points)])[0], points)

    def test_nothing_stored_after_a_crash(self):
        self.assertEqual((0, ""), self.check("untouched", {"SoundFx": 0, "HighestDone": 0}, []))
        self.assertEqual((0, ""), self.check("untouched", None, None))
        cases = [
            ({"lv0Best": 12.5}, [], "'lv0Best' is stored"),
            ({"lv0Solved": 0}, [], "'lv0Solved' is stored"),
            ({}, [(BOARD, PLAYER, 3)], "a score reached"),
        ]
        for prefs, scores, message in cases:
            status, out = self.check("untouched", prefs, scores)
            self.assertEqual(1, status, message)
            self.assertIn(message, out)

    def test_the_best_times_bits(self):
        prefs = self.write("prefs.txt", prefs_text({"lv0Best": 40.25, "lv1Best": 3.0}))
        self.assertEqual((0, "0x%08X\n" % float_bits(40.25)), self.run_script("best-time", prefs, LITERALS))
        self.assertEqual(1, self.run_script("best-time", self.write("empty.txt", ""), LITERALS)[0])


if __name__ == "__main__":
    LITERALS = sys.argv.pop(1)
    unittest.main()
