#!/usr/bin/env python3
"""Checks what an installation leaves on disk, the way a desktop and a
package manager see it.

usage: install_test.py tree BUILD SOURCE VERSION [--gui]
       install_test.py deb  BUILD SOURCE VERSION [--gui]
       install_test.py screenshot BUILD SOURCE VERSION --gui

tree: `cmake --install` into a temporary prefix, then checks the tree.
deb:  `cpack -G DEB` into a temporary folder, checks the package's fields and
      contents, unpacks it with `dpkg -x` and checks the unpacked /usr.
screenshot: takes the AppStream screenshot under Xvfb, as the build does, and
      checks that it shows a window and not an empty screen.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET
import zlib
from pathlib import Path

APP_ID = "org.lumora.Lumora"
COMPONENT_ID = "org.lumora.lumora"
LICENSE = "GPL-3.0-or-later"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
DOCUMENTS = ("Help/index.htm", "寄付について.txt")
XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, condition, what):
        if not condition:
            self.failures.append(what)
        return condition

    def expect_eq(self, actual, expected, what):
        return self.expect(actual == expected, f"{what}: expected {expected!r}, got {actual!r}")


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=240, **kwargs)


def png_size(path):
    data = path.read_bytes()[:24]
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    return int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")


def desktop_entry(path):
    entry = {}
    for line in path.read_text(encoding="utf-8").splitlines():
        if "=" in line and not line.startswith("#"):
            key, value = line.split("=", 1)
            entry[key.strip()] = value.strip()
    return entry


def render_man(c, page):
    """The page as text, with every groff warning counted as a fault."""
    # -k runs preconv, which turns the Japanese words into glyphs groff knows.
    env = dict(os.environ, LC_ALL="C.UTF-8")
    text = subprocess.run(["gzip", "-dc", str(page)], capture_output=True, check=True).stdout
    lint = subprocess.run(["groff", "-k", "-man", "-ww", "-z", "-Tutf8"], input=text, capture_output=True, env=env)
    c.expect(lint.returncode == 0 and not lint.stderr,
             f"{page.name} formats without warnings: {lint.stderr.decode(errors='replace')[:500]}")
    shown = subprocess.run(["man", "-l", str(page)], capture_output=True, env=dict(env, MANWIDTH="100"))
    c.expect_eq(shown.returncode, 0, f"man -l {page.name}")
    return re.sub(r".\x08", "", shown.stdout.decode(errors="replace"))


def drive_verbs(source):
    verbs = set()
    for path in (source / "tools").glob("**/*.cpp"):
        verbs.update(re.findall(r'verb == "([a-z-]+)"', path.read_text(encoding="utf-8")))
    return verbs


def section(text, title):
    """One section of a rendered page: from its title to the next title."""
    match = re.search(rf"^{title}\n(.*?)(?=^[A-Z])", text + "\nEND", re.S | re.M)
    return match.group(1) if match else ""


def run_drive(c, drive, scratch):
    """Opens both documents from the About window of the installed driver."""
    script = "\n".join([f"store {scratch}/registry.db", "click 1019", "click 1021", "click 1022", "key escape",
                        "minimize 36 36", "dump"]) + "\n"
    env = dict(os.environ, HOME=str(scratch), XDG_CONFIG_HOME=str(scratch / "config"))
    done = subprocess.run([str(drive)], input=script, capture_output=True, text=True, cwd=scratch, env=env,
                          timeout=120)
    c.expect_eq(done.returncode, 0, f"installed lumora-drive exit code (stderr: {done.stderr[:500]})")
    try:
        return json.loads(done.stdout)
    except json.JSONDecodeError:
        c.failures.append(f"installed lumora-drive printed no JSON: {done.stdout[:300]!r}")
        return {}


def check_programs_and_documents(c, usr, source, gui, scratch):
    programs = ["lumora-drive"] + (["lumora"] if gui else [])
    for name in programs:
        path = usr / "bin" / name
        c.expect(path.is_file() and os.access(path, os.X_OK), f"bin/{name} installed and executable")
    for document in DOCUMENTS:
        installed = usr / "share/lumora" / document
        if c.expect(installed.is_file(), f"share/lumora/{document} installed"):
            c.expect(installed.read_bytes() == (source / "docs" / document).read_bytes(),
                     f"share/lumora/{document} equals the one in docs/")
    if not (usr / "bin/lumora-drive").is_file():
        return {}
    dump = run_drive(c, usr / "bin/lumora-drive", scratch)
    # The program looks beside itself first, so this also proves that no
    # document was left in bin/.
    expected = [str((usr / "share/lumora" / document).resolve()) for document in DOCUMENTS]
    c.expect_eq(dump.get("documentsOpened"), expected, "installed driver opens the installed documents")
    return dump


def check_man_pages(c, usr, source, version, gui, dump):
    man1 = usr / "share/man/man1"
    pages = ["lumora-drive.1.gz"] + (["lumora.1.gz"] if gui else [])
    c.expect_eq(sorted(p.name for p in man1.glob("*")) if man1.is_dir() else [], sorted(pages), "pages in man1")
    texts = {page: render_man(c, man1 / page) for page in pages if (man1 / page).is_file()}
    for page, text in texts.items():
        c.expect(re.search(rf"^Lumora {re.escape(version)}\s", text, re.M), f"{page} is for version {version}")
        c.expect("ISO image" in re.sub(r"\s+", " ", text), f"{page} names the ISO image")
    drive_page = texts.get("lumora-drive.1.gz", "")
    if not drive_page:
        return
    actions = section(drive_page, "SETTING ACTIONS") + section(drive_page, "WINDOW ACTIONS")
    verbs = drive_verbs(source)
    c.expect(len(verbs) > 10, f"verbs found in tools/: {sorted(verbs)}")
    for verb in sorted(verbs):
        c.expect(re.search(rf"^\s+([^\n]*, )?{re.escape(verb)}\b", actions, re.M),
                 f"lumora-drive.1 describes the verb {verb}")
    output = section(drive_page, "OUTPUT")
    for key in dump:
        c.expect(re.search(rf"\b{re.escape(key)}\b", output), f"lumora-drive.1 describes the JSON key {key}")
    if gui:
        c.expect("share/lumora" in texts.get("lumora.1.gz", ""), "lumora.1 says where the manual is")


def check_desktop_files(c, usr, version):
    entry_path = usr / "share/applications" / f"{APP_ID}.desktop"
    if not c.expect(entry_path.is_file(), f"share/applications/{APP_ID}.desktop installed"):
        return
    done = run(["desktop-file-validate", str(entry_path)])
    problems = [line for line in done.stdout.splitlines() + done.stderr.splitlines()
                if "error:" in line or "warning:" in line or "hint:" in line]
    c.expect(done.returncode == 0 and not problems, f"desktop-file-validate: {done.stdout}{done.stderr}")
    entry = desktop_entry(entry_path)
    c.expect_eq(entry.get("Name"), "Lumora", "desktop entry Name")
    for key in ("Comment", "Comment[ja]"):
        c.expect(entry.get(key), f"desktop entry has {key}")
    c.expect(re.search(r"[\u3040-\u30ff\u4e00-\u9fff]", entry.get("Comment[ja]", "")), "Comment[ja] is Japanese")
    program = entry.get("Exec", "").split()[0] if entry.get("Exec") else ""
    c.expect((usr / "bin" / program).is_file(), f"Exec={entry.get('Exec')} starts an installed program")
    icon = entry.get("Icon", "")
    hicolor = usr / "share/icons/hicolor"
    c.expect((hicolor / "scalable/apps" / f"{icon}.svg").is_file(), f"scalable icon {icon}.svg installed")
    for size in ICON_SIZES:
        png = hicolor / f"{size}x{size}/apps/{icon}.png"
        c.expect_eq(png_size(png) if png.is_file() else None, (size, size), f"icon {png.relative_to(usr)}")

    # It prepares discs and images and burns nothing.
    categories = [name for name in entry.get("Categories", "").split(";") if name]
    c.expect(categories[:1] == ["Utility"] and "DiscBurning" not in categories, f"desktop categories: {categories}")

    metainfo = usr / "share/metainfo" / f"{COMPONENT_ID}.metainfo.xml"
    if not c.expect(metainfo.is_file(), f"share/metainfo/{COMPONENT_ID}.metainfo.xml installed"):
        return
    done = run(["appstreamcli", "validate", "--pedantic", "--no-net", str(metainfo)])
    remarks = [line for line in done.stdout.splitlines() + done.stderr.splitlines() if re.match(r"^[EWIP]: ", line)]
    c.expect(done.returncode == 0 and not remarks, f"appstreamcli validate --pedantic: {done.stdout}{done.stderr}")
    root = ET.parse(metainfo).getroot()
    c.expect_eq(root.findtext("id"), COMPONENT_ID, "metainfo id")
    c.expect_eq([e.text for e in root.findall("provides/id")], [APP_ID], "metainfo keeps the first id")
    c.expect_eq(root.findtext("launchable[@type='desktop-id']"), entry_path.name, "metainfo launchable")
    c.expect_eq(root.findtext("icon[@type='stock']"), icon, "metainfo icon matches the desktop entry")
    c.expect_eq(root.findtext("project_license"), LICENSE, "metainfo project licence")
    c.expect(root.findtext("metadata_license"), "metainfo metadata licence")
    c.expect_eq([e.text for e in root.findall("categories/category")], categories, "metainfo categories")
    homepage = root.findtext("url[@type='homepage']") or ""
    c.expect(re.fullmatch(r"https://[^\s]+/", homepage), f"metainfo homepage: {homepage!r}")
    shots = root.findall("screenshots/screenshot")
    c.expect_eq([shot.get("type") for shot in shots], ["default"], "one default screenshot")
    for shot in shots:
        c.expect(shot.findtext("caption"), "the screenshot has a caption")
        c.expect_eq(shot.findtext("image"), f"{homepage}screenshots/main-window.png", "screenshot image")
    text = " ".join("".join(e.itertext()) for e in root.findall("description/*") if e.get(XML_LANG) is None)
    c.expect("ISO image" in text, "metainfo describes the ISO image")
    paragraphs = root.findall("description/p")
    c.expect(any(p.get(XML_LANG) is None for p in paragraphs), "metainfo describes in English")
    c.expect(any(p.get(XML_LANG) == "ja" for p in paragraphs), "metainfo describes in Japanese")
    # A new version without its release entry would go out with the old one's date.
    releases = [r.get("version") for r in root.findall("releases/release")]
    c.expect_eq(releases[:1], [version], "newest release in the metainfo is the project's version")
    for binary in root.findall("provides/binary"):
        c.expect((usr / "bin" / binary.text).is_file(), f"provided binary {binary.text} installed")


def check_window_starts(c, usr, scratch):
    """The installed program opens its window (offscreen) and stays up."""
    home = scratch / "home"
    home.mkdir()
    command = [str(usr / "bin/lumora")]
    if os.geteuid() == 0:
        # The window never runs as root; nobody needs a way to the program.
        for folder in [usr, *usr.parents]:
            if folder == Path(tempfile.gettempdir()):
                break
            folder.chmod(folder.stat().st_mode | 0o055)
        home.chmod(0o777)
        command = ["runuser", "-u", "nobody", "--"] + command
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=str(home), XDG_CONFIG_HOME=str(home / "config"))
    process = subprocess.Popen(command, env=env, cwd=home, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        deadline = time.monotonic() + 4
        while time.monotonic() < deadline and process.poll() is None:
            time.sleep(0.1)
        c.expect(process.poll() is None, f"installed lumora still running after 4 s (exit {process.returncode}): "
                 f"{process.stdout.read().decode(errors='replace')[:500] if process.returncode is not None else ''}")
    finally:
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def check_command_line(c, usr, version, gui, scratch):
    """Both programs answer --help and --version; the window without a display
    says so in one line instead of aborting."""
    programs = ["lumora-drive"] + (["lumora"] if gui else [])
    bare = {key: value for key, value in os.environ.items()
            if key not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    bare.update(HOME=str(scratch), XDG_CONFIG_HOME=str(scratch / "config"))
    for name in programs:
        program = str(usr / "bin" / name)
        shown = run([program, "--version"], env=bare)
        c.expect_eq((shown.returncode, shown.stdout, shown.stderr), (0, f"{name} {version}\n", ""), f"{name} --version")
        for option in ("--help", "-h"):
            shown = run([program, option], env=bare)
            c.expect_eq((shown.returncode, shown.stderr), (0, ""), f"{name} {option}")
            c.expect(shown.stdout.startswith(f"usage: {name} "), f"{name} {option} starts with its usage: "
                     f"{shown.stdout[:100]!r}")
            c.expect("ISO image" in shown.stdout, f"{name} {option} names the ISO image")
    if not gui:
        return
    cases = [
        # environment added to one without a display, the line expected
        ({}, "lumora: no display to open the window on (DISPLAY is not set)"),
        ({"DISPLAY": ":1999"}, "lumora: cannot connect to the display :1999"),
        ({"QT_QPA_PLATFORM": "xcb"}, "lumora: no display to open the window on (DISPLAY is not set)"),
    ]
    for extra, line in cases:
        shown = run([str(usr / "bin/lumora")], env=dict(bare, **extra))
        c.expect_eq((shown.returncode, shown.stdout, shown.stderr), (1, "", line + "\n"), f"lumora with {extra}")


def check_licence(c, usr, source):
    """One licence everywhere: the text in LICENSE, its name in the package's
    copyright file (machine-readable, as Debian reads it)."""
    c.expect(re.match(r"\s*GNU GENERAL PUBLIC LICENSE\s+Version 3,", (source / "LICENSE").read_text(encoding="utf-8")),
             "LICENSE holds the GPL version 3")
    copyright = usr / "share/doc/lumora/copyright"
    if not c.expect(copyright.is_file(), "share/doc/lumora/copyright installed"):
        return
    text = copyright.read_text(encoding="utf-8")
    c.expect(text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"),
             "copyright file is machine-readable")
    c.expect_eq(sorted(set(re.findall(r"^License: (.+)$", text, re.M))), [LICENSE], "licence in the copyright file")
    c.expect("/usr/share/common-licenses/GPL-3" in text, "copyright file points at the full text")
    c.expect(not re.search(r"@[A-Z_]+@", text), "copyright file has no placeholder left")


def check_usr(c, usr, source, version, gui, scratch):
    check_licence(c, usr, source)
    dump = check_programs_and_documents(c, usr, source, gui, scratch)
    check_man_pages(c, usr, source, version, gui, dump)
    check_command_line(c, usr, version, gui, scratch)
    if gui:
        check_desktop_files(c, usr, version)
        check_window_starts(c, usr, scratch)


def tree(c, build, source, version, gui, scratch):
    prefix = scratch / "prefix"
    done = run(["cmake", "--install", str(build), "--prefix", str(prefix)])
    if not c.expect_eq(done.returncode, 0, f"cmake --install: {done.stderr[-1000:]}"):
        return
    check_usr(c, prefix, source, version, gui, scratch)


def deb(c, build, source, version, gui, scratch):
    out = scratch / "out"
    done = run(["cpack", "-G", "DEB", "--config", str(build / "CPackConfig.cmake"), "-B", str(out)], cwd=build)
    if not c.expect_eq(done.returncode, 0, f"cpack: {done.stdout[-2000:]}{done.stderr[-2000:]}"):
        return
    packages = sorted(out.glob("*.deb"))
    if not c.expect_eq(len(packages), 1, f"one package made ({packages})"):
        return
    package = packages[0]
    architecture = run(["dpkg", "--print-architecture"]).stdout.strip()
    c.expect_eq(package.name, f"lumora_{version}-1_{architecture}.deb", "package file name")

    info = run(["dpkg-deb", "-I", str(package)]).stdout
    fields = {}
    for line in info.splitlines():
        match = re.match(r"^ ([A-Za-z-]+): (.*)$", line)
        if match:
            fields[match.group(1)] = match.group(2)
    c.expect_eq(fields.get("Package"), "lumora", "Package")
    c.expect_eq(fields.get("Version"), f"{version}-1", "Version")
    c.expect_eq(fields.get("Architecture"), architecture, "Architecture")
    c.expect_eq(fields.get("Section"), "utils", "Section")
    c.expect(re.fullmatch(r"https://\S+/", fields.get("Homepage", "")), f"Homepage: {fields.get('Homepage')}")
    c.expect(re.fullmatch(r".+ <[^@ ]+@[^> ]+>", fields.get("Maintainer", "")), f"Maintainer: {fields.get('Maintainer')}")
    c.expect(fields.get("Description", "").strip(), "Description has a summary")
    long_lines = re.findall(r"^  (\S.*)$", info, re.M)
    c.expect(len(long_lines) >= 2, "Description has a long text")
    c.expect(all(len(line) < 80 for line in long_lines), "Description lines fit a terminal")
    c.expect("ISO image" in " ".join(long_lines), "Description names the ISO image")
    depends = {}
    for item in fields.get("Depends", "").split(","):
        name = item.strip().split(" ")[0]
        if name:
            depends[name] = item.strip()
    # Version bounds are what dpkg-shlibdeps adds; a hand-written list has none.
    c.expect(re.search(r"\(>= [0-9]", depends.get("libc6", "")), f"libc6 dependency computed: {depends}")
    c.expect("libsqlite3-0" in depends, f"sqlite library in Depends: {sorted(depends)}")
    if gui:
        for name in ("libqt6core6", "libqt6gui6", "libqt6widgets6", "qt6-qpa-plugins"):
            c.expect(name in depends, f"{name} in Depends: {sorted(depends)}")

    listing = run(["dpkg-deb", "-c", str(package)]).stdout.splitlines()
    entries = {}
    for line in listing:
        parts = line.split(None, 5)
        if len(parts) == 6:
            entries[parts[5].split(" -> ")[0]] = (parts[0], parts[1])
    c.expect(entries and all(path.startswith("./usr/") or path == "./" for path in entries),
             f"everything under /usr: {[p for p in entries if not p.startswith('./usr/')][:5]}")
    c.expect(all(owner == "root/root" for _, owner in entries.values()), "files owned by root")
    for name in ["lumora-drive"] + (["lumora"] if gui else []):
        c.expect_eq(entries.get(f"./usr/bin/{name}", ("", ""))[0], "-rwxr-xr-x", f"mode of /usr/bin/{name}")
    c.expect(not [p for p in entries if p.endswith((".a", ".h", ".o"))], "no build leftovers in the package")

    root = scratch / "root"
    done = run(["dpkg", "-x", str(package), str(root)])
    if not c.expect_eq(done.returncode, 0, f"dpkg -x: {done.stderr}"):
        return
    sections = run(["readelf", "-S", "-W", str(root / "usr/bin/lumora-drive")]).stdout
    c.expect(".debug_info" not in sections, "the packaged binaries are stripped")
    check_usr(c, root / "usr", source, version, gui, scratch)


def png_pixels(path):
    """Width, height and the decompressed scan lines of a PNG."""
    data = path.read_bytes()
    size = png_size(path)
    chunks, at = [], 8
    while at + 8 <= len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        if data[at + 4:at + 8] == b"IDAT":
            chunks.append(data[at + 8:at + 8 + length])
        at += 12 + length
    return size, zlib.decompress(b"".join(chunks)) if chunks else b""


def screenshot(c, build, source, version, gui, scratch):
    output = scratch / "shot.png"
    done = run([sys.executable, str(source / "dist/screenshot.py"), str(build / "app/lumora"),
                str(build / "tools/lumora-drive"), str(output)])
    if not c.expect_eq(done.returncode, 0, f"screenshot.py: {done.stderr}"):
        return
    size, pixels = png_pixels(output)
    c.expect(size and size[0] >= 400 and size[1] >= 400, f"the screenshot is a window's size: {size}")
    # An empty or black screen compresses to a handful of byte values; the
    # window with its texts, check marks and the fill bar to many.
    c.expect(len(set(pixels)) > 64, f"the screenshot shows something: {len(set(pixels))} byte values")
    c.expect(not list(scratch.glob("*.part")), "no partial file left")


def main():
    modes = {"tree": tree, "deb": deb, "screenshot": screenshot}
    if len(sys.argv) < 5 or sys.argv[1] not in modes:
        print(__doc__, file=sys.stderr)
        return 2
    mode, build, source, version = sys.argv[1], Path(sys.argv[2]), Path(sys.argv[3]), sys.argv[4]
    gui = "--gui" in sys.argv[5:]
    c = Checks()
    scratch = Path(tempfile.mkdtemp(prefix=f"lumora-install-{mode}-"))
    try:
        modes[mode](c, build.resolve(), source.resolve(), version, gui, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for failure in c.failures:
        print("FAIL:", failure)
    if not c.failures:
        print(f"{mode}: all checks passed")
    return 1 if c.failures else 0


if __name__ == "__main__":
    sys.exit(main())
