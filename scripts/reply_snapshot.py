#!/usr/bin/python3
"""Snapshot of tabulane-call's replies over the test fixtures.

    python3 scripts/reply_snapshot.py --call BIN --out DIR

Runs a table of calls of every built command through BIN (a tabulane-call
binary) and writes one file per call under DIR/<command>/: the argument text,
the exit status, the reply as printed, and the files the call left behind
(names and SHA-256 of their contents; a workbook entry by entry). Run it with
two binaries and compare the folders with `diff -r`: a refactoring that keeps
every reply, text and file gives no difference.

The calls come from one table (COMMANDS): each command's good arguments and
the kind of each argument. From that table the script makes, for every
argument, the call without it, with null and with values of the wrong kind;
for every record, its array form of the right and of a wrong length, each
field missing, of the wrong type and given twice; the same one level down for
the records inside a record or a list. The body itself is tried as an array,
a text and an empty object.

Every call runs in a fresh sandbox: the fixtures copied to <SANDBOX>/fx, an
empty output folder <SANDBOX>/out and a home folder <SANDBOX>/home holding
the saved schemes of scheme_seeds() (HOME and XDG_DATA_HOME point there).
The sandbox's path is written as <SANDBOX>; clock values (a scheme's
updatedAt, a new scheme's id) are written as <TIME>.
"""

import argparse
import concurrent.futures
import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(os.path.dirname(HERE), "tests", "fixtures")

# ---------------------------------------------------------------- value kinds
#
# A kind is a name ("text", "u32", ...) or a record name from RECORDS, or
# ("list", record) / ("opt_list", record) for a list of records.

# Values of the wrong kind for each plain kind (null comes separately).
WRONG = {
    "text": [1, ["a"], True],
    "u32": ["1", -1, 4294967296, 1.5],
    "opt_u32": ["1", -1, 4294967296],
    "opt_num": ["20", True, [1]],
    "bool": ["true", 0],
    "texts": ["a", [1], {"a": 1}, [None]],
    "bytes": [[256], [-1], [1.5], ["1"], "AQ=="],
}


class Dup:
    """An object written with a key given twice: `pairs` in this order."""

    def __init__(self, pairs):
        self.pairs = pairs


def dump(v):
    """JSON text of v (Dup objects keep their repeated keys)."""
    if isinstance(v, Dup):
        return "{" + ",".join(json.dumps(k, ensure_ascii=False) + ":" + dump(x) for k, x in v.pairs) + "}"
    if isinstance(v, dict):
        return "{" + ",".join(json.dumps(k, ensure_ascii=False) + ":" + dump(x) for k, x in v.items()) + "}"
    if isinstance(v, list):
        return "[" + ",".join(dump(x) for x in v) + "]"
    return json.dumps(v, ensure_ascii=False)


# Record name -> its fields in order: (key, kind, in_array_form).
RECORDS = {
    "MergeFileSelection": [("path", "text", True), ("sheetNames", "texts", True)],
    "OverlayRequest": [("basePath", "text", True), ("overlayPaths", "texts", True)],
    "SplitRequest": [
        ("path", "text", True), ("sheetName", "text", True), ("mode", "text", True),
        ("rowsPerFile", "u32", True), ("splitColumn", "text", True), ("keepHeader", "bool", True),
        ("outputDir", "text", True), ("splitColumnIndex", "opt_u32", False)],
    "SplitRowsRequest": [
        ("path", "text", True), ("sheetName", "text", True), ("splitColumn", "text", True),
        ("delimiter", "text", True), ("trim", "bool", True), ("dropEmpty", "bool", True),
        ("outputPath", "text", True), ("splitColumnIndex", "opt_u32", False)],
    "ReplaceRule": [("find", "text", True), ("replace", "text", True)],
    "ReplaceScope": [("headerRow", "u32", True), ("columnScope", "text", True), ("columns", "texts", True)],
    "BatchReplaceFileJob": [("path", "text", True), ("sheetNames", "texts", True), ("outputPath", "text", True)],
    "ReplaceScheme": [
        ("id", "text", True), ("name", "text", True), ("updatedAt", "text", True), ("mode", "text", True),
        ("rules", ("list", "ReplaceRule"), True), ("scope", "ReplaceScope", True)],
    "CellMapping": [("templateCell", "text", True), ("sourceColumn", "text", True)],
    "TemplateFillRequest": [
        ("templatePath", "text", True), ("templateSheet", "text", True), ("dataPath", "text", True),
        ("dataSheet", "text", True), ("dataHeaderRow", "u32", True), ("dataRow", "u32", True),
        ("mappings", ("list", "CellMapping"), True)],
    "TemplateFillBatchJob": [
        ("templatePath", "text", True), ("templateSheet", "text", True),
        ("mappings", ("list", "CellMapping"), True), ("outputPath", "text", True)],
    "TemplateFillBatchRequest": [
        ("dataPath", "text", True), ("dataSheet", "text", True), ("dataHeaderRow", "u32", True),
        ("dataRow", "u32", True), ("jobs", ("list", "TemplateFillBatchJob"), True)],
    "TemplateFillScheme": [
        ("id", "text", True), ("name", "text", True), ("updatedAt", "text", True),
        ("templatePath", "text", True), ("templateSheet", "text", True), ("dataPath", "text", True),
        ("dataSheet", "text", True), ("dataHeaderRow", "u32", True), ("mappings", ("list", "CellMapping"), True)],
}


