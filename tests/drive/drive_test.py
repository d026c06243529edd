#!/usr/bin/env python3
"""End-to-end scenarios: the built lumora-drive runs a script against real
temporary folders, and its JSON dumps and the files it left are checked.

usage: drive_test.py LUMORA_DRIVE SCENARIO [--documents=FOLDER] [--version=VERSION] [--wine=WINE]
       drive_test.py LUMORA_DRIVE forget_keys --wine=WINE

With --wine the driver is a Windows program run under Wine: it sees this
system's files through drive Z: and keeps its settings under a registry key
of its own.
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import uuid
from pathlib import Path

ASK_CREATE = "指定されたフォルダは存在しません。作成しますか？"
# Under Wine each scenario keeps its settings in a key of its own beneath this
# one; forget_keys removes them all once every scenario has run.
KEYS = "Software\\LumoraDriveTests"


class Scenario:
    def __init__(self, drive, documents, version=None, wine=None):
        self.drive = drive
        self.documents = documents
        self.version = version
        self.wine = wine
        self.stderr = ""
        self.failures = []
        self.temp = tempfile.TemporaryDirectory(prefix="lumora-drive-test-")
        self.root = Path(self.temp.name)
        if wine:
            self.sep = "\\"
            self.store = KEYS + "\\" + uuid.uuid4().hex
        else:
            self.sep = "/"
            self.store = str(self.root / "config" / "registry.db")

    def native(self, path):
        """A path of this system as the driver names it."""
        return "Z:" + str(path).replace("/", "\\") if self.wine else str(path)

    def cleanup(self):
        self.temp.cleanup()

    def expect(self, condition, what):
        if not condition:
            self.failures.append(what)

    def expect_eq(self, actual, expected, what):
        if actual != expected:
            self.failures.append(f"{what}: expected {expected!r}, got {actual!r}")

    def make_file(self, relative, data):
        path = self.root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data if isinstance(data, bytes) else data.encode())
        return path

    def launch(self, arguments, script=""):
        env = dict(os.environ)
        # Nothing may reach the real user's settings, whatever the script does.
        env["XDG_CONFIG_HOME"] = str(self.root / "xdg")
        env["HOME"] = str(self.root / "home")
        command = [self.wine, self.drive] if self.wine else [self.drive]
        done = subprocess.run([*command, *arguments], input=script.encode(), capture_output=True, env=env,
                              cwd=self.root, timeout=90)
        if self.wine:
            done.stdout = done.stdout.replace(b"\r\n", b"\n")
            done.stderr = done.stderr.replace(b"\r\n", b"\n")
        self.stderr = done.stderr.decode(errors="replace")
        return done

    def run(self, lines, expect_rc=0, options=()):
        """Runs one script; returns the parsed dumps."""
        script = "\n".join([f"store {self.store}"] + lines) + "\n"
        done = self.launch(list(options), script)
        self.expect_eq(done.returncode, expect_rc, "exit code (stderr: %s)" % self.stderr)
        dumps = []
        for number, line in enumerate(done.stdout.decode().splitlines(), 1):
            try:
                dumps.append(json.loads(line))
            except json.JSONDecodeError as error:
                self.failures.append(f"output line {number} is not JSON ({error}): {line[:200]}")
        return dumps

    @staticmethod
    def names(dump):
        return [row["cells"][0] for row in dump["rows"]]

    @staticmethod
    def texts(dump):
        return [message["text"] for message in dump["messages"]]


def scan_check_dump(s):
    source = s.root / "src"
    s.make_file("src/big.bin", b"b" * 30000)
    s.make_file("src/small.txt", b"s" * 100)
    s.make_file("src/mid.dat", b"m" * 10240)
    (source / "folder").mkdir()
    dumps = s.run([
        "time 1103970600",
        f"type 1000 {s.native(source)}",
        "click 1002",
        "check mid.dat",
        "check big.bin",
        "dump",
        "uncheck big.bin",
        "select 1008 1",
        "dump",
    ])
    if len(dumps) != 2:
        s.failures.append(f"expected 2 dumps, got {len(dumps)}")
        return
    first, second = dumps
    s.expect_eq(first["dialog"], 102, "main dialog")
    s.expect_eq(first["open"], True, "dialog open")
    # Rows sorted by their KB cells, smallest first; the folder is no row.
    s.expect_eq(s.names(first), ["small.txt", "mid.dat", "big.bin"], "row order")
    s.expect_eq([row["cells"][1] for row in first["rows"]], ["1", "10", "29"], "KB cells")
    s.expect_eq([row["cells"][2] for row in first["rows"]], ["1", "1", "1"], "MB cells")
    s.expect_eq([row["cells"][3] for row in first["rows"]], ["0.00", "0.00", "0.00"], "GB cells")
    s.expect_eq([row["cells"][5] for row in first["rows"]],
                [s.native(source / n) for n in ("small.txt", "mid.dat", "big.bin")], "full paths")
    s.expect_eq([row["checked"] for row in first["rows"]], [False, True, True], "checks")
    s.expect_eq(first["edits"]["1005"], "39", "total")
    s.expect_eq(first["edits"]["1006"], "4596100", "target")
    s.expect_eq(first["difference"]["text"], "4596061 余裕", "difference")
    s.expect_eq(first["progress"], 0, "fill bar")
    s.expect_eq([c["width"] for c in first["columns"]], [360, 80, 0, 0, 120, 0], "column widths in KB")
    s.expect(first["edits"]["1004"].startswith(s.native(source) + s.sep + "pack") and
             len(first["edits"]["1004"]) == len(s.native(source)) + 5 + 12,
             "default output folder: " + first["edits"]["1004"])
    s.expect_eq(first["settings"].get("defpath"), s.native(source), "saved source folder")
    s.expect_eq(first["messages"], [], "no message")

    s.expect_eq([row["checked"] for row in second["rows"]], [False, True, False], "checks after uncheck")
    s.expect_eq(second["edits"]["1005"], "0", "total in MB rounds down")
    s.expect_eq(second["edits"]["1006"], "4488", "target in MB")
    s.expect_eq([c["width"] for c in second["columns"]], [360, 0, 80, 0, 120, 0], "column widths in MB")
    s.expect_eq(second["settings"].get("deftani"), 1, "saved unit")


def packaging_with_answers(s):
    source = s.root / "src"
    s.make_file("src/one.txt", "first file")
    s.make_file("src/two.txt", "second file, a little longer")
    s.make_file("src/three.txt", "not checked")
    (s.root / "out").mkdir()
    target = s.root / "out" / "a" / "b"
    refused = s.root / "refused" / "x"
    dumps = s.run([
        f"type 1000 {s.native(source)}",
        "click 1002",
        "check one.txt",
        "check two.txt",
        "select 1014 1",
        f"pick {s.native(target)}",
        "click 1007",
        "answer yes",
        "click 1013",
        "dump",
        "replace yes",
        "replace no",
        "click 1013",
        "dump",
        f"type 1004 {s.native(refused)}",
        "answer no",
        "click 1013",
        "select 1014 0",
        f"type 1004 {s.native(target)}",
        "click 1013",
        "dump",
    ])
    if len(dumps) != 3:
        s.failures.append(f"expected 3 dumps, got {len(dumps)}")
        return
    copied, again, moved = dumps
    s.expect_eq(copied["edits"]["1004"], s.native(target), "picked output folder")
    s.expect_eq([(m["text"], m["buttons"], m["answer"]) for m in copied["messages"]],
                [(ASK_CREATE, "yesno", "yes"), ("2個のファイルをコピーしました", "ok", "ok")], "copy messages")
    s.expect_eq({m["caption"] for m in copied["messages"]}, {"lumora"}, "caption is the program name")
    s.expect_eq({m["icon"] for m in copied["messages"]}, {"exclamation"}, "default icon")
    s.expect_eq(copied["settings"].get("defhowtouse"), 1, "saved operation")

    # The second copy meets both files: replaced once, kept once.
    s.expect_eq(again["replaceQuestions"], 2, "replace questions")
    s.expect_eq(s.texts(again), ["1個のファイルをコピーしました"], "second copy")

    s.expect_eq(s.texts(moved), [ASK_CREATE, "出力先フォルダが無いため、ファイルのコピーが行えませんでした",
                                 "ファイルの移動が行えませんでした"], "refusal, then a move onto existing files")
    s.expect(not (s.root / "refused").exists(), "nothing created after No")
    s.expect_eq(sorted(p.name for p in target.iterdir()), ["one.txt", "two.txt"], "output folder")
    s.expect_eq((target / "one.txt").read_text(), "first file", "copied content")
    s.expect_eq(sorted(p.name for p in source.iterdir()), ["one.txt", "three.txt", "two.txt"], "sources kept")
    s.expect_eq(moved["settings"].get("defhowtouse"), 0, "saved operation after change")


def export_lists(s):
    source = s.root / "src"
    s.make_file("src/a, b.txt", "x" * 5000)
    s.make_file("src/c.txt", "y" * 3000)
    out = s.root / "out"
    out.mkdir()
    dumps = s.run([
        f"type 1000 {s.native(source)}",
        "click 1002",
        "check 0",
        "check 1",
        "select 1014 2",
        f"type 1004 {s.native(out)}",
        f"save {s.native(out)}{s.sep}list",
        "click 1013",
        "dump",
        "select 1014 3",
        "save cancel",
        "click 1013",
        "dump",
        f"save {s.native(out)}{s.sep}paths.txt",
        "click 1013",
        "dump",
    ])
    if len(dumps) != 3:
        s.failures.append(f"expected 3 dumps, got {len(dumps)}")
        return
    csv, cancelled, text = dumps
    order = [row["cells"][5] for row in csv["rows"]]
    s.expect_eq(order, [s.native(source / "c.txt"), s.native(source / "a, b.txt")], "rows by size")
    folder = s.native(out) + s.sep
    s.expect_eq(s.texts(csv), [f"ファイル名 {folder}list.csv でCSVファイルを作成しました。"], "csv message")
    s.expect_eq((out / "list.csv").read_bytes(), ("".join(p + "," for p in order)).encode(), "csv content")
    s.expect_eq(csv["saveDialogs"], [{"initial": f"{folder}package.csv", "filter": "CSVファイル(カンマ区切り)|*.csv||"}],
                "csv save dialog")
    s.expect_eq(s.texts(cancelled), [], "cancelled save shows nothing")
    s.expect_eq(s.texts(text), [f"ファイル名 {folder}paths.txt でテキストファイルを作成しました。"], "text message")
    s.expect_eq((out / "paths.txt").read_bytes(), ("".join(p + "\r\n" for p in order)).encode(), "text content")
    s.expect_eq([d["initial"] for d in text["saveDialogs"]],
                [f"{folder}package.csv", f"{folder}package.txt", f"{folder}package.txt"], "save dialogs")
    s.expect_eq(sorted(p.name for p in out.iterdir()), ["list.csv", "paths.txt"], "no other file left")


def settings_restored(s):
    first = s.run([
        "set-dword defmedia 4",
        "set-string defmokuhyou 4.2",
        "set-dword deftani 2",
        "set-dword defhowtouse 3",
        "set-string defpath /some/where else",
        "dump",
        "select 1008 1",
        "dump",
    ])
    second = s.run(["dump"])
    third = s.run(["delete-key", "set-dword deftani 7", "set-bytes defhowtouse 3 02 00", "dump"])
    if len(first) != 2 or len(second) != 1 or len(third) != 1:
        s.failures.append(f"dumps: {len(first)}, {len(second)}, {len(third)}")
        return
    restored, changed = first
    s.expect_eq(restored["combos"], {"1008": 2, "1009": 4, "1014": 3}, "restored selections")
    s.expect_eq(restored["edits"]["1006"], "4.2", "restored target text")
    s.expect_eq(restored["edits"]["1000"], "/some/where else", "restored source folder")
    s.expect_eq(restored["rows"], [], "no scan at start")
    s.expect_eq(restored["settings"], {"deftani": 2, "defmedia": 4, "defmokuhyou": "4.2", "defhowtouse": 3,
                                       "defpath": "/some/where else"}, "stored values")
    # A new unit empties the custom target; the stored text stays.
    s.expect_eq(changed["edits"]["1006"], "", "target emptied by the unit change")
    s.expect_eq(changed["settings"]["deftani"], 1, "unit saved at once")
    s.expect_eq(changed["settings"]["defmokuhyou"], "4.2", "old custom target kept")

    again = second[0]
    s.expect_eq(again["combos"], {"1008": 1, "1009": 4, "1014": 3}, "restored in a new process")
    s.expect_eq(again["edits"]["1006"], "4.2", "custom target back")

    odd = third[0]
    s.expect_eq(odd["combos"], {"1008": -1, "1009": 0, "1014": 2}, "unit out of range, two-byte operation")
    s.expect_eq(odd["settings"].get("deftani"), 0xFFFFFFFF, "no unit saved as -1")
    s.expect_eq(odd["edits"]["1000"], "", "deleted key: no source folder")

    if s.wine:
        # The key may be named with its hive; the settings are the same.
        plain = s.run(["dump"])
        done = s.launch([], f"store HKEY_CURRENT_USER\\{s.store}\ndump\n")
        s.expect(plain and plain[0]["settings"], "settings kept under the key")
        s.expect_eq((done.returncode, json.loads(done.stdout.decode() or "{}").get("settings")),
                    (0, plain[0]["settings"] if plain else None), "the key named with its hive")
        # A file's path, as a script for Linux names the store, is no key: the
        # line fails and -e keeps the window from opening on the user's settings.
        for place in (s.native(s.root / "registry.db"), "/tmp/registry.db", "\\Software\\X"):
            done = s.launch(["-e"], f"store {place}\ndump\n")
            s.expect_eq((done.returncode, done.stdout), (2, b""), f"store {place}")
            s.expect(s.stderr.startswith("lumora-drive: line 1: store takes a key under HKEY_CURRENT_USER"),
                     f"store {place} says why: {s.stderr!r}")


def about_documents(s):
    dumps = s.run([
        "click 1019",
        "dump",
        "click 1021",
        "click 1022",
        # A clicked button keeps the focus, so Enter would press it again here.
        "key escape",
        "syscommand 31",
        "key enter",
        "syscommand 32",
        "minimize 36 36",
        "dump",
    ])
    if len(dumps) != 2:
        s.failures.append(f"expected 2 dumps, got {len(dumps)}")
        return
    about, main = dumps
    s.expect_eq(about["dialog"], 100, "About dialog on top")
    s.expect_eq(about["focus"], 1, "OK has the focus")
    s.expect_eq(main["dialog"], 102, "back in the main dialog")
    s.expect_eq(main["open"], True, "main dialog still open")
    s.expect_eq(main["dialogsShown"], [102, 100, 100], "About opened by the button and by system command 31 only")
    s.expect_eq(main["systemMenu"][-2:], [{"id": 0, "text": ""}, {"id": 16, "text": "バージョン情報 Zelvano(&A)..."}],
                "system menu entry")
    s.expect_eq(main["iconDrawnAt"], [2, 2], "minimised icon position")
    if s.documents:
        expected = [Path(s.documents) / "Help" / "index.htm", Path(s.documents) / "寄付について.txt"]
        for path in expected:
            s.expect(path.is_file(), f"document present beside the driver: {path}")
        s.expect_eq(main["documentsOpened"], [s.native(path) for path in expected], "documents found beside the program")
        manual = expected[0].read_text(encoding="utf-8")
        for word in ("自動選択", "振り分け", "registry.db", "XDG_CONFIG_HOME"):
            s.expect(word in manual, f"manual mentions {word}")
    else:
        s.expect_eq(main["documentsOpened"], ["Help/index.htm", "寄付について.txt"], "documents by bare name")


def long_jobs(s):
    source = s.root / "src"
    for name in ("a.txt", "b.txt", "c.txt"):
        s.make_file(f"src/{name}", "new " + name)
    for name in ("b.txt", "c.txt"):
        s.make_file(f"out/{name}", "old " + name)
    out = s.root / "out"
    moved = s.root / "moved"
    moved.mkdir()
    dumps = s.run([
        f"type 1000 {s.native(source)}",
        "click 1002",
        "check a.txt",
        "check b.txt",
        "check c.txt",
        "select 1014 1",
        f"type 1004 {s.native(out)}",
        "replace no-to-all",
        "click 1013",
        "dump",
        "replace yes-to-all",
        "click 1013",
        "dump",
        "select 1014 0",
        f"type 1004 {s.native(moved)}",
        "cancel-job after-files 1",
        "click 1013",
        "dump",
    ])
    if len(dumps) != 3:
        s.failures.append(f"expected 3 dumps, got {len(dumps)}")
        return
    kept, replaced, stopped = dumps
    s.expect_eq(s.texts(kept), ["1個のファイルをコピーしました"], "no to all: only the new file")
    s.expect_eq(kept["replaceQuestions"], 1, "one question for the rest of the job")
    s.expect_eq(s.texts(replaced), ["3個のファイルをコピーしました"], "yes to all")
    s.expect_eq(replaced["replaceQuestions"], 2, "again one question")
    for name in ("a.txt", "b.txt", "c.txt"):
        s.expect_eq((out / name).read_text(), "new " + name, f"{name} replaced")
    s.expect_eq(s.texts(stopped), ["1個のファイルを移動したところで中止しました。"
                                   "移動したファイルは出力先フォルダに残っています。"], "stopped move")
    s.expect_eq(len(list(moved.iterdir())), 1, "one file moved")
    s.expect_eq(len(list(source.iterdir())), 2, "two files left")
    job = stopped["jobs"][-1]
    s.expect_eq((job["files"], job["finished"], job["stopped"]), (3, 1, True), "the stopped job")
    s.expect_eq(job["bytes"], sum(len("new " + n) for n in ("a.txt", "b.txt", "c.txt")), "the job's bytes")


def failing_lines(s):
    """Every line the driver cannot carry out is reported and makes the exit
    status 2, and the state is left as it was; its good twin passes."""
    s.make_file("src/a.txt", "a")
    # Each case starts from no settings, whatever the one before it saved.
    prefix = ["delete-key", f"type 1000 {s.native(s.root / 'src')}", "click 1002"]
    first = 2 + len(prefix)
    cases = [
        # lines, the line that fails (None: all pass), reason, dumps printed
        (["select 1014 4"], None, "", 1),
        (["select 1014 9"], 0, "no item 9 (the list has 7)", 1),
        (["select 1014 -1"], 0, "no item -1 (the list has 7)", 1),
        (["select 1008 3"], 0, "no item 3 (the list has 3)", 1),
        (["select 1003 0"], 0, "no list with that id", 1),
        (["header 5", "width 2 0"], None, "", 1),
        (["header 6"], 0, "no such column", 1),
        (["width 6 10"], 0, "no such column", 1),
        (["width 2 -5"], 0, "width takes a number of pixels", 1),
        (["focus 4242"], 0, "no control with that id", 1),
        # 2**32 + 1002 is not the button 1002 in disguise.
        (["click 4294968298"], 0, "unknown action", 1),
        (["check b.txt"], 0, "no such row", 1),
        (["check 1"], 0, "no such row", 1),
        (["minimize -1 36"], 0, "minimize takes the client width and height", 1),
        (["cancel-job after-files 4294967296"], 0, "cancel-job takes a count", 1),
        (["frobnicate"], 0, "unknown action", 1),
        # Lines after the window closed never run, and say so.
        (["key escape"], 1, "the window is already closed", 0),
    ]
    for lines, failing, reason, dump_count in cases:
        script = prefix + lines + ["dump"]
        dumps = s.run(script, expect_rc=0 if failing is None else 2)
        s.expect_eq(len(dumps), dump_count, f"dumps after {lines}")
        if failing is None:
            s.expect_eq(s.stderr, "", f"nothing reported for {lines}")
        else:
            line = script[failing + len(prefix)]
            s.expect_eq(s.stderr, f"lumora-drive: line {first + failing}: {reason}: {line}\n", f"report of {lines}")
        if dumps:
            dump = dumps[-1]
            s.expect_eq(dump["combos"]["1014"], 4 if lines == ["select 1014 4"] else 0, f"operation after {lines}")
            s.expect_eq(dump["combos"]["1008"], 0, f"unit after {lines}")
            s.expect_eq([row["checked"] for row in dump["rows"]], [False], f"checks after {lines}")
            s.expect_eq(dump["focus"], 1002, f"focus after {lines}")


def stop_at_first_failure(s):
    """With -e a failed line ends the script: a move that was to follow a
    check never runs. Without it the script goes on, as it always did."""
    cases = [
        # options, check lines, exit status, files moved, dumps, the stop report
        (["-e"], ["check a.txt", "check missing.txt"], 2, [], 0, "stopped after line 5"),
        ([], ["check a.txt", "check missing.txt"], 2, ["a.txt"], 1, None),
        (["-e"], ["check a.txt", "check b.txt"], 0, ["a.txt", "b.txt"], 1, None),
    ]
    for options, checks, rc, moved, dump_count, stop in cases:
        source = s.root / "src"
        out = s.root / "out"
        for folder in (source, out):
            if folder.exists():
                for path in folder.iterdir():
                    path.unlink()
        s.make_file("src/a.txt", "aaa")
        s.make_file("src/b.txt", "bbb")
        out.mkdir(exist_ok=True)
        dumps = s.run([f"type 1000 {s.native(source)}", "click 1002", *checks, "select 1014 0", f"type 1004 {s.native(out)}",
                       "click 1013", "dump"], expect_rc=rc, options=options)
        what = f"{options} {checks}"
        s.expect_eq(sorted(p.name for p in out.iterdir()), moved, f"moved files, {what}")
        s.expect_eq(sorted(p.name for p in source.iterdir()), sorted({"a.txt", "b.txt"} - set(moved)),
                    f"files left, {what}")
        s.expect_eq(len(dumps), dump_count, f"dumps, {what}")
        s.expect_eq(f"lumora-drive: {stop}\n" in s.stderr, stop is not None, f"stop report, {what}: {s.stderr!r}")

    # A setting line that fails stops the script before the window opens, and
    # a failure inside the About window ends it there too.
    for lines in (["cd /nonexistent/folder", "dump"], ["click 1019", "select 1014 1", "key escape", "dump"]):
        dumps = s.run(lines, expect_rc=2, options=["-e"])
        s.expect_eq(dumps, [], f"nothing runs after the failure in {lines}")
        s.expect_eq(s.stderr.count("lumora-drive: line "), 1, f"one failure reported for {lines}: {s.stderr!r}")


def names_beyond_the_code_page(s):
    """The script's own path and the folder of a cd line may hold letters
    that Japanese Windows' ANSI code page cannot spell."""
    folder = s.root / "Köln 한국 ソース"
    s.make_file("Köln 한국 ソース/Ärger.txt", "x" * 2048)
    s.make_file("Köln 한국 ソース/日本.txt", "y" * 100)
    script = s.make_file("台本 Ünïcode/走らせる.txt", "\n".join([
        f"store {s.store}",
        f"cd {s.native(folder)}",
        f"type 1000 {s.native(folder)}",
        "click 1002",
        "check Ärger.txt",
        "dump",
    ]) + "\n")
    done = s.launch([s.native(script)])
    s.expect_eq(done.returncode, 0, "exit code (stderr: %s)" % s.stderr)
    dumps = [json.loads(line) for line in done.stdout.decode().splitlines() if line.startswith("{")]
    if len(dumps) != 1:
        s.failures.append(f"expected 1 dump, got {len(dumps)}: {s.stderr!r}")
        return
    s.expect_eq(s.names(dumps[0]), ["日本.txt", "Ärger.txt"], "rows")
    s.expect_eq(dumps[0]["edits"]["1005"], "2", "total")
    missing = s.launch([s.native(s.root / "台本 Ünïcode" / "無い.txt")])
    s.expect_eq(missing.returncode, 2, "a script that is not there")
    s.expect("cannot read" in s.stderr and "無い.txt" in s.stderr, f"the missing script named: {s.stderr!r}")


