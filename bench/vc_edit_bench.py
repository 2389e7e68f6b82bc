#!/usr/bin/env python3
"""Times edits through vc-edit on a two-hour programme.

Generates a 7200 s source with 20,000 words and a stored timeline of 2,000
clips (through edits, removed pauses, struck passages, crossfades), then runs
vc-edit on it once with no steps and once with the random edits, and prints
the time per edit: the difference of the two runs over the number of edits, so
that reading the input and writing the final documents are not counted.

Run by hand after a release build:
    bench/vc_edit_bench.py [--tool build/bench/tools/vc-edit/vc-edit]
                           [--edits 1000] [--runs 3] [--seed 1] [--write-script FILE]
"""

import argparse
import json
import random
import subprocess
import sys
import time
from fractions import Fraction
from pathlib import Path

DURATION = Fraction(7200)
WORD_COUNT = 20_000
CLIP_COUNT = 2_000
WORD_PITCH = DURATION / WORD_COUNT  # 9/25 s from one word's start to the next
WORD_LENGTH = Fraction(3, 10)
WORDS_PER_CLIP = WORD_COUNT // CLIP_COUNT
CROSSFADE = {"kind": "crossfade", "duration": {"num": 1, "den": 100}}
TEXTS = ["so", "um", "the", "point", "is", "that", "we", "you", "know", "like", "edit", "it"]


def rational(t):
    t = Fraction(t)
    return {"num": t.numerator, "den": t.denominator}


def word_start(i):
    return i * WORD_PITCH


def word_end(i):
    return word_start(i) + WORD_LENGTH


def make_words():
    return [{"id": i + 1, "text": TEXTS[i % len(TEXTS)], "start": rational(word_start(i)),
             "end": rational(word_end(i))} for i in range(WORD_COUNT)]


def clip_kind(k):
    """How clip k meets the clip before it: a through edit, or after a removed pause."""
    return "through" if k % 2 == 1 else "gap"


def make_shadow():
    """Clip k plays words 10k to 10k+9. Before a "gap" clip the pause after the
    previous clip's last word is removed; every fifth clip is struck."""
    clips = []
    for k in range(CLIP_COUNT):
        first = k * WORDS_PER_CLIP
        source_in = word_start(first)
        next_kind = clip_kind(k + 1) if k + 1 < CLIP_COUNT else "end"
        if next_kind == "through":
            source_out = word_start(first + WORDS_PER_CLIP)
        elif next_kind == "gap":
            source_out = word_end(first + WORDS_PER_CLIP - 1)
        else:
            source_out = DURATION
        clip = {"id": k + 1, "source": 0, "source_in": rational(source_in),
                "source_out": rational(source_out), "enabled": True, "struck": k % 5 == 4,
                "through_edit": k > 0 and clip_kind(k) == "through"}
        if next_kind == "gap":
            clip["tail_transition"] = {"audio": CROSSFADE}
        clips.append(clip)
    return {"timeline": {"clips": clips}, "next_clip_id": CLIP_COUNT + 1}


def word_range(rng, most):
    first = rng.randrange(WORD_COUNT)
    return first, min(WORD_COUNT - 1, first + rng.randrange(most))