def record_variants(name, good, depth):
    """(label, value) pairs: the record `good` of RECORDS[name] made wrong."""
    fields = RECORDS[name]
    positional = [f for f in fields if f[2]]
    arr = [good.get(k) for k, _, _ in positional]
    out = [
        ("array", arr),
        ("array_short", arr[:-1]),
        ("array_one", arr[:1]),
        ("array_long", arr + [arr[-1]]),
        ("array_empty", []),
        ("array_wrong_first", [17] + arr[1:]),
        ("object_empty", {}),
        ("object_extra_key", dict(good, extraKey=[1, {"x": None}])),
    ]
    for key, kind, _ in fields:
        without = {k: v for k, v in good.items() if k != key}
        out.append((f"no_{key}", without))
        out.append((f"null_{key}", dict(good, **{key: None})))
        for i, w in enumerate(wrong_values(kind)):
            out.append((f"wrong{i}_{key}", dict(good, **{key: w})))
        if key in good:
            pairs = list(good.items())
            w = wrong_values(kind)[0]
            out.append((f"dup_{key}_wrong_first", Dup([(key, w)] + pairs)))
            out.append((f"dup_{key}_wrong_last", Dup(pairs + [(key, w)])))
            out.append((f"dup_{key}_same", Dup(pairs + [(key, good[key])])))
        if depth > 0 and key in good:
            for label, v in kind_variants(kind, good[key], depth - 1, nested=True):
                out.append((f"{key}.{label}", dict(good, **{key: v})))
    return out


def wrong_values(kind):
    if isinstance(kind, tuple):
        return ["x", {"a": 1}, ["x"], [[]]]
    if kind in RECORDS:
        return ["x", 1, True]
    return WRONG[kind]


def kind_variants(kind, good, depth, nested=False):
    """(label, value) pairs of wrong or unusual values for an argument of `kind`."""
    out = []
    if nested:
        return ([(f"wrong{i}", w) for i, w in enumerate(wrong_values(kind))] +
                (record_variants(kind, good, depth) if kind in RECORDS else []) +
                (list_variants(kind, good, depth) if isinstance(kind, tuple) else []))
    if kind in RECORDS:
        out += record_variants(kind, good, depth)
    elif isinstance(kind, tuple):
        out += list_variants(kind, good, depth)
    return out


def list_variants(kind, good, depth):
    record = kind[1]
    out = [("list_empty", [])]
    if good:
        for label, v in record_variants(record, good[0], depth):
            out.append((f"[0].{label}", [v] + good[1:]))
        out.append(("list_second_wrong", good[:1] + [5]))
    return out


# ---------------------------------------------------------------- the table
#
# Command -> ordered list of (key, kind, good value). Paths: {FX} is the
# fixtures' copy, {OUT} the call's empty output folder.

FX = "{FX}"
OUT = "{OUT}"

TF_MAPPINGS = [{"templateCell": "B3", "sourceColumn": "营业收入"},
               {"templateCell": "C5", "sourceColumn": "日期"}]

