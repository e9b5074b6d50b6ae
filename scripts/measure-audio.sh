#!/usr/bin/env bash
# Measures the desktop program's sound during paced play, on a virtual display with a
# virtual audio device: a private PulseAudio server with a null sink. Prints the pacer's
# figures and the program's own audio counts (underruns, latency, rate adjustment), the
# latency the sound server reports for the program's stream, and compares the recording of
# what the program played (from the sink's monitor) with the runner's WAV of the same ROM:
# frequency from zero crossings, level, and dropouts (10 ms stretches far quieter than the
# rest).
#   scripts/measure-audio.sh [ROM] [SECONDS] [VARNEL OPTIONS...]
# The default ROM is the steady tone build/roms/tests/hw/sound_tone.bin, the default time
# sixty seconds; AUDIO_RATE=11025 or 22050 in the environment plays at that rate instead of
# 44100 (the recording stays at 44100); KEEP=1 keeps the recordings and the log. Needs pulseaudio, pulseaudio-utils and python3 (not installed by
# scripts/install-deps.sh: the pulseaudio server would replace PipeWire's on a desktop).
set -euo pipefail
ROM=${1:-build/roms/tests/hw/sound_tone.bin}
SECONDS_TO_MEASURE=${2:-60}
shift $(( $# > 2 ? 2 : $# ))
BIN=$(realpath "${VARNEL:-build/varnel}")
CLI=$(realpath "${VARNEL_CLI:-build/varnel-cli}")
ROM=$(realpath "$ROM")
RATE=44100
for tool in pulseaudio pactl parecord python3 xvfb-run; do
  command -v "$tool" >/dev/null || { echo "measure-audio: needs $tool (apt-get install pulseaudio pulseaudio-utils)" >&2; exit 1; }
done

work=$(mktemp -d)
server_pid=
record_pid=
cleanup() {
  [ -n "$record_pid" ] && kill "$record_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  if [ -n "${KEEP:-}" ]; then echo "measure-audio: the files are kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# The private server: its socket, state and settings in the scratch folder, open to local
# clients without a cookie, one null sink as the default device.
mkdir -p "$work/run" "$work/config"
chmod 700 "$work/run"
XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config HOME=$work \
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --log-target=file:"$work/pulse.log" \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$work/pulse.sock" \
  -L "module-null-sink sink_name=varnel_null rate=$RATE" \
  -L "module-always-sink" 2>/dev/null &
server_pid=$!
export PULSE_SERVER=unix:$work/pulse.sock
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null || { echo "measure-audio: the sound server did not start:" >&2; cat "$work/pulse.log" >&2; exit 1; }
pactl set-default-sink varnel_null

# Recording first, so that the sink runs (not suspended) when the program opens it.
parecord -d varnel_null.monitor --latency-msec=10 --rate=$RATE --channels=2 --format=s16le --file-format=wav "$work/played.wav" &
record_pid=$!

# The program, with settings of its own (the rate, not muted), in the hardware profile.
mkdir -p "$work/config/Varnel"
printf '[audio]\nrate=%s\nmute=false\n' "${AUDIO_RATE:-44100}" > "$work/config/Varnel/Varnel.conf"
(cd "$work" && XDG_CONFIG_HOME=$work/config xvfb-run -a -s '-screen 0 1280x1024x24' \
  bash -s "$BIN" "$ROM" "$SECONDS_TO_MEASURE" "$@" <<'INNER'
set -euo pipefail
bin=$1; rom=$2; secs=$3; shift 3
VARNEL_PACER_STATS=1 "$bin" "$rom" --machine hardware "$@" 2>stats.txt &
pid=$!
# The server's view of the stream's latency, halfway.
sleep $(( secs / 2 ))
pactl list sink-inputs | grep -E 'Buffer Latency|Sink Latency' | sed 's/^[[:space:]]*/server: /' > latency.txt || true
sleep $(( secs - secs / 2 ))
kill -TERM $pid
wait $pid || true
INNER
)
kill "$record_pid"; wait "$record_pid" 2>/dev/null || true
record_pid=

grep -E "^varnel:" "$work/stats.txt" || true
cat "$work/latency.txt"
grep -E 'Sound plays|No sound' "$work/Varnel.log" || true

# The runner's WAV of the same ROM at the same rate, for comparison.
frames=$(( SECONDS_TO_MEASURE * 5973 / 100 ))
(cd "$work" && "$CLI" run "$ROM" --machine hardware --frames "$frames" --audio runner.wav --audio-rate $RATE >/dev/null) || true

python3 - "$work/played.wav" "$work/runner.wav" <<'PY'
import sys, wave, array, math
def load(path):
    with wave.open(path) as w:
        rate, n = w.getframerate(), w.getnframes()
        data = array.array('h', w.readframes(n))
    return rate, data[0::2]  # left channel
def measure(name, path):
    try:
        rate, left = load(path)
    except Exception as e:
        print(f"{name}: cannot read ({e})"); return
    # The sound from its first loud sample on, less a second at the start and the end.
    start = next((i for i, v in enumerate(left) if abs(v) > 1000), None)
    if start is None:
        print(f"{name}: silent"); return
    left = left[start + rate : len(left) - rate]
    if len(left) < rate:
        print(f"{name}: too short"); return
    win = rate // 100
    windows = [left[i:i + win] for i in range(0, len(left) - win, win)]
    rms = [math.sqrt(sum(v * v for v in w) / win) for w in windows]
    median = sorted(rms)[len(rms) // 2]
    heard = [w for w, r in zip(windows, rms) if r >= median / 2]
    dropouts = len(windows) - len(heard)
    quiet = [f"{(start + rate + i * win) / rate:.2f}" for i, r in enumerate(rms) if r < median / 2]
    if quiet:
        print(f"{name}: dropouts at (s into the recording): {' '.join(quiet[:40])}")
    # The frequency over the stretches that sound, from the zero crossings inside them.
    crossings = sum(sum(1 for a, b in zip(w, w[1:]) if (a < 0) != (b < 0)) for w in heard)
    freq = crossings / 2 / (len(heard) * (win - 1) / rate) if heard else 0
    print(f"{name}: {len(left) / rate:.1f} s, frequency {freq:.2f} Hz, RMS {median:.0f}, "
          f"{dropouts} dropouts (10 ms stretches under half the RMS)")
measure("played", sys.argv[1])
measure("runner", sys.argv[2])
PY
