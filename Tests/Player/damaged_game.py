#!/usr/bin/env python3
"""The game played from a damaged copy of its folder, headless on the stepped
clock, and what the player does about it.

  damaged_game.py table PLAYER GAME_DIR WORK FILE DAMAGE
      FILE (relative to Data/) is cut to its first 10 bytes (header), to half
      its length (body), to nothing (zero), zeroed at its full length
      (zeroed) or removed (missing); a symbol file (.mdb) can also be whole
      but for its method table, which starts so far on that it ends 4 GiB
      past the file's start (wrapped). A level file
      (levelN, N >= 1: level N of the grid) is tapped from the menu: the load
      must fail with an error line naming the file, the menu must come back,
      and level 1 tapped from its grid must then be ridden. The menu scene
      (level0) or a script assembly (Managed/...) must end the player with
      status 1, the menu's or the assembly's message printed, before the
      frames run out, with no sound device left open. mainData ends the
      player with status 1 before any scene, the file named on the line
      before the start-up failure's two lines. A resource image
      (mainData.streamingResourceImage) costs only the objects that ask past
      its end their data: one error each, naming the image and the object,
      and level 1 is ridden from the menu. Zeroed, each music clip is named
      once as holding no sound it can decode; removed, one line names the
      image as missing, no line blames mainData or the shared assets, and
      level 1 is ridden. The built-in resources file ("velto default
      resources") removed, zeroed or cut in half: one line names it and what
      it holds, before the lines of the resources asked of it, and level 1
      is ridden.
      A shared-assets file removed: sharedassets0.assets, which mainData
      refers to, ends the player with status 1 on the line naming it as
      missing, no line blaming mainData; a level's own (sharedassets2.assets
      for level 1), which nothing refers to, is named on a warning and
      level 1 is ridden. A script assembly's symbols (Managed/NAME.dll.mdb)
      removed, zeroed, cut in half, emptied or wrapped: named on a warning,
      and level 1 is ridden.
  damaged_game.py sweep PLAYER GAME_DIR WORK
      Every file under Data/ removed in turn, and the files others refer to
      (mainData, its resource image, sharedassets0.assets, the built-in
      resources, the assemblies and their symbols) zeroed at their length,
      the symbols also cut in half (body) and emptied (zero):
      a level's file or its shared assets with that level tapped in the
      grid, every other file with level 1 tapped. Each run must print a line
      naming the file, no line naming another file as missing or damaged
      and no advice meant for a script's author, and end with status 1 when
      the game cannot start without the file (mainData, the first scene's
      shared assets, the menu scene, an assembly), else 0. Prints one line
      per run; a run that breaks a rule keeps its output as WORK/NAME-DAMAGE.txt.
      About a minute and a half of one core (the ctest entry game_damaged_sweep).
  damaged_game.py random PLAYER GAME_DIR WORK FILE FIRST_SEED COUNT
      COUNT runs, each on a copy whose FILE (level 1's file or its shared
      assets) is damaged as the seed says: 1 to 24 bytes set to random
      values, a cut at a random length, or a run of up to 4096 bytes zeroed.
      Level 1 is tapped and its accelerator held: each run must either ride
      it (its clock starts, or its controls show at the end: damage it has
      reported may keep the clock from starting) or be back in the menu
      after an error line naming the file. PNG_PROBE names png_probe.

Every run must end with the expected status and print no exception; a table
run prints no error but the one naming the damaged file. The copy's other files are hard
links to the game's (the damaged one is written anew). Exit status 0 when all
is well, 1 with "FAIL: ..." lines otherwise.
"""

import os
import random
import re
import shutil
import struct
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import game_run  # noqa: E402

