#!/usr/bin/python3
"""The Standalone on a JACK server: it registers as the client "Varn EQ" with two inputs and two
outputs, and a 1 kHz tone played into it comes out whole, at its level, in every channel, late by
the latency the editor shows for a new instance (10 ms: the linear-phase kernel's half length).

A private jackd (dummy backend, no sound card, its own server name so nothing else is disturbed)
keeps real time; the Standalone starts in a fresh home folder with its input unmuted, under
xvfb-run. jack_metro plays the tone, jack_rec records the tone and both outputs in one file, so
the three are sample-aligned. Exit status 1 when a check fails.

Needs numpy and scipy: run with /usr/bin/python3 on Debian.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import numpy as np
from scipy.io import wavfile

RATE = 48000
PERIOD = 1024          # frames per JACK cycle: large, so a busy machine does not miss cycles
RECORD_SECONDS = 3
TONE_HZ = 1000.0
TONE_AMPLITUDE = 0.25
LATENCY_SAMPLES = 480  # 10 ms at 48 kHz
SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
"""


def start(cmd, env, log):
    return subprocess.Popen(cmd, env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)


def stop(proc):
    if proc is not None and proc.poll() is None:
        os.killpg(proc.pid, signal.SIGTERM)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


def ports(env):
    out = subprocess.run(["jack_lsp"], env=env, capture_output=True, text=True, timeout=30)
    return out.stdout.splitlines() if out.returncode == 0 else []


def wait_for(what, test, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if test():
            return True
        time.sleep(0.25)
    print("timed out waiting for " + what)
    return False


def tone_level_db(x):
    t = np.arange(len(x)) / RATE
    return 20 * np.log10(2 * abs(np.dot(x, np.exp(-2j * np.pi * TONE_HZ * t))) / len(x) + 1e-12)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--standalone", required=True)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="varneq-jack-")
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, ".config"))
    with open(os.path.join(home, ".config", "Varn EQ.settings"), "w") as f:
        f.write(SETTINGS)
    env = dict(os.environ, HOME=home, JACK_DEFAULT_SERVER="varneq-test-%d" % os.getpid(), JACK_NO_AUDIO_RESERVATION="1")
    log = open(os.path.join(work, "log.txt"), "w")
    procs = []
    failures = []

    def check(name, ok, detail):
        print("%s %s: %s" % ("ok  " if ok else "FAIL", name, detail))
        if not ok:
            failures.append(name)

    try:
        procs.append(start(["jackd", "--no-realtime", "-d", "dummy", "-r", str(RATE), "-p", str(PERIOD)], env, log))
        if not wait_for("jackd", lambda: "system:playback_1" in ports(env), 60):
            return 1
        procs.append(start(["xvfb-run", "-a", args.standalone], env, log))
        names = ["Varn EQ:in_1", "Varn EQ:in_2", "Varn EQ:out_1", "Varn EQ:out_2"]
        check("client and ports", wait_for("the Standalone's ports", lambda: all(n in ports(env) for n in names), 120),
              ", ".join(names))
        if failures:
            return 1

        procs.append(start(["jack_metro", "-n", "tone", "-f", str(int(TONE_HZ)), "-A", str(TONE_AMPLITUDE),
                            "-D", "990", "-b", "60", "-a", "1", "-d", "1"], env, log))
        if not wait_for("the tone", lambda: "tone:60_bpm" in ports(env), 30):
            return 1
        for i in (1, 2):
            subprocess.run(["jack_disconnect", "system:capture_%d" % i, "Varn EQ:in_%d" % i], env=env, capture_output=True)
            subprocess.run(["jack_connect", "tone:60_bpm", "Varn EQ:in_%d" % i], env=env, check=True, timeout=30)
        time.sleep(1.0)  # past the kernel's fade-in and the tone's first beat

        wav = os.path.join(work, "rec.wav")
        subprocess.run(["jack_rec", "-f", wav, "-d", str(RECORD_SECONDS), "-b", "16",
                        "tone:60_bpm", "Varn EQ:out_1", "Varn EQ:out_2"],
                       env=env, check=True, timeout=60, capture_output=True)
        rate, data = wavfile.read(wav)
        data = data.astype(np.float64) / 32768.0
        src = data[:, 0]
        check("recording", rate == RATE and len(src) >= RATE * RECORD_SECONDS * 0.9,
              "%d frames at %d Hz" % (len(src), rate))

        for ch in (1, 2):
            out = data[:, ch]
            # The output is the tone, delayed: find the delay by correlation, then compare.
            n = len(src) - 4096
            lags = range(0, 4096)
            best = max(lags, key=lambda d: np.dot(src[:n - 4096], out[d:d + n - 4096]))
            aligned_src, aligned_out = src[:n - 4096], out[best:best + n - 4096]
            level = tone_level_db(aligned_out) - tone_level_db(aligned_src)
            check("out_%d level" % ch, abs(level) < 0.5, "%.2f dB re the tone" % level)
            check("out_%d delay" % ch, best == LATENCY_SAMPLES, "%d samples (latency %d)" % (best, LATENCY_SAMPLES))
            # Cycle by cycle, the output is the tone: a cycle the machine was too busy to run in time
            # (an xrun, outside the plug-in) may differ, so a few are allowed.
            blocks = len(aligned_src) // PERIOD
            clean = 0
            for b in range(blocks):
                s_, o_ = aligned_src[b * PERIOD:(b + 1) * PERIOD], aligned_out[b * PERIOD:(b + 1) * PERIOD]
                power = np.mean(s_ ** 2)
                clean += power > 0 and np.mean((o_ - s_) ** 2) < power * 1e-6
            check("out_%d whole" % ch, clean >= 0.9 * blocks, "%d of %d cycles equal the tone within -60 dB" % (clean, blocks))
    finally:
        for proc in reversed(procs):
            stop(proc)
        log.close()
        if failures:
            with open(os.path.join(work, "log.txt")) as f:
                print(f.read()[-4000:])
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
