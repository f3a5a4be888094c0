#!/usr/bin/env python3
"""The offsets between each flash and its beep in a recorded movie.

    av-sync-offsets.py MOVIE X Y W H [ORIGIN_S FLASH_HOST_NS PERIOD_S]

X Y W H: where the flashing window lies in the movie's picture (pixels). A flash is the
first frame whose mean luma there rises above the middle between dark and white; a beep
onset is the first audio sample (mono, 48 kHz, the track placed at its own timestamps) above
a quarter of the loudest beep after at least 200 ms below it. Each flash is paired with the
beep onset nearest to it (within 400 ms); the offset is beep minus flash (positive: the
sound comes late). Prints flashes=, beeps=, pairs=, offset_ms_mean=, offset_ms_max= (the
largest absolute offset), offset_ms_min=, drift_ms_per_min= (the least-squares slope of the
offsets over the movie's time) and one "pair t=S offset_ms=X" line per pair.

With ORIGIN_S (the host time of the movie's time zero, seconds), FLASH_HOST_NS (the host
time of the first flash and beep) and PERIOD_S (their period), each side is measured against
the host clock as well: audio_ms_mean=, audio_ms_max=, audio_drift_ms_per_min= for the
beeps and video_ms_mean=, video_ms_max= for the flashes (the movie's time plus the origin,
minus the nearest flash time; positive: late).
"""
import array, subprocess, sys

movie, x, y, w, h = sys.argv[1], *map(int, sys.argv[2:6])
host = None
if len(sys.argv) >= 9:
    host = (float(sys.argv[6]), int(sys.argv[7]) / 1e9, float(sys.argv[8]))

# Mean luma of the window's rectangle, frame by frame, with each frame's time.
probe = subprocess.run(
    ["ffprobe", "-v", "error", "-f", "lavfi", "-i",
     f"movie={movie},crop={w}:{h}:{x}:{y},signalstats",
     "-show_entries", "frame=pts_time:frame_tags=lavfi.signalstats.YAVG", "-of", "csv=p=0"],
    check=True, capture_output=True, text=True).stdout
frames = []
for line in probe.splitlines():
    parts = line.split(",")
    if len(parts) >= 2 and parts[0] and parts[1]:
        frames.append((float(parts[0]), float(parts[1])))
frames.sort()
if not frames:
    sys.exit("av-sync: no video frames")
lo, hi = min(v for _, v in frames), max(v for _, v in frames)
mid = (lo + hi) / 2
flashes = [t for i, (t, v) in enumerate(frames) if v > mid and (i == 0 or frames[i - 1][1] <= mid)]
if hi - lo < 64:
    flashes = []

# The sound, placed at its timestamps from time zero.
rate = 48000
raw = subprocess.run(["ffmpeg", "-v", "error", "-i", movie, "-vn", "-ac", "1", "-ar", str(rate),
                      "-af", "aresample=async=1:first_pts=0", "-f", "s16le", "-"],
                     check=True, capture_output=True).stdout
samples = array.array("h")
samples.frombytes(raw[:len(raw) // 2 * 2])
block = 48  # 1 ms
peaks = [max(max(samples[i:i + block]), -min(samples[i:i + block])) for i in range(0, len(samples) - block + 1, block)]
loudest = max(peaks) if peaks else 0
beeps = []
if loudest > 1000:
    threshold = loudest / 4
    quiet = 0
    for b, p in enumerate(peaks):
        if p > threshold:
            if quiet >= 200:
                start = b * block
                i = next(j for j in range(start, start + block) if abs(samples[j]) > threshold)
                beeps.append(i / rate)
            quiet = 0
        else:
            quiet += 1

pairs = []
for f in flashes:
    near = min(beeps, key=lambda b: abs(b - f), default=None)
    if near is not None and abs(near - f) < 0.4:
        pairs.append((f, (near - f) * 1000))
print(f"flashes={len(flashes)}")
print(f"beeps={len(beeps)}")
print(f"pairs={len(pairs)}")
if not pairs:
    sys.exit(1)
offsets = [o for _, o in pairs]
mean = sum(offsets) / len(offsets)
drift = 0.0
if len(pairs) >= 2:
    tm = sum(t for t, _ in pairs) / len(pairs)
    var = sum((t - tm) ** 2 for t, _ in pairs)
    if var > 0:
        drift = sum((t - tm) * (o - mean) for t, o in pairs) / var * 60
for t, o in pairs:
    print(f"pair t={t:.3f} offset_ms={o:.2f}")
print(f"offset_ms_min={min(offsets):.2f}")
print(f"offset_ms_mean={mean:.2f}")
print(f"offset_ms_max={max(abs(o) for o in offsets):.2f}")
print(f"drift_ms_per_min={drift:.3f}")


def slope(points):
    """Least-squares slope of (t, value) points, per minute."""
    if len(points) < 2:
        return 0.0
    tm = sum(t for t, _ in points) / len(points)
    vm = sum(v for _, v in points) / len(points)
    var = sum((t - tm) ** 2 for t, _ in points)
    return sum((t - tm) * (v - vm) for t, v in points) / var * 60 if var > 0 else 0.0


if host:
    origin, first, period = host
    def lateness(times):
        out = []
        for t in times:
            at = origin + t
            k = round((at - first) / period)
            if k >= 0:
                out.append((t, (at - (first + k * period)) * 1000))
        return out
    for name, times in (("audio", [b for _, b in ((f, min(beeps, key=lambda b: abs(b - f))) for f, _ in pairs)]),
                        ("video", [f for f, _ in pairs])):
        late = lateness(times)
        for t, v in late:
            print(f"{name} t={t:.3f} ms={v:.2f}")
        if late:
            values = [v for _, v in late]
            print(f"{name}_ms_mean={sum(values) / len(values):.2f}")
            print(f"{name}_ms_max={max(abs(v) for v in values):.2f}")
            print(f"{name}_drift_ms_per_min={slope(late):.3f}")