STEP = 0.0333
# With the stepped clock the menu shows from frame 63 on any machine; the
# first tap comes at the scripted rides' frame, a second after 64.
MENU_TAP = 95
# A panel transition, the menu's return after a failed level, the level's
# start until its controls take the finger, and the ride to the start line.
TRANSITION = 46
MENU_BACK = 60
LEVEL_START = 61
RIDE = 150
CLOCK_RUNS = "[Log] The level clock runs."
# The level's accelerate control at its place (png_probe's form): the level
# runs its controller, which put the controls up, even when damage it
# reported keeps the clock from starting (a start line's collider refused).
HUD_ACCELERATE = "352,48:123,231,123"
MENU_UP = "[Log] Tap trigger listening."
MENU_GIVES_UP = "[Log] The menu cannot be opened: the game ends."


class Run:
    def __init__(self, status, lines):
        self.status = status
        self.lines = lines

    def index(self, text, start=0):
        for number in range(start, len(self.lines)):
            if text in self.lines[number]:
                return number
        return -1

    def entries(self, *severities):
        marks = tuple("[%s] " % s for s in severities)
        return [line for line in self.lines if line.startswith(marks)]


def copy_game(game, work, name):
    """The game's folder under WORK/copy, the file NAME written anew."""
    copy = os.path.join(work, "copy")
    shutil.rmtree(copy, ignore_errors=True)
    shutil.copytree(game, copy, copy_function=os.link)
    path = os.path.join(copy, "Data", name)
    with open(path, "rb") as f:
        data = bytearray(f.read())
    os.unlink(path)
    return copy, path, data


