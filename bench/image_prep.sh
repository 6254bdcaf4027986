#!/usr/bin/env bash
# Image preparation against Pillow, ImageMagick and libvips doing the same work on the same inputs.
#
# Builds the preparation tool (Release) into build-bench (or $BUILD_DIR), makes its inputs, times
# every tool and prints each one's median time and its ratio to ours, plus the PSNR of our raised
# output against Pillow's Lanczos result. Our tool and the command-line tools are timed as whole
# processes; Pillow is timed inside Python around open, decode, resize and encode. For reference the
# table also shows our own in-process median (the tool's --repeat), the figure that compares like
# for like with Pillow in a warm interpreter.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
runs=${RUNS:-7}
work=$(mktemp -d "${TMPDIR:-/tmp}/image-prep-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_BENCH=ON -DTAVRIN_TESTS=OFF >/dev/null
ninja -C "$build" image_prep_tool >/dev/null

# Debian's Python carries python3-pil; a python3 earlier on PATH may not.
python=/usr/bin/python3
"$python" - "$build/bench/image_prep_tool" "$work" "$runs" <<'PY'
import io, os, statistics, subprocess, sys, time
from PIL import Image, ImageChops, ImageDraw, ImageFilter

tool, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])

def photo(w, h):
    """A photo-like picture: smooth gradients, hard-edged shapes, fine texture."""
    base = Image.merge("RGB", (Image.linear_gradient("L").resize((w, h)),
                               Image.linear_gradient("L").rotate(90).resize((w, h)),
                               Image.radial_gradient("L").resize((w, h))))
    draw = ImageDraw.Draw(base)
    for i in range(40):
        x, y, s = (i * 7919) % w, (i * 104729) % h, w // 10 + (i * 31) % (w // 5)
        draw.ellipse([x, y, x + s, y + s], fill=((i * 53) % 256, (i * 97) % 256, (i * 193) % 256))
    base = base.filter(ImageFilter.GaussianBlur(1.2))
    texture = Image.effect_noise((w, h), 24).convert("RGB")
    return Image.blend(base, texture, 0.06)

def make(name, w, h):
    path = os.path.join(work, name)
    photo(w, h).save(path, quality=92)
    return path

inputs = {"p800": make("p800.jpg", 800, 1200), "s400": make("s400.jpg", 400, 1200),
          "p3000": make("p3000.jpg", 3000, 4500), "s600": make("s600.jpg", 600, 1800)}
out = lambda name: os.path.join(work, name)

def median_ms(fn):
    fn()  # warm caches and page in the binaries
    samples = []
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        samples.append((time.perf_counter() - start) * 1000)
    return statistics.median(samples)

