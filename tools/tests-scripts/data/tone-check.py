# usage: tone-check.py FILE EXPECTED_HZ EXPECTED_AMPLITUDE LEVEL_TOLERANCE_DB
# Checks a steady tone from 0.5 s to 0.1 s before the end of a file: its frequency (from
# the zero crossings) within 0.5 %, each channel's amplitude (from the RMS) within the
# tolerance in dB. Prints what it measured; exits 1 when a check fails.
import math, struct, subprocess, sys
path, hz, amp, tol = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
rate = 48000
raw = subprocess.run(["sox", path, "-t", "f32", "-r", str(rate), "-"], capture_output=True, check=True).stdout
n = len(raw) // 4
samples = struct.unpack("<%df" % n, raw)
channels = int(subprocess.run(["soxi", "-c", path], capture_output=True, text=True, check=True).stdout)
ok = True
for c in range(channels):
    s = samples[c::channels]
    s = s[rate // 2:len(s) - rate // 10]  # past the start, short of the end
    crossings = []
    for i in range(1, len(s)):
        if s[i - 1] < 0 <= s[i]:
            crossings.append(i - 1 + s[i - 1] / (s[i - 1] - s[i]))
    f = (len(crossings) - 1) * rate / (crossings[-1] - crossings[0]) if len(crossings) > 1 else 0
    rms = math.sqrt(sum(x * x for x in s) / len(s))
    a = rms * math.sqrt(2)
    db = 20 * math.log10(a / amp) if a > 0 else -999
    print(f"channel {c}: frequency {f:.2f} Hz, amplitude {a:.4f} ({db:+.2f} dB)")
    if abs(f - hz) > hz * 0.005:
        print(f"channel {c}: frequency {f:.2f} is not within 0.5 % of {hz}")
        ok = False
    if abs(db) > tol:
        print(f"channel {c}: level {db:+.2f} dB is not within {tol} dB")
        ok = False
sys.exit(0 if ok else 1)
