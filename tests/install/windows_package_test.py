#!/usr/bin/env python3
"""Installs the Windows package under Wine and removes it again, the way a
user of 「プログラムと機能」 would, and checks the portable zip.

usage: windows_package_test.py WINE INSTALLER PORTABLE STAGE SOURCE VERSION SCRATCH

Runs in the Wine prefix of the environment (WINEPREFIX). The installer goes
silently into a new folder under SCRATCH whose name is Japanese, as a user's
profile folder may be; the settings value the test puts
under the program's key is removed again at the end.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

# What a user gets, beside the uninstaller in the installed folder.
FILES = ("lumora.exe", "lumora-drive.exe", "Help/index.htm", "寄付について.txt", "LICENSE.txt")
# The files that are copied from the tree as they are.
FROM_SOURCE = {"Help/index.htm": "docs/Help/index.htm", "寄付について.txt": "docs/寄付について.txt",
               "LICENSE.txt": "LICENSE"}
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Lumora"
SETTINGS_KEY = r"HKCU\SOFTWARE\Dravik\Zelvano"
SETTINGS_VALUE = "lumora-package-test"


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, condition, what):
        if not condition:
            self.failures.append(what)
        return condition

    def expect_eq(self, actual, expected, what):
        return self.expect(actual == expected, f"{what}: expected {expected!r}, got {actual!r}")


class Wine:
    def __init__(self, wine):
        self.wine = wine
        self.env = dict(os.environ)
        # Wine takes the command line's Japanese folder name in the locale's
        # encoding; without a UTF-8 locale it would not reach the installer.
        if "UTF-8" not in (self.env.get("LC_ALL") or self.env.get("LC_CTYPE") or self.env.get("LANG") or ""):
            self.env["LC_ALL"] = "C.UTF-8"
        self.env.setdefault("WINEDEBUG", "-all")

    def run(self, *arguments, timeout=120):
        return subprocess.run([self.wine, *arguments], capture_output=True, env=self.env, timeout=timeout,
                              stdin=subprocess.DEVNULL)

    def reg_export(self, key, scratch):
        """The string and DWORD values of KEY as {name: str or int}, or None
        when there is no such key."""
        out = scratch / "export.reg"
        if self.run("reg", "export", key, str(out), "/y").returncode != 0:
            return None
        values = {}
        for line in out.read_bytes().decode("utf-16").splitlines():
            name, _, value = line.partition('"=')
            if not line.startswith('"') or not value:
                continue
            if value.startswith('"') and value.endswith('"'):
                value = re.sub(r"\\(.)", r"\1", value[1:-1])
            elif value.startswith("dword:"):
                value = int(value[6:], 16)
            values[name[1:]] = value
        out.unlink()
        return values

    def unix_path(self, windows_path):
        done = self.run("winepath", "-u", windows_path)
        return Path(done.stdout.decode().strip()) if done.returncode == 0 else None


def windows_path(path):
    # The prefix's drive Z: is the root of the Linux file system.
    return "Z:" + str(path).replace("/", "\\")


def files_under(folder):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*") if p.is_file())


def shortcut_fields(path):
    """Target and working folder of a shell link (.lnk), read from its
    LinkInfo and StringData blocks."""
    data = path.read_bytes()
    u16 = lambda at: int.from_bytes(data[at:at + 2], "little")
    u32 = lambda at: int.from_bytes(data[at:at + 4], "little")
    if u32(0) != 0x4C:
        return {}
    flags = u32(20)
    unicode = bool(flags & 0x80)
    at = 0x4C
    fields = {}
    if flags & 0x01:  # a list of item ids
        at += 2 + u16(at)
    if flags & 0x02:  # LinkInfo
        size, header, info_flags = u32(at), u32(at + 4), u32(at + 8)
        if info_flags & 0x01:
            if header >= 0x24 and u32(at + 28):
                start = at + u32(at + 28)
                end = data.index(b"\0\0", start)
                end += (end - start) % 2
                fields["target"] = data[start:end].decode("utf-16-le")
            else:
                start = at + u32(at + 16)
                fields["target"] = data[start:data.index(b"\0", start)].decode("cp932", errors="replace")
        at += size
    for bit, name in ((0x04, "name"), (0x08, "relative"), (0x10, "folder"), (0x20, "arguments"), (0x40, "icon")):
        if flags & bit:
            count = u16(at)
            at += 2
            width = 2 if unicode else 1
            text = data[at:at + count * width]
            text = text.decode("utf-16-le") if unicode else text.decode("cp932", errors="replace")
            fields[name] = text.rstrip("\0")
            at += count * width
    return fields


def check_stage(c, stage, source):
    c.expect_eq(files_under(stage), sorted(FILES), "files of the staged package")
    for name, origin in FROM_SOURCE.items():
        c.expect((stage / name).read_bytes() == (source / origin).read_bytes(), f"{name} is {origin} unchanged")
    for program in ("lumora.exe", "lumora-drive.exe"):
        head = (stage / program).read_bytes()[:0x200]
        pe = int.from_bytes(head[0x3C:0x40], "little")
        c.expect(head[:2] == b"MZ" and head[pe:pe + 6] == b"PE\0\0\x64\x86", f"{program} is a 64-bit Windows program")


def check_portable(c, portable, stage, version, scratch):
    top = f"Lumora-{version}"
    unpacked = scratch / "portable"
    with zipfile.ZipFile(portable) as archive:
        # Without the flag, Explorer reads a name in the system's code page.
        for entry in archive.infolist():
            if not entry.filename.isascii():
                c.expect(entry.flag_bits & 0x800, f"{entry.filename} is marked as UTF-8 in the zip")
        archive.extractall(unpacked)
    c.expect_eq(files_under(unpacked), sorted(f"{top}/{name}" for name in FILES), "files of the unpacked zip")
    for name in FILES:
        if (unpacked / top / name).is_file():
            c.expect((unpacked / top / name).read_bytes() == (stage / name).read_bytes(), f"{name} in the zip")


def check_offered_source(c, package_folder):
    # The programs link libisofs (GPL-2.0-or-later), whose source goes with them.
    names = [p.name for p in (package_folder / "libisofs-source").glob("libisofs_*")]
    for part in (".orig.tar.", ".debian.tar."):
        c.expect(any(part in name for name in names), f"libisofs source *{part}* beside the package: {names}")


def wait_until(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)
    return True


def install_and_remove(c, wine, installer, stage, version, scratch):
    # No space: the installer takes /D= only unquoted, and Wine quotes an
    # argument with a space.
    folder = scratch / "インストール先"
    done = wine.run(str(installer), "/S", "/D=" + windows_path(folder))
    if not c.expect_eq(done.returncode, 0, "exit status of the silent installer"):
        return
    installed = files_under(folder) if folder.is_dir() else []
    c.expect_eq(installed, sorted(FILES + ("uninstall.exe",)), "files of the installed folder")
    for name in FILES:
        if (folder / name).is_file():
            c.expect((folder / name).read_bytes() == (stage / name).read_bytes(), f"installed {name} as packaged")

    drive = wine.run(str(folder / "lumora-drive.exe"), "--version")
    c.expect_eq(drive.stdout.decode(errors="replace").strip(), f"lumora-drive {version}",
                "installed lumora-drive.exe --version")

    entry = wine.reg_export(UNINSTALL_KEY, scratch) or {}
    program_folder = windows_path(folder)
    expected = {
        "DisplayName": "Lumora",
        "DisplayVersion": version,
        "InstallLocation": program_folder,
        "UninstallString": f'"{program_folder}\\uninstall.exe"',
        "QuietUninstallString": f'"{program_folder}\\uninstall.exe" /S',
        "NoModify": 1,
        "NoRepair": 1,
    }
    for name, value in expected.items():
        c.expect_eq(entry.get(name), value, f"{name} of the uninstall entry")
    # The packaged files are more than 1 MB.
    c.expect(isinstance(entry.get("EstimatedSize"), int) and entry["EstimatedSize"] > 1024,
             f"EstimatedSize (KB) of the uninstall entry: {entry.get('EstimatedSize')!r}")

    menu = wine.run("cmd", "/c", "echo", "%APPDATA%").stdout.decode(errors="replace").strip()
    programs = wine.unix_path(menu + r"\Microsoft\Windows\Start Menu\Programs")
    link = programs / "Lumora.lnk" if programs else None
    if c.expect(link and link.is_file(), f"the Start menu shortcut {link}"):
        fields = shortcut_fields(link)
        c.expect_eq(fields.get("target", "").lower(), (program_folder + "\\lumora.exe").lower(), "target of the shortcut")
        # The About dialog finds its documents in the current folder.
        c.expect_eq(fields.get("folder", "").lower(), program_folder.lower(), "working folder of the shortcut")

    # While a program of the package runs the uninstaller removes nothing.
    # Run in place (_?=) it does not hand itself over to a copy, so its exit
    # status is its own.
    busy = subprocess.Popen([wine.wine, str(folder / "lumora-drive.exe")], stdin=subprocess.PIPE,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=wine.env)
    try:
        time.sleep(3)
        # Not through pipes: a Wine process it starts may hold them open.
        done = subprocess.run([wine.wine, str(folder / "uninstall.exe"), "/S", "_?=" + program_folder],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              env=wine.env, timeout=120)
        c.expect_eq(done.returncode, 2, "exit status of the uninstaller while lumora-drive.exe runs")
        c.expect_eq(files_under(folder), sorted(FILES + ("uninstall.exe",)), "files left while a program runs")
        c.expect(link is None or link.exists(), "the Start menu shortcut is kept while a program runs")
        c.expect(wine.reg_export(UNINSTALL_KEY, scratch) is not None, "the uninstall entry is kept while a program runs")
    finally:
        busy.stdin.close()
        busy.wait(timeout=60)

    had_settings = wine.run("reg", "query", SETTINGS_KEY).returncode == 0
    wine.run("reg", "add", SETTINGS_KEY, "/v", SETTINGS_VALUE, "/t", "REG_SZ", "/d", "kept", "/f")
    try:
        # The uninstaller runs again from a copy in the temporary folder and
        # returns at once; it is done when the folder is gone.
        done = wine.run(str(folder / "uninstall.exe"), "/S")
        c.expect_eq(done.returncode, 0, "exit status of the silent uninstaller")
        c.expect(wait_until(lambda: not folder.exists(), 20),
                 f"the installed folder is removed; left: {files_under(folder) if folder.exists() else []}")
        c.expect(link is None or not link.exists(), "the Start menu shortcut is removed")
        c.expect_eq(wine.reg_export(UNINSTALL_KEY, scratch), None, "the uninstall entry after uninstalling")
        settings = wine.reg_export(SETTINGS_KEY, scratch) or {}
        c.expect_eq(settings.get(SETTINGS_VALUE), "kept", "the settings value after uninstalling")
    finally:
        if had_settings:
            wine.run("reg", "delete", SETTINGS_KEY, "/v", SETTINGS_VALUE, "/f")
        else:
            wine.run("reg", "delete", SETTINGS_KEY, "/f")


def main():
    if len(sys.argv) != 8:
        print(__doc__, file=sys.stderr)
        return 2
    wine_program, installer, portable, stage, source, version, scratch_root = sys.argv[1:]
    stage, source, scratch_root = Path(stage), Path(source), Path(scratch_root)
    c = Checks()
    started = time.monotonic()
    check_stage(c, stage, source)
    check_offered_source(c, Path(installer).parent)
    scratch_root.mkdir(parents=True, exist_ok=True)
    scratch = Path(tempfile.mkdtemp(prefix="windows-package-", dir=scratch_root))
    try:
        check_portable(c, Path(portable), stage, version, scratch)
        install_and_remove(c, Wine(wine_program), Path(installer), stage, version, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for failure in c.failures:
        print(f"FAIL: {failure}")
    print(f"{len(c.failures)} failures in {time.monotonic() - started:.1f} s")
    return 1 if c.failures else 0


if __name__ == "__main__":
    sys.exit(main())
