#!/usr/bin/env python3
"""Runs a command on a display of its own with a window manager (openbox), as on a desktop:
xvfb-run starts the display, openbox claims it, then the command runs. Exits with the
command's status.

Usage: under_openbox.py COMMAND [ARGUMENT...]
"""
import contextlib
import os
import select
import shlex
import shutil
import subprocess
import sys
import tempfile


def wait_for_window_manager(ready_path, limit_s=30):
    """True once the window manager ran its start command, which it does only after it has
    claimed the display: that command writes a line into the FIFO this blocks on."""
    # Non-blocking open: a FIFO's reader would otherwise wait for a writer with no time limit.
    fd = os.open(ready_path, os.O_RDONLY | os.O_NONBLOCK)
    try:
        # Until a writer has come, select does not see the FIFO as readable (not even at EOF).
        readable, _, _ = select.select([fd], [], [], limit_s)
        return bool(readable) and os.read(fd, 64).startswith(b"ready")
    finally:
        os.close(fd)


@contextlib.contextmanager
def window_manager(env):
    """openbox on the display of `env`, running for the block; yields whether it came up."""
    # The start command runs without the descriptors openbox inherits, so the signal goes
    # through a named FIFO in a folder of the run's own.
    ready_dir = tempfile.mkdtemp(prefix="wm-ready-")
    ready_path = os.path.join(ready_dir, "ready")
    os.mkfifo(ready_path, 0o600)
    announce = "sh -c " + shlex.quote("echo ready > " + shlex.quote(ready_path))
    wm = subprocess.Popen(["openbox", "--sm-disable", "--startup", announce], env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        yield wait_for_window_manager(ready_path)
    finally:
        wm.terminate()
        try:
            wm.wait(10)
        except subprocess.TimeoutExpired:
            wm.kill()
        shutil.rmtree(ready_dir, ignore_errors=True)


def inner(command):
    # What openbox writes goes into a home of its own; the command keeps the environment.
    with tempfile.TemporaryDirectory(prefix="wm-home-") as home:
        wm_env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home, XDG_CACHE_HOME=home,
                      XDG_DATA_HOME=home, XDG_STATE_HOME=home)
        with window_manager(wm_env) as ready:
            if not ready:
                print("under_openbox: the window manager did not start", file=sys.stderr)
                return 1
            return subprocess.run(command).returncode


def on_own_display(name, script, arguments, env):
    """Runs `script --inner ARGUMENTS` with this Python inside xvfb-run, on a display of its
    own; `name` says who complains when a tool is missing."""
    for tool in ("xvfb-run", "openbox"):
        if not shutil.which(tool):
            print(f"{name}: {tool} is missing (scripts/setup installs it)", file=sys.stderr)
            return 1
    env = dict(env)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24", sys.executable,
                           os.path.abspath(script), "--inner"] + arguments, env=env).returncode


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "--inner":
        return inner(sys.argv[2:])
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    return on_own_display("under_openbox", __file__, sys.argv[1:], os.environ)


if __name__ == "__main__":
    sys.exit(main())