COMMANDS = {
    "list_excel_sheets": [("path", "text", f"{FX}/merge/sales_a.xlsx")],
    "list_sheet_columns": [("path", "text", f"{FX}/merge/sales_a.xlsx"), ("sheetName", "text", "一月"),
                           ("headerRow", "u32", 1)],
    "preview_single_excel": [("path", "text", f"{FX}/merge/sales_a.xlsx"), ("sheetName", "text", "一月"),
                             ("headerRow", "u32", 1), ("maxRows", "u32", 5)],
    "read_file_bytes": [("path", "text", f"{FX}/merge/notes.csv")],
    "write_merge_file": [("path", "text", f"{OUT}/written.bin"), ("data", "bytes", [80, 75, 3, 4, 0, 255])],
    "preview_merge_excel": [
        ("paths", "texts", [f"{FX}/merge/sales_a.xlsx", f"{FX}/merge/titled_b.xlsx"]),
        ("selectedFiles", ("opt_list", "MergeFileSelection"),
         [{"path": f"{FX}/merge/sales_a.xlsx", "sheetNames": ["一月"]},
          {"path": f"{FX}/merge/titled_b.xlsx", "sheetNames": []}]),
        ("includeSource", "bool", True), ("headerRow", "u32", 1)],
    "merge_excel": "preview_merge_excel",
    "overlay_preview": [("req", "OverlayRequest",
                         {"basePath": f"{FX}/overlay/base.xlsx",
                          "overlayPaths": [f"{FX}/overlay/copy_a.xlsx", f"{FX}/overlay/copy_b.xlsx"]})],
    "overlay_apply": "overlay_preview",
    "split_preview": [("req", "SplitRequest",
                       {"path": f"{FX}/split/销售.xlsx", "sheetName": "一季度", "mode": "column", "rowsPerFile": 2,
                        "splitColumn": "城市", "keepHeader": True, "outputDir": f"{OUT}/parts",
                        "splitColumnIndex": 0})],
    "split_excel": "split_preview",
    "split_rows_preview": [("req", "SplitRowsRequest",
                            {"path": f"{FX}/split/rooms.xlsx", "sheetName": "名单", "splitColumn": "房间",
                             "delimiter": ",", "trim": True, "dropEmpty": True,
                             "outputPath": f"{OUT}/rows.xlsx", "splitColumnIndex": 1})],
    "split_rows_excel": "split_rows_preview",
    "inspect_sheets_dimensions": [("path", "text", f"{FX}/dims/two_sheets.xlsx")],
    "set_sheets_dimensions": [("path", "text", f"{FX}/dims/two_sheets.xlsx"), ("sheetNames", "texts", ["数据"]),
                              ("height", "opt_num", 20), ("width", "opt_num", 12.5),
                              ("outputPath", "text", f"{OUT}/dims.xlsx")],
    "apply_batch_replace": [
        ("path", "text", f"{FX}/replace/source.xlsx"), ("sheetNames", "texts", ["数据"]),
        ("rules", ("list", "ReplaceRule"), [{"find": "A", "replace": "乙"}, {"find": "苹果", "replace": "梨"}]),
        ("mode", "text", "partial"),
        ("scope", "ReplaceScope", {"headerRow": 1, "columnScope": "all", "columns": []}),
        ("outputPath", "text", f"{OUT}/replaced.xlsx")],
    "apply_batch_replace_batch": [
        ("jobs", ("list", "BatchReplaceFileJob"),
         [{"path": f"{FX}/replace/source.xlsx", "sheetNames": ["数据"], "outputPath": f"{OUT}/one.xlsx"},
          {"path": f"{FX}/replace/second.xlsx", "sheetNames": ["Sheet"], "outputPath": f"{OUT}/two.xlsx"}]),
        ("rules", ("list", "ReplaceRule"), [{"find": "A", "replace": "乙"}]),
        ("mode", "text", "whole"),
        ("scope", "ReplaceScope", {"headerRow": 1, "columnScope": "some", "columns": ["名称"]})],
    "list_replace_schemes": [],
    "load_replace_scheme": [("id", "text", "good")],
    "save_replace_scheme": [("scheme", "ReplaceScheme",
                             {"id": "saved", "name": " 新方案 ", "updatedAt": "1", "mode": "whole",
                              "rules": [{"find": "A", "replace": "B"}],
                              "scope": {"headerRow": 0, "columnScope": "all", "columns": ["x"]}})],
    "delete_replace_scheme": [("id", "text", "good")],
    "template_fill_sheet_preview": [("path", "text", f"{FX}/template_fill/data.xlsx"), ("sheetName", "text", "基础"),
                                    ("maxRows", "opt_u32", 3)],
    "template_fill_preview": [("req", "TemplateFillRequest",
                               {"templatePath": f"{FX}/template_fill/template.xlsx", "templateSheet": "月报",
                                "dataPath": f"{FX}/template_fill/data.xlsx", "dataSheet": "基础",
                                "dataHeaderRow": 1, "dataRow": 2, "mappings": TF_MAPPINGS})],
    "template_fill_apply": "template_fill_preview",
    "template_fill_batch_preview": [("req", "TemplateFillBatchRequest",
                                     {"dataPath": f"{FX}/template_fill/data.xlsx", "dataSheet": "基础",
                                      "dataHeaderRow": 1, "dataRow": 3,
                                      "jobs": [{"templatePath": f"{FX}/template_fill/template.xlsx",
                                                "templateSheet": "月报", "mappings": TF_MAPPINGS,
                                                "outputPath": f"{OUT}/filled.xlsx"}]})],
    "template_fill_batch_apply": "template_fill_batch_preview",
    "template_fill_check_save_path": [("path", "text", f"{OUT}/x.xlsx"),
                                      ("templatePath", "text", f"{FX}/template_fill/template.xlsx"),
                                      ("dataPath", "text", f"{FX}/template_fill/data.xlsx")],
    "list_template_fill_schemes": [],
    "load_template_fill_scheme": [("id", "text", "good")],
    "save_template_fill_scheme": [("scheme", "TemplateFillScheme",
                                   {"id": "", "name": "月报方案", "updatedAt": "", "templatePath": "/t.xlsx",
                                    "templateSheet": "月报", "dataPath": "/d.xlsx", "dataSheet": "基础",
                                    "dataHeaderRow": 2, "mappings": TF_MAPPINGS})],
    "delete_template_fill_scheme": [("id", "text", "good")],
    "list_mapping_schemes": [],
    "is_debug_build": [],
}

