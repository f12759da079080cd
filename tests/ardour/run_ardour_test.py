#!/usr/bin/python3
"""Varn EQ in Ardour 7, run headless through ardour7-lua on the Dummy backend.

For one format (VST3 or LV2) it checks, in a fresh Ardour configuration:
  * the latency Ardour reads from the plug-in is the one the plug-in has (measured with
    varneq-render), with and without a band in use;
  * a bounce of a noise track through the plug-in equals varneq-render on the same input with the
    same settings (offset 0: Ardour compensates exactly the reported latency; residual at most
    --limit-db below the signal);
  * after saving, closing and reopening the session the bounce is the same, and (VST3) the
    parameter values Ardour shows are the ones set. Ardour 7.3 keeps an LV2 plug-in's patch
    properties only as it sets them itself: it neither asks the plug-in for them (patch:Get, which
    the plug-in answers) nor takes the values the plug-in sends, and shows 0 after a reload. The
    LV2 values are checked in the lilv host's tests instead, and here only printed;
  * a factory preset is listed by Ardour, loads by its name, and sounds as varneq-render's.
Every check runs and prints its numbers; the exit status is 1 if any failed.

Needs numpy and scipy: run with /usr/bin/python3 on Debian.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

import numpy as np
from scipy.io import wavfile
from scipy.signal import correlate

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 48000
NOISE_SECONDS = 2.0
TAIL_SECONDS = 0.5
ARDOUR_TIMEOUT = 240  # seconds per Ardour run; a run takes a few seconds on an idle machine
MAX_OFFSET = 4096     # samples searched either way when lining a bounce up with the reference

# The band the session sets, by parameter id and plain value as varneq-render --set takes it.
SETTINGS = [
    ("b0_used", "1"),
    ("b0_freq", "2500"),
    ("b0_gain", "12"),
    ("b0_q", "2"),
    ("b0_shape", "High Shelf"),
]


class Param:
    """One line of varneq-render --list-params."""

    def __init__(self, line):
        fields = line.rstrip("\n").split("\t")
        self.id, self.name, spec, self.default = fields[0], fields[1], fields[2], fields[3]
        self.kind = spec.split(" ", 1)[0]
        self.choices = []
        self.skew = 1.0
        if self.kind == "float":
            m = re.match(r"float (\S+) \.\. (\S+) \(step \S+, skew (\S+)\)", spec)
            self.lo, self.hi, self.skew = float(m.group(1)), float(m.group(2)), float(m.group(3))
        elif self.kind == "choice":
            self.choices = [c.strip() for c in spec.split(":", 1)[1].split("|")]
            self.lo, self.hi = 0.0, float(len(self.choices) - 1)
        elif self.kind == "bool":
            self.lo, self.hi = 0.0, 1.0
        else:
            raise ValueError("unknown parameter kind in: " + line)

    def plain(self, text):
        if self.kind == "choice":
            if text in self.choices:
                return float(self.choices.index(text))
            return float(text.split(" ", 1)[0])  # "2" or, as listed for a default, "2 (label)"
        if self.kind == "bool":
            return 1.0 if text.lower() in ("1", "true", "on") else 0.0
        return float(text)

    def host_key(self, fmt):
        """The key session.lua finds the control by."""
        return self.id if fmt == "lv2" else self.name

    def host_value(self, fmt, text):
        """The value of Ardour's control: plain for an LV2 property, normalised for VST3."""
        v = self.plain(text)
        if fmt == "lv2":
            return v
        p = min(max((v - self.lo) / (self.hi - self.lo), 0.0), 1.0)
        return p ** self.skew if self.kind == "float" else p


class Checks:
    def __init__(self):
        self.failed = []

    def check(self, name, ok, detail):
        print("%s  %s: %s" % ("PASS" if ok else "FAIL", name, detail), flush=True)
        if not ok:
            self.failed.append(name)


def run(cmd, env=None, timeout=None, log=None):
    """Runs cmd in its own process group; on timeout the whole group is killed."""
    timeout = timeout or ARDOUR_TIMEOUT
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, start_new_session=True)
    try:
        out, _ = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        out, _ = proc.communicate()
        out += "\n[timed out after %d s]\n" % timeout
        proc.returncode = -1
    if log:
        with open(log, "w") as f:
            f.write(out)
    return proc.returncode, out


def read_wav(path):
    rate, data = wavfile.read(path)
    if rate != RATE:
        raise RuntimeError("%s: rate %d" % (path, rate))
    if data.dtype != np.float32:
        raise RuntimeError("%s: expected floating-point samples, got %s" % (path, data.dtype))
    return data.reshape(len(data), -1).astype(np.float64)