def tool_verbs():
    tools = Path(__file__).resolve().parents[2] / "tools"
    verbs = set()
    for path in tools.glob("*.cpp"):
        verbs.update(re.findall(r'verb == "([a-z-]+)"', path.read_text(encoding="utf-8")))
    return verbs


def help_and_options(s):
    for option in ("--help", "-h"):
        done = s.launch([option])
        s.expect_eq(done.returncode, 0, f"{option} exit status")
        s.expect_eq(s.stderr, "", f"{option} writes to standard output only")
        text = done.stdout.decode()
        verbs = tool_verbs()
        s.expect(len(verbs) > 20, f"verbs found in tools/: {sorted(verbs)}")
        for verb in sorted(verbs):
            s.expect(re.search(rf"^  ([a-z-]+ [^\n]*, )?{re.escape(verb)}\b", text, re.M),
                     f"{option} lists the verb {verb}")
        s.expect(re.search(r"^  -e\s", text, re.M), f"{option} explains -e")
        s.expect("4 ISO image" in text, f"{option} names the ISO image operation")
        s.expect("5 an ISO image per memo" in text and "6 a folder per memo" in text,
                 f"{option} names the per-memo operations")
        s.expect("7 BD-R 50 GB" in text, f"{option} names the disc kinds")

    done = s.launch(["--version"])
    s.expect_eq((done.returncode, done.stdout.decode(), s.stderr),
                (0, f"lumora-drive {s.version}\n", ""), "--version")

    s.make_file("script.txt", f"store {s.store}\ndump\n")
    s.make_file("-e", f"store {s.store}\ndump\n")
    for arguments, script in ((["script.txt"], ""), (["-"], f"store {s.store}\ndump\n"), (["--", "-e"], ""),
                              (["-e", "script.txt"], "")):
        done = s.launch(arguments, script)
        s.expect_eq((done.returncode, len(done.stdout.decode().splitlines()), s.stderr), (0, 1, ""),
                    f"lumora-drive {arguments}")

    for arguments in (["-x"], ["--verbose"], ["script.txt", "script.txt"], ["missing.txt"]):
        done = s.launch(arguments, f"store {s.store}\ndump\n")
        s.expect_eq(done.returncode, 2, f"exit status of lumora-drive {arguments}")
        s.expect_eq(done.stdout, b"", f"no output from lumora-drive {arguments}")
        s.expect(s.stderr.startswith("lumora-drive: "), f"lumora-drive {arguments} says why: {s.stderr!r}")


