#!/usr/bin/env python3
"""The program's own end-to-end run: ZQ_SELFTEST=1 on a display of its own with a window
manager, so that maximising acts as on a desktop. Fails on a FAIL, ABORT or DERIVE line (a
terminal off the frame its pane gives it), a missing END line or a non-zero exit status; prints
every line the run wrote.

Usage: selftest.py KAVRIT_BINARY
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from under_openbox import on_own_display, window_manager  # noqa: E402

RUN_LIMIT_S = 270


def inner(binary):
    """Runs inside xvfb-run: starts openbox, then the self-test."""
    env = dict(os.environ)
    with window_manager(env) as ready:
        if not ready:
            print("selftest: the window manager did not start", file=sys.stderr)
            return 1
        env.update({"ZQ_SELFTEST": "1", "QT_QPA_PLATFORM": "xcb", "QT_XCB_GL_INTEGRATION": "none"})
        try:
            run = subprocess.run([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 timeout=RUN_LIMIT_S)
        except subprocess.TimeoutExpired as expired:
            sys.stdout.write((expired.stdout or b"").decode("utf-8", "replace"))
            print(f"selftest: no end after {RUN_LIMIT_S} s", file=sys.stderr)
            return 1
        out = run.stdout.decode("utf-8", "replace")
        sys.stdout.write(out)
        lines = [l for l in out.splitlines() if l.startswith("[selftest] ")]
        faults = [l for l in lines if l.startswith(("[selftest] FAIL", "[selftest] ABORT", "[selftest] DERIVE"))]
        ended = "[selftest] === END ===" in lines
        if run.returncode != 0 or faults or not ended:
            sys.stderr.write(run.stderr.decode("utf-8", "replace")[-20000:])
            print(f"selftest: exit status {run.returncode}, {len(faults)} FAIL, ABORT or DERIVE lines, "
                  f"END {'written' if ended else 'missing'}", file=sys.stderr)
            return 1
        print(f"selftest: {sum(1 for l in lines if l.startswith('[selftest] PASS'))} checks passed")
        return 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--inner":
        return inner(sys.argv[2])
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    binary = os.path.abspath(sys.argv[1])
    # A home of the run's own for what the display and window manager write; the program
    # makes its own profile besides.
    with tempfile.TemporaryDirectory(prefix="kavrit-selftest-home-") as root:
        env = dict(os.environ)
        for name, sub in (("HOME", "home"), ("KAVRIT_DATA_DIR", "data"), ("XDG_CONFIG_HOME", "config"),
                          ("XDG_DATA_HOME", "share"), ("XDG_CACHE_HOME", "cache"), ("XDG_STATE_HOME", "state"),
                          ("XDG_RUNTIME_DIR", "runtime"), ("TMPDIR", "tmp")):
            path = os.path.join(root, sub)
            os.makedirs(path, mode=0o700)
            env[name] = path
        return on_own_display("selftest", __file__, [binary], env)


if __name__ == "__main__":
    sys.exit(main())
