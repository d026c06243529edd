#!/usr/bin/env python3
"""Takes the screenshot of the main window that the AppStream metadata shows:
the window on a private Xvfb display, a folder of six (sparse) videos and
archives scanned, three of them checked, the ISO image chosen.

usage: screenshot.py [--optional] LUMORA LUMORA_DRIVE OUTPUT.png

With --optional a failure (no Xvfb, no fonts, a slow machine) is a warning
and leaves no file: a build without X goes on without the picture.
"""
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SCREEN = "1920x1080x24"
# Names and sizes a user might really put on a DVD; the files are sparse.
SAMPLE = (("夏休み2024.mp4", 1900), ("卒業式.mp4", 1100), ("家族写真.zip", 650), ("旅行記録.mkv", 812),
          ("backup-2025-03.tar", 300), ("発表会.mov", 1450))
STEP_TIMEOUT = 60


class Failed(Exception):
    pass


def tool(name):
    path = shutil.which(name)
    if not path:
        raise Failed(f"{name} not found")
    return path


def start_display(scratch):
    """A display of our own: Xvfb picks a free number and tells it."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen([tool("Xvfb"), "-displayfd", str(write_end), "-screen", "0", SCREEN, "-nolisten", "tcp"],
                              cwd=scratch, pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + STEP_TIMEOUT
    with os.fdopen(read_end, "rb", buffering=0) as pipe:
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            # A server that neither starts nor ends must not hold the build.
            if left <= 0 or not select.select([pipe], [], [], left)[0]:
                break
            chunk = pipe.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip().isdigit():
        server.kill()
        server.wait()
        raise Failed("Xvfb did not start")
    return server, ":" + number.decode().strip()


def xdotool(env, *arguments):
    done = subprocess.run([tool("xdotool"), *arguments], env=env, capture_output=True, text=True,
                          timeout=STEP_TIMEOUT)
    if done.returncode != 0:
        raise Failed(f"xdotool {' '.join(arguments)}: {done.stderr.strip()}")
    return done.stdout


def wait_for_window(env, window):
    deadline = time.monotonic() + STEP_TIMEOUT
    while time.monotonic() < deadline:
        if window.poll() is not None:
            raise Failed(f"lumora ended with status {window.returncode} before its window appeared")
        found = subprocess.run([tool("xdotool"), "search", "--onlyvisible", "--pid", str(window.pid)], env=env,
                               capture_output=True, text=True, timeout=STEP_TIMEOUT).stdout.split()
        if found:
            return found[0]
        time.sleep(0.2)
    raise Failed("the window did not appear")


def take(lumora, drive, output, scratch):
    folder = scratch / "ビデオ"
    folder.mkdir()
    for name, megabytes in SAMPLE:
        with open(folder / name, "wb") as file:
            file.truncate(megabytes * 1024 * 1024)
    env = {key: value for key, value in os.environ.items()
           if key not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR", "LC_ALL")}
    env.update(HOME=str(scratch), XDG_CONFIG_HOME=str(scratch / "config"), LANG="C.UTF-8")
    # The window opens on the sample folder with the ISO image chosen.
    settings = f"set-string defpath {folder}\nset-dword defhowtouse 4\n"
    done = subprocess.run([drive], input=settings, env=env, capture_output=True, text=True, timeout=STEP_TIMEOUT)
    if done.returncode != 0:
        raise Failed(f"lumora-drive: {done.stderr.strip()}")

    server, display = start_display(scratch)
    window = None
    try:
        env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb")
        window = subprocess.Popen([lumora], env=env, cwd=scratch, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        target = wait_for_window(env, window)
        # Tab order is template order: the folder, 参照, （１）完了, then the list,
        # whose rows are checked with the space bar.
        xdotool(env, "key", "--window", target, "Tab", "Tab", "space")
        time.sleep(1)
        xdotool(env, "key", "--window", target, "Tab", "space", "Down", "Down", "space", "Down", "Down", "space")
        # Keys are handled in order; this leaves time for the last repaint.
        time.sleep(2)
        if window.poll() is not None:
            raise Failed(f"lumora ended with status {window.returncode}")
        partial = output.with_name(output.name + ".part")
        done = subprocess.run([tool("import"), "-display", display, "-window", target, f"png:{partial}"], env=env,
                              capture_output=True, text=True, timeout=STEP_TIMEOUT)
        if done.returncode != 0 or not partial.is_file():
            raise Failed(f"import: {done.stderr.strip()}")
        os.replace(partial, output)
    finally:
        for process in (window, server):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


def main(argv):
    optional = "--optional" in argv
    arguments = [a for a in argv[1:] if a != "--optional"]
    if len(arguments) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    lumora, drive, output = arguments[0], arguments[1], Path(arguments[2]).resolve()
    output.parent.mkdir(parents=True, exist_ok=True)
    scratch = Path(tempfile.mkdtemp(prefix="lumora-"))
    try:
        take(lumora, drive, output, scratch)
    except (Failed, OSError, subprocess.TimeoutExpired) as error:
        output.with_name(output.name + ".part").unlink(missing_ok=True)
        print(f"screenshot: {error}{'; no screenshot made' if optional else ''}", file=sys.stderr)
        return 0 if optional else 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