def disc_sets(s):
    """A plan written in one go: one image per memo, then one folder per memo."""
    source = s.root / "src"
    contents = {}
    for number in range(1, 6):
        data = bytes([number]) * (300000 + number * 1000)
        contents[f"f{number}.bin"] = data
        s.make_file(f"src/f{number}.bin", data)
    out = s.root / "out"
    dumps = s.run([f"type 1000 {s.native(source)}", "click 1002", "select 1009 4", "select 1008 1", "type 1006 1",
                   "click 1026", "dump", f"pick {s.native(out)}", "click 1007", "select 1014 5", "answer yes",
                   "click 1013", "dump", "select 1014 6", "click 1013", "dump"])
    if len(dumps) != 3:
        s.expect(False, "three dumps")
        return
    planned, images, folders = dumps
    memos = len(planned["memos"])
    s.expect(memos >= 2, "the plan needs several discs")
    s.expect_eq(images["settings"].get("defhowtouse"), 5, "saved operation 5")
    s.expect_eq(s.texts(images)[1].splitlines()[0], f"{memos}枚分のISOイメージを作成しました。", "images report")
    s.expect_eq(s.texts(folders)[0].splitlines()[0], f"{memos}枚分、5個のファイルをコピーしました。",
                "folders report")
    names = sorted(p.name for p in out.iterdir())
    s.expect_eq(names, sorted([f"disc{n:02d}" for n in range(1, memos + 1)] +
                              [f"disc{n:02d}.iso" for n in range(1, memos + 1)]), "output folder")
    copied = {}
    for folder in out.glob("disc??"):
        if folder.is_dir():
            for path in folder.iterdir():
                copied[path.name] = path.read_bytes()
    s.expect_eq(copied, contents, "every file copied once, byte for byte")