def read_bounce(files):
    """Ardour writes one mono file per channel; returns them as one (n, channels) array."""
    return np.hstack([read_wav(f) for f in files.split("|")])


def render(exe, src, dst, args):
    code, out = run([exe, src, dst] + args, timeout=120)
    if code != 0:
        raise RuntimeError("varneq-render %s failed:\n%s" % (" ".join(args), out))
    return read_wav(dst)


def offset_of(signal_, reference):
    """The lag (samples) at which signal_ best matches reference, searched within MAX_OFFSET."""
    n = min(len(signal_), len(reference))
    a, b = signal_[:n, 0], reference[:n, 0]
    corr = correlate(a, b, mode="full", method="fft")
    lags = np.arange(-n + 1, n)
    window = np.abs(lags) <= MAX_OFFSET
    return int(lags[window][np.argmax(np.abs(corr[window]))])


def compare(bounce, reference):
    """Offset of the bounce against the reference and the residual after lining them up, in dB
    relative to the reference (the worse channel), over the samples both hold."""
    lag = offset_of(bounce, reference)
    a = bounce[lag:] if lag >= 0 else bounce
    b = reference if lag >= 0 else reference[-lag:]
    n = min(len(a), len(b))
    a, b = a[:n], b[:n]
    if a.shape[1] != b.shape[1]:
        raise RuntimeError("channel counts differ: %d and %d" % (a.shape[1], b.shape[1]))
    res = np.sqrt(np.mean((a - b) ** 2, axis=0))
    sig = np.sqrt(np.mean(b ** 2, axis=0))
    with np.errstate(divide="ignore"):
        db = 20.0 * np.log10(res / sig)
    return lag, float(np.max(db)), n


def plugin_latency(exe, probe, workdir, args):
    """The latency varneq-render's plug-in reports with args: the lag of its uncompensated output
    against its compensated output."""
    plain = render(exe, probe, os.path.join(workdir, "probe-plain.wav"), args)
    comp = render(exe, probe, os.path.join(workdir, "probe-comp.wav"), ["--compensate"] + args)
    return offset_of(plain, comp), len(plain) - len(comp)


def parse(out):
    results, params, presets = {}, {}, []
    for line in out.splitlines():
        f = line.split("\t")
        if f[0] == "RESULT" and len(f) >= 3:
            results[f[1]] = f[2]
        elif f[0] == "PARAM" and len(f) == 6:
            params.setdefault(f[1], {})[f[2]] = (float(f[3]), float(f[4]), float(f[5]))
        elif f[0] == "PRESET" and len(f) >= 3:
            presets.append(f[1])
    return results, params, presets, "DONE" in out.splitlines()


def without_params(out):
    """Ardour's output for a failure report, without the long list of controls."""
    return "\n".join(l for l in out.splitlines() if not l.startswith("PARAM\t"))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--format", choices=["vst3", "lv2"], required=True)
    ap.add_argument("--bundle", required=True, help="the built .vst3 or .lv2 bundle")
    ap.add_argument("--render", required=True, help="the varneq-render executable")
    ap.add_argument("--ardour-lua", default="ardour7-lua")
    ap.add_argument("--vst3-scanner", default="/usr/lib/ardour7/ardour-vst3-scanner")
    ap.add_argument("--lv2-uri", default="https://brasksound.com/plugins/varneq")
    ap.add_argument("--preset", default="Kick Ahead", help="factory preset to load by name")
    ap.add_argument("--limit-db", type=float, default=-90.0, help="largest residual allowed")
    ap.add_argument("--keep", action="store_true", help="keep the session and logs")
    opts = ap.parse_args()

    fmt = opts.format
    bundle = os.path.abspath(opts.bundle)
    if not os.path.isdir(bundle):
        print("no bundle at " + bundle)
        return 1

    work = tempfile.mkdtemp(prefix="varneq-ardour-%s-" % fmt)
    try:
        return run_checks(opts, fmt, bundle, work)
    finally:
        if opts.keep:
            print("kept " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)