def random_step(rng, chapter_ids):
    """One edit as a user makes them: mostly word cuts, some blades, heals,
    trims, transitions, corrections, chapters, undos and redos."""
    roll = rng.random()
    if roll < 0.30:
        first, last = word_range(rng, 5)
        command = {"kind": "ToggleStrike",
                   "range": {"start": rational(word_start(first)), "end": rational(word_end(last))}}
        return {"apply": command, "origin": "text"}
    if roll < 0.45:
        first, last = word_range(rng, 3)
        return {"apply": {"kind": "DeleteWords", "words": list(range(first + 1, last + 2))},
                "origin": "text"}
    if roll < 0.55:
        at = Fraction(rng.randrange(1, int(DURATION) * 1000), 1000)
        return {"apply": {"kind": "BladeAt", "at": rational(at)}, "origin": "timeline"}
    if roll < 0.60:
        k = rng.randrange(1, CLIP_COUNT)
        return {"apply": {"kind": "HealAt", "at": rational(word_start(k * WORDS_PER_CLIP))},
                "origin": "timeline"}
    if roll < 0.70:
        k = rng.randrange(CLIP_COUNT)
        to = word_end(k * WORDS_PER_CLIP + WORDS_PER_CLIP - 1) - Fraction(rng.randrange(1, 5), 100)
        return {"nudge": {"kind": rng.choice(["TrimClipOut", "RollEdit"]), "clip": k + 1,
                          "to": rational(to), "cut": "disable"}, "origin": "timeline"}
    if roll < 0.75:
        k = rng.randrange(1, CLIP_COUNT)
        seam = {"start": rational(word_end(k * WORDS_PER_CLIP - 1)),
                "end": rational(word_start(k * WORDS_PER_CLIP))}
        spec = {"kind": "crossfade", "duration": rational(Fraction(rng.randrange(1, 20), 100))}
        return {"apply": {"kind": "SetTransition", "seam": seam, "facet": "audio", "spec": spec},
                "origin": "timeline"}
    if roll < 0.82:
        word = rng.randrange(1, WORD_COUNT + 1)
        return {"apply": {"kind": "CorrectWord", "word": word, "text": "fixed"}, "origin": "text"}
    if roll < 0.86:
        chapter = len(chapter_ids) + 1
        chapter_ids.append(chapter)
        return {"apply": {"kind": "AddChapter", "id": chapter, "word": rng.randrange(1, WORD_COUNT + 1),
                          "title": f"Chapter {chapter}"}, "origin": "api"}
    if roll < 0.95:
        return {"undo": True}
    return {"redo": True}


def make_script(edits, seed):
    rng = random.Random(seed)
    chapter_ids = []
    return {"source_duration": rational(DURATION), "words": make_words(),
            "edit_state": {"corrections": {}, "timeline": make_shadow()},
            "steps": [random_step(rng, chapter_ids) for _ in range(edits)]}


def run_tool(tool, text):
    """The tool's output and its wall time in seconds; fails loudly on a bad run."""
    start = time.perf_counter()
    result = subprocess.run([tool], input=text, capture_output=True, check=False)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"vc-edit exited with {result.returncode}: {result.stderr.decode().strip()}")
    return result.stdout.decode().splitlines(), elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", default="build/bench/tools/vc-edit/vc-edit")
    parser.add_argument("--edits", type=int, default=1000)
    parser.add_argument("--runs", type=int, default=3, help="the fastest run counts")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--write-script", type=Path, help="also save the generated script")
    args = parser.parse_args()
    if args.edits < 1 or args.runs < 1:
        sys.exit("--edits and --runs must be at least 1")
    if not Path(args.tool).is_file():
        sys.exit(f"no vc-edit at {args.tool}: build the release preset first, or pass --tool")

    script = make_script(args.edits, args.seed)
    text = json.dumps(script, separators=(",", ":")).encode()
    if args.write_script:
        args.write_script.write_bytes(text)
    baseline = dict(script, steps=[])
    baseline_text = json.dumps(baseline, separators=(",", ":")).encode()

    base_times, full_times, lines = [], [], []
    for _ in range(args.runs):
        base_times.append(run_tool(args.tool, baseline_text)[1])
        lines, elapsed = run_tool(args.tool, text)
        full_times.append(elapsed)
    refused = sum(1 for line in lines[:args.edits] if not json.loads(line)["ok"])

    base, full = min(base_times), min(full_times)
    per_edit = (full - base) / args.edits
    print(f"programme: {DURATION} s, {WORD_COUNT} words, {CLIP_COUNT} clips; "
          f"input {len(text) / 1e6:.1f} MB")
    print(f"edits: {args.edits} ({args.edits - refused} applied, {refused} refused), "
          f"seed {args.seed}, best of {args.runs} runs")
    print(f"run without edits: {base * 1000:.1f} ms; with edits: {full * 1000:.1f} ms")
    print(f"time per edit: {per_edit * 1000:.3f} ms")


if __name__ == "__main__":
    main()