# Names that answer without a built tool, and names that are no command.
EXTRA_NAMES = ["lookup_preview", "keep_list_apply", "compare_by_key_columns_command", "save_mapping_scheme",
               "ai_chat_stream", "list_ai_sessions", "Merge_excel", "merge_excel ", "no_such_command"]

# The ids under which scheme_seeds() leaves files, loaded one by one.
SEED_IDS = ["good", "array", "short_array", "long_array", "dup_top", "dup_nested", "dup_unknown",
            "wrong_type", "missing_name", "not_json", "not_object", "null_field", "extra_keys"]


def scheme_seeds():
    """Scheme folder -> {file name: text}: what every call's home holds."""
    rs = {"id": "good", "name": "替换方案", "updatedAt": "20", "mode": "whole",
          "rules": [{"find": "a", "replace": "b"}], "scope": {"headerRow": 2, "columnScope": "all", "columns": []}}
    tf = {"id": "good", "name": "填数方案", "updatedAt": "30", "templatePath": "/t.xlsx", "templateSheet": "月报",
          "dataPath": "/d.xlsx", "dataSheet": "基础", "dataHeaderRow": 3, "mappings": TF_MAPPINGS}
    mp = {"id": "good", "name": "映射方案", "updatedAt": "40", "rules": [{"a": 1}]}

    def nested_dup(rec):
        # The first list of objects with its first object's first key twice.
        for key, value in rec.items():
            if isinstance(value, list) and value and isinstance(value[0], dict):
                pairs = list(value[0].items())
                return {key: [Dup(pairs + pairs[:1])] + value[1:]}
        raise ValueError("no list of objects")

    def kinds(rec):
        items = list(rec.items())
        texts = {
            "good": dump(rec),
            "array": dump([v for _, v in items]),
            "short_array": dump([v for _, v in items][:1]),
            "long_array": dump([v for _, v in items] + ["extra"]),
            "dup_top": dump(Dup(items + [("name", "again")])),
            "dup_nested": dump(dict(rec, **nested_dup(rec))),
            "dup_unknown": dump(Dup(items + [("other", 1), ("other", 2)])),
            "wrong_type": dump(dict(rec, name=5)),
            "missing_name": dump({k: v for k, v in items if k != "name"}),
            "not_json": '{"id": "not_json", "name": ',
            "not_object": '"scheme"',
            "null_field": dump(dict(rec, updatedAt=None)),
            "extra_keys": dump(dict(rec, more={"deep": [1, 2]}, updatedAt="25")),
        }
        out = {}
        for sid, text in texts.items():
            out[sid + ".json"] = text.replace('"good"', json.dumps(sid), 1)
        out["ignored.txt"] = dump(rec)
        return out

    # Mapping seeds also try the summary's own rule: nested duplicates pass.
    mapping = kinds(mp)
    mapping["nested_dup.json"] = '{"id":"nested_dup","name":"n","x":{"k":1,"k":2}}'
    mapping["array_dup.json"] = '["array_dup","n","1",{"id":1,"id":2}]'
    # A number past a double's range: the listing leaves the file out.
    mapping["overflow.json"] = '{"id":"overflow","name":"n","x":1e400}'
    return {"replace-schemes": kinds(rs), "template-fill-schemes": kinds(tf), "mapping-schemes": mapping}