class process:
    """A command timed as a whole process."""
    def __init__(self, *argv):
        self.argv = argv
    def __call__(self):
        subprocess.run(self.argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

# Pillow, in-process: the same steps our tool takes.
def pil_resize(src, dst, size, resample):
    def run():
        im = Image.open(src).convert("RGB").resize(size, resample)
        im.save(dst, quality=95)
    return run

def pil_scale(src, dst, scale):
    def run():
        im = Image.open(src).convert("RGB")
        w, h = im.size
        small = im.resize((round(w * scale), round(h * scale)), Image.BILINEAR)
        canvas = Image.new("RGB", (w, h), "white")
        canvas.paste(small, ((w - small.width) // 2, (h - small.height) // 2))
        canvas.save(dst, quality=95)
    return run

def pil_two_strip(src, dst):
    def run():
        im = Image.open(src).convert("RGB")
        w, h = im.size
        sheet = Image.new("RGB", (2 * w, h), "white")
        sheet.paste(im, (0, 0))
        sheet.paste(im, (w, 0))
        sheet.save(dst, quality=95)
    return run

cases = [
    ("800x1200 raised to 4x6 (1200x1800)", {
        "ours": process(tool, "raise", inputs["p800"], out("ours_4x6.jpg")),
        "Pillow": pil_resize(inputs["p800"], out("pil_4x6.jpg"), (1200, 1800), Image.LANCZOS),
        "ImageMagick": process("convert", inputs["p800"], "-filter", "Lanczos", "-resize", "1200x1800!",
                               "-quality", "95", out("im_4x6.jpg")),
        "libvips": process("vips", "resize", inputs["p800"], out("vips_4x6.jpg") + "[Q=95]", "1.5",
                           "--kernel", "lanczos3"),
    }),
    ("400x1200 strip raised to 2x6 (600x1800)", {
        "ours": process(tool, "raise", inputs["s400"], out("ours_2x6.jpg"), "--cut", "2-strip"),
        "Pillow": pil_resize(inputs["s400"], out("pil_2x6.jpg"), (600, 1800), Image.LANCZOS),
        "ImageMagick": process("convert", inputs["s400"], "-filter", "Lanczos", "-resize", "600x1800!",
                               "-quality", "95", out("im_2x6.jpg")),
        "libvips": process("vips", "resize", inputs["s400"], out("vips_2x6.jpg") + "[Q=95]", "1.5",
                           "--kernel", "lanczos3"),
    }),
    ("3000x4500 photo, scale 0.9 on white", {
        "ours": process(tool, "prepare", inputs["p3000"], out("ours_scale.jpg"), "--scale", "0.9"),
        "Pillow": pil_scale(inputs["p3000"], out("pil_scale.jpg"), 0.9),
        "ImageMagick": process("convert", inputs["p3000"], "-filter", "Triangle", "-resize", "2700x4050!",
                               "-background", "white", "-gravity", "center", "-extent", "3000x4500",
                               "-quality", "95", out("im_scale.jpg")),
        # vips has no one-process resize-and-embed; it does the resize and save only (less work).
        "libvips": process("vips", "resize", inputs["p3000"], out("vips_scale.jpg") + "[Q=95]", "0.9",
                           "--kernel", "linear"),
    }),
    ("600x1800 strip, two-strip sheet (1200x1800)", {
        "ours": process(tool, "prepare", inputs["s600"], out("ours_sheet.jpg"), "--cut", "2-strip"),
        "Pillow": pil_two_strip(inputs["s600"], out("pil_sheet.jpg")),
        "ImageMagick": process("convert", inputs["s600"], "-duplicate", "1", "+append", "-quality", "95",
                               out("im_sheet.jpg")),
        "libvips": process("vips", "join", inputs["s600"], inputs["s600"], out("vips_sheet.jpg") + "[Q=95]",
                           "horizontal"),
    }),
]

def in_process_ms(argv):
    """Our tool's own median over repeated runs inside one process."""
    done = subprocess.run(list(argv) + ["--repeat", str(runs)], check=True, capture_output=True, text=True)
    return float(done.stdout.strip())

tools = ["ours", "Pillow", "ImageMagick", "libvips"]
print(f"median of {runs} runs, milliseconds; ratio = that tool's time / ours (whole process)")
print(f"{'input':44} {'ours':>8} {'(in-proc)':>9} " + " ".join(f"{t:>19}" for t in tools[1:]))
slower_everywhere = True
for title, commands in cases:
    times = {t: median_ms(commands[t]) for t in tools}
    warm = in_process_ms(commands["ours"].argv)
    cells = [f"{times['ours']:8.1f}", f"{warm:9.1f}"]
    for t in tools[1:]:
        ratio = times[t] / times["ours"]
        slower_everywhere &= ratio > 1.0
        cells.append(f"{times[t]:9.1f} ({ratio:5.1f}x)")
    print(f"{title:44} " + " ".join(cells) + f"   Pillow / ours in-process: {times['Pillow'] / warm:.1f}x")

def psnr(a, b):
    diff = ImageChops.difference(a.convert("RGB"), b.convert("RGB"))
    squared = sum(count * (i % 256) ** 2 for i, count in enumerate(diff.histogram()))
    mse = squared / (a.width * a.height * 3)
    return float("inf") if mse == 0 else 10 * __import__("math").log10(255 ** 2 / mse)

print()
for name, src, size in [("4x6", inputs["p800"], (1200, 1800)), ("2x6", inputs["s400"], (600, 1800))]:
    reference = Image.open(src).convert("RGB").resize(size, Image.LANCZOS)
    ours = Image.open(out(f"ours_{name}.jpg"))
    assert ours.size == size, ours.size
    print(f"PSNR of our raised {name} output against Pillow's Lanczos result: {psnr(ours, reference):.1f} dB")
print()
print("ours is faster than every other tool on every input" if slower_everywhere
      else "ours is NOT the fastest on every input")
PY
