#!/usr/bin/env bash
# Runs velto-player with --audio-out on builder-made levels holding a listener
# at the origin and a source looping a 440-Hz clip at (X, 0, 0), X = 2 and 1:
# the mix file holds the engine clock's time to the sample, the source is
# heard on the right, and halving the distance doubles the level (logarithmic
# rolloff from 1). A third run turns the screen portrait -> landscape ->
# landscape -> portrait: each turn between the two runs two engine frames
# more to lay the view out again, and the stepped clock moves at each of them.
#   run_player_audio_out.sh PLAYER DATA_TOOL WORK
set -u
player=$1 datatool=$2 work=$3
rm -rf "$work" && mkdir -p "$work/home"
python3 - "$work/sine.wav" <<'PY' || { echo "cannot write the clip"; exit 1; }
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as out:
    out.setnchannels(1)
    out.setsampwidth(2)
    out.setframerate(44100)
    out.writeframes(b"".join(struct.pack("<h", int(round(16383 * math.sin(2 * math.pi * 440 * i / 44100))))
                             for i in range(44100)))
PY
for x in 2 1; do
  "$datatool" player-folder "$work/game$x" --sound-source "$work/sine.wav" "$x" >/dev/null ||
    { echo "the data builder failed"; exit 1; }
  "$player" --headless --data "$work/game$x" --home "$work/home" --clock step:0.02 --frames 100 \
    --audio-out "$work/mix$x.wav" >"$work/out$x.txt" 2>&1
  status=$?
  grep -v '^GL_' "$work/out$x.txt"
  [ "$status" = 0 ] || { echo "velto-player exited with $status"; exit 1; }
  [ -s "$work/mix$x.wav" ] || { echo "no mix file for x = $x"; exit 1; }
  [ ! -e "$work/mix$x.wav.part" ] || { echo "the temporary mix file was left"; exit 1; }
done
printf '10 orientation 3\n30 orientation 4\n50 orientation 1\n' >"$work/turns.txt"
"$player" --headless --data "$work/game1" --home "$work/home" --clock step:0.02 --frames 100 \
  --input "$work/turns.txt" --audio-out "$work/turned.wav" >"$work/turned.txt" 2>&1
status=$?
[ "$status" = 0 ] || { grep -v '^GL_' "$work/turned.txt"; echo "velto-player exited with $status (turns)"; exit 1; }
python3 - "$work/mix2.wav" "$work/mix1.wav" "$work/turned.wav" <<'PY'
import math, struct, sys, wave
def read(path):
    with wave.open(path, "rb") as mix:
        assert mix.getnchannels() == 2 and mix.getsampwidth() == 2, "not 16-bit stereo"
        rate, frames = mix.getframerate(), mix.getnframes()
        data = struct.unpack("<%dh" % (2 * frames), mix.readframes(frames))
    return rate, frames, data[0::2], data[1::2]
def rms(samples):
    return math.sqrt(sum(s * s for s in samples) / max(1, len(samples)))
failures = []
rate, frames, left, right = read(sys.argv[1])
# 100 frames of 0.02 s at 44100 Hz.
if rate != 44100 or frames != 100 * 882:
    failures.append("rate %d, %d frames; expected 44100 and 88200" % (rate, frames))
start = rate // 10
for begin in range(start, frames - 2205, 2205):
    l, r = rms(left[begin:begin + 2205]), rms(right[begin:begin + 2205])
    if not r > l:
        failures.append("at frame %d the right channel (%.1f) is not louder than the left (%.1f)" % (begin, r, l))
        break
_, _, left1, right1 = read(sys.argv[2])
far, near = rms(right[start:]), rms(right1[start:])
if far <= 0 or abs(near / far - 2.0) > 0.04:
    failures.append("RMS at distance 1 is %.4f times that at 2; expected 2 (+-2%%)" % (near / far if far else 0))
# Two turns between portrait and landscape: four engine frames more.
_, turned, _, _ = read(sys.argv[3])
if turned != 104 * 882:
    failures.append("with two turns %d frames; expected 91728 (104 engine frames)" % turned)
print("frames %d, right/left %.2f, near/far %.4f" % (frames, rms(right[start:]) / max(1e-9, rms(left[start:])),
                                                     near / far if far else 0))
for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
PY