def calls():
    """Every call of the snapshot: (command, label, body text)."""
    out = []
    for command, args in COMMANDS.items():
        if isinstance(args, str):
            args = COMMANDS[args]
        good = {k: v for k, _, v in args}
        out.append((command, "good", dump(good)))
        out.append((command, "body_array", "[]"))
        out.append((command, "body_text", '"x"'))
        out.append((command, "body_empty", "{}"))
        out.append((command, "body_none", ""))
        out.append((command, "body_extra_keys", dump(dict(good, unknownKey=1))))
        if command.startswith(("load_", "delete_")):
            for sid in SEED_IDS + ["missing", "../x", " ", "a/b"]:
                out.append((command, f"id_{sid}", dump({"id": sid})))
        for key, kind, value in args:
            rest = {k: v for k, v in good.items() if k != key}
            out.append((command, f"{key}.missing", dump(rest)))
            out.append((command, f"{key}.null", dump(dict(good, **{key: None}))))
            for i, w in enumerate(wrong_values(kind)):
                out.append((command, f"{key}.wrong{i}", dump(dict(good, **{key: w}))))
            pairs = list(good.items())
            out.append((command, f"{key}.dup_wrong_last",
                        dump(Dup(pairs + [(key, wrong_values(kind)[0])]))))
            out.append((command, f"{key}.dup_wrong_first",
                        dump(Dup([(key, wrong_values(kind)[0])] + pairs))))
            for label, v in kind_variants(kind, value, depth=1):
                out.append((command, f"{key}.{label}", dump(dict(good, **{key: v}))))
        if len(args) >= 2:
            # Two wrong arguments: only the first in reading order is told.
            a, b = args[0], args[-1]
            out.append((command, "first_and_last_wrong",
                        dump(dict(good, **{a[0]: wrong_values(a[1])[0], b[0]: wrong_values(b[1])[0]}))))
    for name in EXTRA_NAMES:
        out.append((name, "empty", "{}"))
    return out


# ---------------------------------------------------------------- running

TIME_PATTERNS = [
    (re.compile(r'("updatedAt": ?")\d{9,}(")'), r"\1<TIME>\2"),
    (re.compile(r"((?:replace-scheme-|tfill-scheme-|scheme-))\d{15,}"), r"\1<TIME>"),
]


def normalise(text, sandbox):
    text = text.replace(sandbox, "<SANDBOX>")
    for pattern, repl in TIME_PATTERNS:
        text = pattern.sub(repl, text)
    return text


def file_digest(path, sandbox):
    with open(path, "rb") as f:
        data = f.read()
    lines = []
    if data[:2] == b"PK":
        try:
            with zipfile.ZipFile(io.BytesIO(data)) as z:
                for info in z.infolist():
                    lines.append(f"    {info.filename} {hashlib.sha256(z.read(info)).hexdigest()}")
            return lines
        except zipfile.BadZipFile:
            pass
    try:
        text = normalise(data.decode("utf-8"), sandbox)
        return [f"    text {hashlib.sha256(text.encode()).hexdigest()}: {text[:2000]}"]
    except UnicodeDecodeError:
        return [f"    bytes {hashlib.sha256(data).hexdigest()}"]


def tree_state(sandbox, roots):
    """Relative path -> (inode, size, mtime) of every file under the roots."""
    state = {}
    for root in roots:
        for dirpath, dirnames, filenames in os.walk(os.path.join(sandbox, root)):
            for name in filenames:
                full = os.path.join(dirpath, name)
                st = os.lstat(full)
                state[os.path.relpath(full, sandbox)] = (st.st_ino, st.st_size, st.st_mtime_ns)
    return state