def damage_table(data, damage):
    if damage == "header":
        return data[:10]
    if damage == "body":
        return data[:len(data) // 2]
    if damage == "zero":
        return bytearray()
    if damage == "zeroed":
        return bytearray(len(data))
    if damage == "wrapped":
        # A symbol file's table of 32-bit words starts at byte 32; words 10
        # and 11 are the method table's offset and size. The offset is made
        # 4 GiB less the size: the table ends at 4 GiB, which a sum kept in
        # 32 bits takes for 0.
        words = struct.unpack_from("<12I", data, 32)
        struct.pack_into("<I", data, 32 + 4 * 10, (1 << 32) - words[11])
        return data
    raise ValueError(damage)


def damage_random(data, seed):
    """The damaged bytes and what was done, the same for each seed."""
    rng = random.Random(seed)
    kind = rng.choice(["bytes", "bytes", "cut", "zero"])
    if kind == "bytes":
        count = rng.randint(1, 24)
        for _ in range(count):
            data[rng.randrange(len(data))] = rng.randrange(256)
        return data, "%d bytes changed" % count
    at = rng.randrange(len(data))
    if kind == "cut":
        return data[:at], "cut at %d" % at
    length = rng.randint(1, 4096)
    data[at:at + length] = bytes(len(data[at:at + length]))
    return data, "%d bytes zeroed at %d" % (length, at)


def tap(lines, frame, point):
    lines.append("%d touch 1 began %s" % (frame, game_run.point_text(point)))
    lines.append("%d touch 1 ended %s" % (frame + 1, game_run.point_text(point)))


def play(player, folder, work, lines, frames, highest=None, dump=None):
    """Runs the player on FOLDER with a fresh home; the status and its lines.
    With DUMP, the last frame is written there."""
    home = os.path.join(work, "home")
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(os.path.join(home, "Preferences"))
    if highest is not None:
        with open(os.path.join(home, "Preferences", "playerprefs.txt"), "w", encoding="utf-8") as f:
            f.write("# Velto player preferences\nint\tHighestDone\t%d\n" % highest)
    script = os.path.join(work, "input.txt")
    with open(script, "w", encoding="utf-8") as f:
        f.write("".join(line + "\n" for line in lines))
    env = dict(os.environ, LANGUAGE="en")
    dumping = ["--dump-frame", "%d:%s" % (frames - 1, dump)] if dump else []
    done = subprocess.run([player, "--headless", "--data", folder, "--home", home, "--clock", "step:%g" % STEP,
                           "--input", script, "--frames", str(frames)] + dumping,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, check=False)
    text = done.stdout.decode("utf-8", "replace")
    with open(os.path.join(work, "out.txt"), "w", encoding="utf-8") as f:
        f.write(text)
    return Run(done.returncode, [line for line in text.split("\n") if not line.startswith("GL_")])


def shows(png, probes):
    """Whether the dump holds the probes' colours (PNG_PROBE names png_probe)."""
    probe = os.environ.get("PNG_PROBE")
    if not probe or not os.path.exists(png):
        return False
    return subprocess.run([probe, png] + probes.split(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          check=False).returncode == 0


def level_number(name):
    match = re.fullmatch(r"level(\d+)", name)
    return int(match.group(1)) if match else None


def shared_assets_number(name):
    match = re.fullmatch(r"sharedassets(\d+)\.assets", name)
    return int(match.group(1)) if match else None


def is_resource_image(name):
    return re.search(r"\.(gpuResourceImage|resourceImage|streamingResourceImage)$", name) is not None


def play_level_one(player, folder, work, rects, dump=None):
    """The menu's play button, level 1 from the grid, its accelerator held."""
    lines = ["1 accel 0 0 -1"]
    tap(lines, MENU_TAP, game_run.centre(rects, "menu.main.play"))
    level = MENU_TAP + 1 + TRANSITION
    tap(lines, level, game_run.centre(rects, "menu.levels.slot0"))
    held = level + 1 + LEVEL_START
    lines.append("%d touch 0 began %s" % (held, game_run.point_text(game_run.centre(rects, "hud.accelerateButton"))))
    return play(player, folder, work, lines, held + RIDE, dump=dump)


BUILTIN_RESOURCES = "velto default resources"
# What each resource asked of a built-in resources file that cannot serve it says.
BUILTIN_RESOURCE_FAILED = re.compile(r"\[Error\] The resource [^!]+ could not be loaded from the resource file!$")


def stray_entries(run, name):
    """Error entries that do not concern the damaged file, and any exception."""
    wrong = ["an exception: " + line for line in run.entries("Exception")]
    for line in run.entries("Error", "Assert"):
        if name == BUILTIN_RESOURCES and BUILTIN_RESOURCE_FAILED.match(line):
            continue
        if ("'%s'" % name not in line and "Data/%s'" % name not in line and
                '"%s"' % ("Managed/" + os.path.basename(name)) not in line):
            wrong.append("an error that names no damaged file: " + line)
    return wrong


# What a line names as the file at fault, as the player words it.
FILE_NAMED = [re.compile(pattern) for pattern in (
    r"its file '([^']+)'", r"[Tt]he file '([^']+)'", r"[Rr]esource image '([^']+)'",
    r"built-in resources file '([^']+)'", r"script symbols '([^']+)'", r'script assembly "([^"]+)"')]
# Advice for a script's author, or a hunt in a file the player cannot mend.
MISLEADING = ("Did you #ifdef", "Mismatched serialization", "Remove it")


def is_file(named, name):
    """Whether a file a line names (relative, under Data/ or absolute) is NAME."""
    return named == name or named.endswith("/" + name)


def names_file(run, name):
    """Whether a line names the file NAME (as a whole name, not a part of one)."""
    pattern = re.compile(r"(?<![\w.])%s(?![\w.])" % re.escape(name))
    return any(pattern.search(line) for line in run.lines)


def blames_other_files(run, name):
    """Lines that name another file than NAME at fault, or mislead."""
    wrong = []
    for line in run.lines:
        named = [m.group(1) for pattern in FILE_NAMED for m in pattern.finditer(line)]
        if any(not is_file(other, name) for other in named) or any(text in line for text in MISLEADING):
            wrong.append("a line blames another file or misleads: " + line)
    return wrong


def blames_intact_files(run):
    """Lines that would send the player after a file that is not damaged."""
    return ["a line blames an intact file: " + line for line in run.lines
            if "Remove it" in line or "Mismatched serialization" in line or "couldn't be loaded: its file" in line]


def check_image_undecodable_then_ridden(run, name, length):
    """A zeroed streaming image: each music clip named once, the ranges
    covering the image, the game played."""
    wrong = [] if run.status == 0 else ["exit status %d, expected 0" % run.status]
    pattern = re.compile(r"\[Error\] Resource image '%s' is damaged: AudioClip '(\w+)' finds no sound it can decode in "
                         r"its (\d+) bytes at (\d+); it plays nothing\.$" % re.escape(name))
    found = [pattern.match(line) for line in run.entries("Error")]
    clips = sorted(m.group(1) for m in found if m)
    if clips != ["CrashMusic", "FinishMusic", "MenuMusic"]:
        wrong.append("the clips named as undecodable are %s, not the three music clips once each" % clips)
    ranges = sorted((int(m.group(3)), int(m.group(2))) for m in found if m)
    ends = [0] + [offset + size for offset, size in ranges]
    if [offset for offset, _ in ranges] != ends[:-1] or ends[-1] != length:
        wrong.append("the named ranges %s do not cover the %d bytes of the image" % (ranges, length))
    if run.index(MENU_UP) < 0 or run.index(CLOCK_RUNS) < 0:
        wrong.append("level 1 was not ridden from the menu")
    return wrong + blames_intact_files(run)


def check_image_missing_then_ridden(run, path):
    """A removed streaming image: named once as missing, nothing else
    blamed, the game played."""
    wrong = [] if run.status == 0 else ["exit status %d, expected 0" % run.status]
    expected = "[Error] The resource image '%s' is missing." % path
    count = sum(1 for line in run.lines if line == expected)
    if count != 1:
        wrong.append("'%s' printed %d times, expected once" % (expected, count))
    if run.index(MENU_UP) < 0 or run.index(CLOCK_RUNS) < 0:
        wrong.append("level 1 was not ridden from the menu")
    return wrong + blames_intact_files(run)


def check_builtin_resources_then_ridden(run, damage):
    """A damaged built-in resources file: one line naming it and what it
    holds, ahead of the lines of the resources asked of it; the game played."""
    wrong = [] if run.status == 0 else ["exit status %d, expected 0" % run.status]
    expected = ("[Error] The built-in resources file 'Data/%s' is %s: it holds the shader library and the default "
                "materials, so what needs them will draw wrongly." %
                (BUILTIN_RESOURCES, "missing" if damage == "missing" else "damaged"))
    named = [number for number, line in enumerate(run.lines) if line == expected]
    failed = [number for number, line in enumerate(run.lines) if BUILTIN_RESOURCE_FAILED.match(line)]
    if len(named) != 1:
        wrong.append("'%s' printed %d times, expected once" % (expected, len(named)))
    if not failed:
        wrong.append("no line names a resource that could not be loaded")
    elif named and named[0] > failed[0]:
        wrong.append("the file is named after the first resource it could not give")
    if run.index(MENU_UP) < 0 or run.index(CLOCK_RUNS) < 0:
        wrong.append("level 1 was not ridden from the menu")
    return wrong


def check_image_damage_then_ridden(run, name):
    """A short resource image: one error per object it cannot serve, the game played."""
    wrong = [] if run.status == 0 else ["exit status %d, expected 0" % run.status]
    damaged = [line for line in run.entries("Error") if line.startswith("[Error] Resource image '%s' is damaged: " % name)]
    if not damaged:
        wrong.append("no error naming the damaged image '%s'" % name)
    wrong += ["reported twice: " + line for number, line in enumerate(damaged) if line in damaged[:number]]
    if run.index("couldn't be loaded") >= 0:
        wrong.append("a load failed: " + run.lines[run.index("couldn't be loaded")])
    if run.index(MENU_UP) < 0 or run.index(CLOCK_RUNS) < 0:
        wrong.append("level 1 was not ridden from the menu")
    return wrong


def check_main_data_refused(run, damage):
    """A damaged mainData: the file named, then the start-up failure's lines."""
    wrong = [] if run.status == 1 else ["exit status %d, expected 1" % run.status]
    if damage == "missing":
        expected = ["No mainData file was found, quitting player!", "   engine intialization failed"]
    else:
        expected = ["The file 'Data/mainData' cannot be read.",
                    "PlayerInitEngineNoGraphics settings: Could not preload global game manager #0",
                    "   engine intialization failed"]
    at = run.index(expected[0])
    if at < 0 or run.lines[at:at + len(expected)] != expected:
        wrong.append("not these lines in a row: " + " | ".join(expected))
    return wrong


def check_first_scene_refused(run, name):
    """The first scene's shared assets missing: start-up ends on the line naming them."""
    wrong = [] if run.status == 1 else ["exit status %d, expected 1" % run.status]
    named = run.index("[Error] Level 'Loading' (0) couldn't be loaded: its file '%s' is missing." % name)
    if named < 0 or run.index("   first scene failed to load", named) < 0:
        wrong.append("no error naming '%s' as missing before the start-up failure's line" % name)
    return wrong + blames_other_files(run, name)


def check_named_then_ridden(run, name, expected):
    """A file the game goes without: the warning naming it, level 1 ridden."""
    wrong = [] if run.status == 0 else ["exit status %d, expected 0" % run.status]
    count = sum(1 for line in run.lines if line == expected)
    if count != 1:
        wrong.append("'%s' printed %d times, expected once" % (expected, count))
    if run.index(MENU_UP) < 0 or run.index(CLOCK_RUNS) < 0:
        wrong.append("level 1 was not ridden from the menu")
    return wrong + blames_other_files(run, name)


def check_level_failed_then_ridden(run, name, first_tap):
    """A failed level: its error line, the menu again, then level 1 ridden."""
    wrong = []
    if run.status != 0:
        wrong.append("exit status %d, expected 0" % run.status)
    failed = run.index("couldn't be loaded: its file '%s'" % name)
    if failed < 0:
        return wrong + ["no error line naming '%s'" % name]
    if not run.lines[failed].startswith("[Error] "):
        wrong.append("not an error entry: " + run.lines[failed])
    back = run.index(MENU_UP, failed)
    if back < 0:
        return wrong + ["the menu did not come back after the failed load"]
    if run.index(CLOCK_RUNS, back) < 0:
        wrong.append("level 1 was not ridden from the menu that came back")
    return wrong


def run_table(player, game, work, name, damage, layout):
    _, rects = game_run.read_layout(layout)
    copy, path, data = copy_game(game, work, name)
    if damage != "missing":
        with open(path, "wb") as f:
            f.write(damage_table(data, damage))
    level = level_number(name)
    shared = shared_assets_number(name)
    if shared == 0:
        run = play(player, copy, work, ["1 accel 0 0 -1"], MENU_TAP)
        wrong = check_first_scene_refused(run, name)
    elif shared is not None:
        # Level 1 of the grid is the build's scene 2.
        run = play_level_one(player, copy, work, rects)
        wrong = check_named_then_ridden(
            run, name, "[Warning] Level 'Course01' (%d) is loaded without its file '%s', which is missing; nothing "
            "in the level refers to it." % (shared, name))
    elif name.endswith(".mdb"):
        run = play_level_one(player, copy, work, rects)
        wrong = check_named_then_ridden(
            run, name, "[Warning] The script symbols '%s' are %s: errors in these scripts show no source lines." %
            (name, "missing" if damage == "missing" else "damaged"))
    elif is_resource_image(name):
        run = play_level_one(player, copy, work, rects)
        if damage == "missing":
            wrong = check_image_missing_then_ridden(run, os.path.abspath(path))
        elif damage == "zeroed":
            wrong = check_image_undecodable_then_ridden(run, name, len(data))
        else:
            wrong = check_image_damage_then_ridden(run, name)
    elif name == BUILTIN_RESOURCES:
        run = play_level_one(player, copy, work, rects)
        wrong = check_builtin_resources_then_ridden(run, damage)
    elif name == "mainData":
        run = play(player, copy, work, ["1 accel 0 0 -1"], MENU_TAP)
        wrong = check_main_data_refused(run, damage)
        if run.index("device not closed") >= 0:
            wrong.append("the sound device was left open")
    elif level is not None and level >= 1:
        # Level N of the grid, then level 1 from the menu that comes back.
        play_point = game_run.centre(rects, "menu.main.play")
        lines = ["1 accel 0 0 -1"]
        tap(lines, MENU_TAP, play_point)
        failing = MENU_TAP + 1 + TRANSITION
        tap(lines, failing, game_run.centre(rects, "menu.levels.slot%d" % (level - 1)))
        again = failing + 1 + MENU_BACK
        tap(lines, again, play_point)
        first = again + 1 + TRANSITION
        tap(lines, first, game_run.centre(rects, "menu.levels.slot0"))
        held = first + 1 + LEVEL_START
        lines.append("%d touch 0 began %s" % (held, game_run.point_text(game_run.centre(rects, "hud.accelerateButton"))))
        run = play(player, copy, work, lines, held + RIDE, highest=level - 1)
        wrong = check_level_failed_then_ridden(run, name, MENU_TAP)
    else:
        # The menu or an assembly: nothing to play; the player gives up.
        run = play(player, copy, work, ["1 accel 0 0 -1"], 3 * MENU_TAP)
        wrong = [] if run.status == 1 else ["exit status %d, expected 1" % run.status]
        expected = ([MENU_GIVES_UP, "couldn't be loaded: its file '%s'" % name] if level == 0 else
                    ['Loading script assembly "%s" failed!' % name, "script assemblies failed to load: " + name])
        wrong += ["missing: '%s'" % text for text in expected if run.index(text) < 0]
        if run.index(MENU_UP) >= 0 and level == 0:
            wrong.append("a menu came up")
        # A start that gives up closes what it opened: OpenAL names a sound
        # device left open as the process ends.
        if run.index("device not closed") >= 0:
            wrong.append("the sound device was left open")
    wrong += stray_entries(run, name)
    return wrong


def play_grid_level(player, folder, work, rects, level):
    """Level LEVEL (from 1) tapped on its page of the grid, its accelerator held."""
    lines = ["1 accel 0 0 -1"]
    tap(lines, MENU_TAP, game_run.centre(rects, "menu.main.play"))
    frame = MENU_TAP + 1 + TRANSITION
    # A page of the grid is built as its button is tapped.
    for _ in range((level - 1) // 12):
        tap(lines, frame, game_run.centre(rects, "menu.levels.next"))
        frame += 10
    tap(lines, frame, game_run.centre(rects, "menu.levels.slot%d" % ((level - 1) % 12)))
    held = frame + 1 + LEVEL_START
    lines.append("%d touch 0 began %s" % (held, game_run.point_text(game_run.centre(rects, "hud.accelerateButton"))))
    return play(player, folder, work, lines, held + RIDE, highest=level - 1)


# The files without which the game cannot start: the player ends with status 1.
FATAL = re.compile(r"mainData|sharedassets0\.assets|level0|Managed/[^/]+\.dll")
# The files others refer to, zeroed as well as removed.
REFERRED = re.compile(r"mainData(\.streamingResourceImage)?|sharedassets0\.assets|velto default resources|"
                      r"Managed/[^/]+\.dll(\.mdb)?")
# The script symbols, whose number at their start survives a cut: cut in half
# and emptied as well.
SYMBOLS = re.compile(r"Managed/[^/]+\.dll\.mdb")


def run_sweep(player, game, work, layout):
    _, rects = game_run.read_layout(layout)
    data = os.path.join(game, "Data")
    names = sorted(os.path.relpath(os.path.join(root, file), data) for root, _, files in os.walk(data)
                   for file in files)
    failures = []
    for name in names:
        damages = ["missing"]
        if REFERRED.fullmatch(name):
            damages.append("zeroed")
        if SYMBOLS.fullmatch(name):
            damages += ["body", "zero"]
        for damage in damages:
            copy, path, content = copy_game(game, work, name)
            if damage != "missing":
                with open(path, "wb") as f:
                    f.write(damage_table(content, damage))
            level = level_number(name) or ((shared_assets_number(name) or 0) - 1)
            if level >= 1:
                run = play_grid_level(player, copy, work, rects, level)
            else:
                run = play_level_one(player, copy, work, rects)
            expected = 1 if FATAL.fullmatch(name) else 0
            wrong = [] if run.status == expected else ["exit status %d, expected %d" % (run.status, expected)]
            if not names_file(run, name):
                wrong.append("no line names the file")
            wrong += blames_other_files(run, name)
            wrong += ["an exception: " + line for line in run.entries("Exception")]
            print("%s %s: %s" % (name, damage, "; ".join(wrong) if wrong else "ok"), flush=True)
            if wrong:
                shutil.copy(os.path.join(work, "out.txt"),
                            os.path.join(work, "%s-%s.txt" % (name.replace("/", "_"), damage)))
            failures += ["%s %s: %s" % (name, damage, line) for line in wrong]
    return failures


def run_random(player, game, work, name, first_seed, count, layout):
    _, rects = game_run.read_layout(layout)
    failures = []
    outcomes = {"ridden": 0, "back in the menu": 0}
    for seed in range(first_seed, first_seed + count):
        copy, path, data = copy_game(game, work, name)
        data, what = damage_random(data, seed)
        with open(path, "wb") as f:
            f.write(data)
        last = os.path.join(work, "last.png")
        run = play_level_one(player, copy, work, rects, dump=last)
        wrong = [] if run.status == 0 else ["exit status %d, expected 0" % run.status]
        failed = run.index("couldn't be loaded: its file '%s'" % name)
        if failed >= 0 and run.index(MENU_UP, failed) >= 0 and run.lines[failed].startswith("[Error] "):
            outcomes["back in the menu"] += 1
        elif failed < 0 and (run.index(CLOCK_RUNS) >= 0 or shows(last, HUD_ACCELERATE)):
            outcomes["ridden"] += 1
        else:
            wrong.append("neither ridden nor back in the menu after an error line naming '%s'" % name)
        # What the reading found may come before the line that names the
        # file; an exception never may.
        wrong += ["an exception: " + line for line in run.entries("Exception")]
        print("seed %d (%s): %s" % (seed, what, "; ".join(wrong) if wrong else "ok"))
        if wrong:
            kept = os.path.join(work, "seed%d" % seed)
            shutil.rmtree(kept, ignore_errors=True)
            shutil.copytree(copy, kept)
            shutil.copy(os.path.join(work, "out.txt"), kept + ".txt")
        failures += ["seed %d (%s): %s" % (seed, what, line) for line in wrong]
    print(", ".join("%s %d" % item for item in outcomes.items()))
    return failures


def main(argv):
    if len(argv) == 6 and argv[0] == "table":
        _, player, game, work, name, damage = argv
        if damage not in ("header", "body", "zero", "zeroed", "missing", "wrapped"):
            print("damaged_game.py: no damage '%s'" % damage, file=sys.stderr)
            return 2
        wrong = run_table(player, game, work, name, damage, game + "-layout.txt")
    elif len(argv) == 4 and argv[0] == "sweep":
        _, player, game, work = argv
        wrong = run_sweep(player, game, work, game + "-layout.txt")
    elif len(argv) == 7 and argv[0] == "random":
        _, player, game, work, name, first, count = argv
        wrong = run_random(player, game, work, name, int(first), int(count), game + "-layout.txt")
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for line in wrong:
        print("FAIL: " + line)
    if not wrong:
        print("PASS")
    return 1 if wrong else 0


if __name__ == "__main__":
    os.makedirs(sys.argv[4] if len(sys.argv) > 4 else ".", exist_ok=True)
    sys.exit(main(sys.argv[1:]))