SCENARIOS = {f.__name__: f for f in (scan_check_dump, packaging_with_answers, export_lists, settings_restored,
                                     about_documents, long_jobs, failing_lines, stop_at_first_failure,
                                     help_and_options, disc_sets, names_beyond_the_code_page)}



def forget_keys(wine):
    """Removes the keys of every scenario run under Wine; none is there when
    nothing ran, and that is no failure."""
    subprocess.run([wine, "reg", "delete", "HKCU\\" + KEYS, "/f"], capture_output=True, timeout=90)
    return 0


def main(argv):
    if len(argv) == 4 and argv[2] == "forget_keys" and argv[3].startswith("--wine="):
        return forget_keys(argv[3].split("=", 1)[1])
    if len(argv) < 3 or argv[2] not in SCENARIOS:
        print(__doc__, "scenarios:", ", ".join(SCENARIOS), file=sys.stderr)
        return 2
    documents = None
    version = None
    wine = None
    for extra in argv[3:]:
        if extra.startswith("--documents="):
            documents = extra.split("=", 1)[1]
        elif extra.startswith("--version="):
            version = extra.split("=", 1)[1]
        elif extra.startswith("--wine="):
            wine = extra.split("=", 1)[1]
    scenario = Scenario(argv[1], documents, version, wine)
    try:
        SCENARIOS[argv[2]](scenario)
    finally:
        scenario.cleanup()
    for failure in scenario.failures:
        print("FAIL:", failure, file=sys.stderr)
    return 1 if scenario.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