def files_changed(sandbox, before, after):
    """Lines naming what the call wrote or removed, with the contents' digests."""
    out = []
    for rel in sorted(set(before) | set(after)):
        if rel not in after:
            out.append("removed " + normalise(rel, sandbox))
        elif before.get(rel) != after[rel]:
            out.append(("written " if rel in before else "new ") + normalise(rel, sandbox))
            out.extend(file_digest(os.path.join(sandbox, rel), sandbox))
    return out


def make_sandbox(parent, fixtures_copy):
    """A call's folder: the fixtures (hard links, so a file the call writes
    by replacing it shows as new), an empty output folder and a home holding
    the seeded schemes."""
    sandbox = tempfile.mkdtemp(prefix="call-", dir=parent)
    subprocess.run(["cp", "-al", fixtures_copy, os.path.join(sandbox, "fx")], check=True)
    os.mkdir(os.path.join(sandbox, "out"))
    data = os.path.join(sandbox, "home", ".local", "share", "Tabulane")
    for folder, files in scheme_seeds().items():
        os.makedirs(os.path.join(data, folder))
        for name, text in files.items():
            with open(os.path.join(data, folder, name), "w", encoding="utf-8") as f:
                f.write(text)
    return sandbox


def run_one(binary, sandbox, command, body, timeout):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
           "HOME": os.path.join(sandbox, "home"), "XDG_DATA_HOME": os.path.join(sandbox, "home", ".local", "share"),
           "XDG_CONFIG_HOME": os.path.join(sandbox, "home", ".config")}
    text = body.replace("{FX}", os.path.join(sandbox, "fx")).replace("{OUT}", os.path.join(sandbox, "out"))
    try:
        p = subprocess.run([binary, command, "-"], input=text.encode(), capture_output=True, env=env,
                           cwd=sandbox, timeout=timeout)
        return p.returncode, p.stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return "timeout", ""


def safe_name(label):
    return re.sub(r"[^A-Za-z0-9_.\[\]-]", "_", label)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--call", required=True, help="the tabulane-call binary")
    ap.add_argument("--out", required=True, help="folder for the replies (made; emptied first)")
    ap.add_argument("--timeout", type=float, default=300, help="seconds one call may take")
    ap.add_argument("--jobs", type=int, default=3, help="calls run at once")
    ap.add_argument("--only", help="run only the commands whose name holds this text")
    opts = ap.parse_args()
    binary = os.path.abspath(opts.call)
    if os.path.isdir(opts.out):
        shutil.rmtree(opts.out)
    os.makedirs(opts.out)
    table = [c for c in calls() if not opts.only or opts.only in c[0]]
    names, seen = [], set()
    for command, label, _ in table:
        name = safe_name(label)
        while (command, name) in seen:
            name += "_"
        seen.add((command, name))
        names.append(name)
    with tempfile.TemporaryDirectory(prefix="reply-snapshot-") as parent:
        fixtures_copy = os.path.join(parent, "fixtures")
        shutil.copytree(FIXTURES, fixtures_copy)

        def one(i):
            command, _, body = table[i]
            sandbox = make_sandbox(parent, fixtures_copy)
            roots = ["fx", "out", "home"]
            before = tree_state(sandbox, roots)
            status, stdout = run_one(binary, sandbox, command, body, opts.timeout)
            after = tree_state(sandbox, roots)
            folder = os.path.join(opts.out, safe_name(command.strip() or "blank") +
                                  ("" if command == command.strip() else "_blank"))
            os.makedirs(folder, exist_ok=True)
            lines = [f"command: {command!r}", f"body: {body}", f"status: {status}",
                     "reply: " + normalise(stdout, sandbox).rstrip("\n"), "files:"]
            lines += files_changed(sandbox, before, after)
            with open(os.path.join(folder, names[i] + ".txt"), "w", encoding="utf-8") as f:
                f.write("\n".join(lines) + "\n")
            shutil.rmtree(sandbox)

        # Every call has its own sandbox, so they may run side by side.
        with concurrent.futures.ThreadPoolExecutor(max_workers=opts.jobs) as pool:
            for done in pool.map(one, range(len(table))):
                pass
    print(f"{len(table)} calls written to {opts.out}")


if __name__ == "__main__":
    sys.exit(main())