def run_checks(opts, fmt, bundle, work):
    checks = Checks()
    home = os.path.join(work, "home")
    empty = os.path.join(work, "no-plugins")
    os.makedirs(home)
    os.makedirs(empty)

    # A configuration of its own: Ardour writes its settings, plug-in cache and scan log under
    # the user's folders. Only this bundle is on the plug-in paths.
    env = dict(os.environ)
    env.update(HOME=home,
               XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               LV2_PATH=os.path.dirname(bundle) if fmt == "lv2" else empty,
               VST3_PATH=os.path.dirname(bundle) if fmt == "vst3" else empty)
    if fmt == "vst3":
        plugin_type, plugin_id = "VST3", "Varn EQ"
        # ardour7-lua reads VST3 plug-ins from the scanner's cache only; the GUI would scan.
        scan_env = dict(env)
        scan_env["LD_LIBRARY_PATH"] = os.path.dirname(opts.vst3_scanner) + (
            ":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
        code, out = run([opts.vst3_scanner, "-f", bundle], env=scan_env, timeout=120,
                        log=os.path.join(work, "vst3-scan.log"))
        if code != 0:
            print("the VST3 scanner failed (%d):\n%s" % (code, out))
            return 1
    else:
        plugin_type, plugin_id = "LV2", opts.lv2_uri

    params = {}
    code, out = run([opts.render, "--list-params"], timeout=60)
    if code != 0:
        print("varneq-render --list-params failed:\n" + out)
        return 1
    for line in out.splitlines():
        if line.strip():
            p = Param(line)
            params[p.id] = p
    set_args = []
    for pid, text in SETTINGS:
        set_args += ["--set", "%s=%s" % (pid, text)]
    preset_args = ["--preset", opts.preset]

    # The plug-in's own latencies, from varneq-render on a short noise.
    probe = os.path.join(work, "probe.wav")
    rng = np.random.default_rng(1)
    wavfile.write(probe, RATE, (0.25 * rng.standard_normal((RATE // 4, 2))).astype(np.float32))
    lat_default = plugin_latency(opts.render, probe, work, [])
    lat_set = plugin_latency(opts.render, probe, work, set_args)
    try:
        lat_preset = plugin_latency(opts.render, probe, work, preset_args)
    except RuntimeError as e:
        print(e)
        lat_preset = (-1, -1)
    for what, (lag, extra) in (("default", lat_default), ("band set", lat_set),
                               ("preset", lat_preset)):
        checks.check("varneq-render latency (%s)" % what, lag == extra and lag >= 0,
                     "output lag %d, extra length %d" % (lag, extra))

    settings_file = os.path.join(work, "settings.tsv")
    with open(settings_file, "w") as f:
        for pid, text in SETTINGS:
            p = params[pid]
            f.write("%s\t%.9g\n" % (p.host_key(fmt), p.host_value(fmt, text)))

    session_dir = os.path.join(work, "session")
    lua = os.path.join(HERE, "session.lua")

    # Create: the noise, the plug-in with the band, bounces, save.
    code, out = run([opts.ardour_lua, lua, "create", session_dir, "varn", plugin_type, plugin_id,
                     settings_file, str(lat_set[0]), str(NOISE_SECONDS), str(TAIL_SECONDS)],
                    env=env, log=os.path.join(work, "create.log"))
    results, shown, _, done = parse(out)
    if code != 0 or not done:
        print("Ardour (create) ended with %d before it was done:\n%s" % (code, without_params(out)))
        return 1

    if fmt == "vst3":
        loaded = os.path.realpath(results["plugin_path"])
        checks.check("Ardour loads this bundle", loaded.startswith(os.path.realpath(bundle) + "/"),
                     loaded)
    checks.check("latency Ardour reads, no band", int(results["latency_default"]) == lat_default[0],
                 "Ardour %s, plug-in %d" % (results["latency_default"], lat_default[0]))
    checks.check("latency Ardour reads, band set", int(results["latency"]) == lat_set[0],
                 "Ardour %s, plug-in %d" % (results["latency"], lat_set[0]))

    # The plug-in's input, as Ardour bounced it: the noise region and silence after it.
    noise = read_bounce(results["noise"])
    dry = read_bounce(results["dry"])
    dry_path = os.path.join(work, "dry.wav")
    wavfile.write(dry_path, RATE, dry.astype(np.float32))

    def input_check(name, played):
        expect = np.vstack([noise, np.zeros((len(played) - len(noise), noise.shape[1]))])
        diff = np.abs(played - expect).max(axis=1)
        wrong = np.nonzero(diff)[0]
        checks.check(name, len(wrong) == 0 and np.sqrt(np.mean(noise ** 2)) > 0.01,
                     "noise rms %.4f, %d samples; %d samples differ from it%s" % (
                         np.sqrt(np.mean(noise ** 2)), len(played), len(wrong),
                         " (%d..%d, by up to %.3g)" % (wrong[0], wrong[-1], diff.max())
                         if len(wrong) else ""))

    input_check("plug-in input is the noise", dry)
    reference = render(opts.render, dry_path, os.path.join(work, "ref.wav"),
                       ["--compensate"] + set_args)

    def sound_check(name, files, ref):
        lag, db, n = compare(read_bounce(files), ref)
        checks.check(name + " offset", lag == 0, "%d samples" % lag)
        checks.check(name + " residual", db <= opts.limit_db,
                     "%.1f dB over %d samples (limit %.1f dB)" % (db, n, opts.limit_db))

    sound_check("bounce", results["wet"], reference)

    # The factory presets by name, as the plug-in's own list gives them.
    code, out = run([opts.render, "--list-presets"], timeout=60)
    if code != 0:
        print("varneq-render --list-presets failed:\n" + out)
        return 1
    factory = [line.strip().split("/")[-1] for line in out.splitlines() if line.strip()]
    labels_path = os.path.join(work, "factory-presets.txt")
    with open(labels_path, "w") as f:
        f.write("\n".join(factory) + "\n")

    # Reopen: the same sound, the same values shown; then the preset.
    code, out = run([opts.ardour_lua, lua, "reopen", session_dir, "varn", plugin_type, plugin_id,
                     str(lat_set[0]), str(len(dry)), opts.preset, str(lat_preset[0]), labels_path],
                    env=env, log=os.path.join(work, "reopen.log"))
    reopened, shown_again, presets, done = parse(out)
    if code != 0 or not done:
        print("Ardour (reopen) ended with %d before it was done:\n%s" % (code, without_params(out)))
        return 1

    checks.check("latency after reopening", int(reopened["reopen_latency"]) == lat_set[0],
                 "Ardour %s, plug-in %d" % (reopened["reopen_latency"], lat_set[0]))
    input_check("plug-in input after reopening", read_bounce(reopened["dry_reopen"]))
    sound_check("bounce after reopening", reopened["wet_reopen"], reference)

    set_values = dict(SETTINGS)

    def expected(p):
        return p.host_value(fmt, set_values.get(p.id, p.default))

    def mismatches(shown_now):
        """Parameters whose control Ardour shows with a value other than the plug-in's."""
        bad = []
        for p in params.values():
            got = shown_now.get(p.host_key(fmt))
            want = expected(p)
            if got is None or abs(got[0] - want) > 1e-5 * max(1.0, got[2] - got[1]):
                bad.append("%s shows %s, is %.6g" % (
                    p.id, "nothing" if got is None else "%.6g" % got[0], want))
        return bad

    # The band's values first, then any other parameter Ardour shows other than the plug-in has.
    for phase, values in (("before saving", shown.get("set", {})),
                          ("after reopening", shown_again.get("reopen", {}))):
        if fmt == "lv2":
            bad = mismatches(values)
            print("NOTE  values Ardour shows %s (not checked for LV2, see above): %d of %d differ%s" % (
                phase, len(bad), len(params), (": " + "; ".join(bad[:3])) if bad else ""))
            continue
        band = []
        for pid, _ in SETTINGS:
            got = values.get(params[pid].host_key(fmt))
            band.append("%s %s" % (pid, "missing" if got is None else "%.6g" % got[0]))
        bad = mismatches(values)
        checks.check("values shown " + phase, not bad,
                     "band: %s (set: %s); %d of %d parameters shown wrong%s" % (
                         ", ".join(band),
                         ", ".join("%.6g" % expected(params[pid]) for pid, _ in SETTINGS),
                         len(bad), len(params),
                         (": " + "; ".join(bad[:4]) + ("; ..." if len(bad) > 4 else ""))
                         if bad else ""))

    labels = ", ".join('"%s"' % p for p in presets) if presets else "none"
    missing = [name for name in factory
               if not any(p == name or p.endswith("/" + name) for p in presets)]
    checks.check("presets listed", factory and not missing,
                 "%d: %s%s" % (len(presets), labels,
                               "; missing: " + ", ".join(missing) if missing else ""))
    loaded = reopened.get("preset_loaded")
    checks.check("preset loads by name", loaded == "true",
                 '"%s": %s' % (opts.preset, loaded))
    if loaded == "true":
        checks.check("latency after the preset", int(reopened["preset_latency"]) == lat_preset[0],
                     "Ardour %s, plug-in %d" % (reopened["preset_latency"], lat_preset[0]))
        preset_ref = render(opts.render, dry_path, os.path.join(work, "ref-preset.wav"),
                            ["--compensate"] + preset_args)
        sound_check("bounce with the preset", reopened["wet_preset"], preset_ref)

    if checks.failed:
        print("%d check(s) failed: %s" % (len(checks.failed), "; ".join(checks.failed)))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
