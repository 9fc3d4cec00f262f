#!/usr/bin/env python3
"""Turns the result files of scripts/bench.sh into the benchmark table.

  report.py BENCHDIR P1 [P2 P3] [--build ARCH] [--peer TEXT] [--document FILE]

Prints the table, which names the build (i686 unless --build) and the peer measured, and,
with --document, puts it between the table markers of FILE.
Ratios are taken per round (the runs of one round ran back to back) and their median shown.
"""
import os
import platform
import statistics
import struct
import subprocess
import sys

BEGIN = "<!-- bench table: written by scripts/bench.sh -->"
END = "<!-- end of bench table -->"
STUB_TARGET = 45056  # SETUP_STUB_BUDGET of setup/budget.h
WHOLE_LIMIT = 8 << 20  # ENTRY_WHOLE_LIMIT of install/install.h
BASELINE = 6 << 20     # the setup's anonymous memory under Wine with an empty payload, rounded up


def read_numbers(path):
    try:
        with open(path) as f:
            return [float(x) for x in f.readline().split()]
    except (OSError, ValueError):
        return None


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def fmt(value, digits=3):
    return "-" if value is None else "%.*f" % (digits, value)


def verdict(value, limit):
    if value is None:
        return "-"
    return "%.2f %s" % (value, "ok" if value <= limit else "MISSED")


def round_bases(bench, name, kind):
    """The result paths' common start of each round of name that has a kind result, in order."""
    bases = []
    while True:
        base = os.path.join(bench, "results", "%s-%d" % (name, len(bases) + 1))
        if not os.path.exists("%s-%s" % (base, kind)):
            return bases
        bases.append(base)


def payload_rows(bench, name):
    rounds = []
    for base in round_bases(bench, name, "peer"):
        rounds.append({kind: read_numbers("%s-%s" % (base, kind))
                       for kind in ("empty", "extract", "peer", "limit", "product",
                                    "product-rss", "peer-reinstall", "peer-uninstall",
                                    "limit-remove", "product-reinstall", "product-uninstall")})
        rounds[-1]["files"] = {kind: read_numbers("%s-%s-files" % (base, kind))
                               for kind in x_kinds()}
        rounds[-1]["left"] = {kind: read_numbers("%s-%s-left" % (base, kind))
                              for kind in ("peer", "limit", "product")}
    folder = os.path.join(bench, name)
    with open(os.path.join(folder, "payload.manifest")) as f:
        entries = [line.split("|") for line in f if line.strip()]
    sizes = [os.path.getsize(e[2].strip()) for e in entries]
    with open(os.path.join(folder, "payload.arbo"), "rb") as f:
        index_stored, index_expanded = struct.unpack("<2I", f.read(8))
    archive = os.path.getsize(os.path.join(folder, "payload.arbo"))
    setup_path = os.path.join(folder, "ArbolixSetup.exe")
    setup = os.path.getsize(setup_path) if os.path.exists(setup_path) else None
    stub_path = os.path.join(folder, "ArbolixSetupStub.exe")
    stub = os.path.getsize(stub_path) if os.path.exists(stub_path) else None

    def column(kind, i):
        return [x[kind][i] if x[kind] and len(x[kind]) > i else None for x in rounds]

    def ratio(a, b):
        return [x / y if x is not None and y and x >= 0 else None for x, y in zip(a, b)]

    empty, files_only, peer = column("empty", 0), column("extract", 0), column("peer", 0)
    extraction = [p - e if p is not None and e is not None else None
                  for p, e in zip(files_only, empty)]
    rss = [v * 1024 if v else None for v in column("product-rss", 0)]
    limit = column("limit", 0)
    whole, payload = column("product", 0), column("product", 1)
    peak_ws, peak_private = column("product", 2), column("product", 3)
    startup, first_entry = column("product", 5), column("product", 6)
    finishing = [w - s - p if None not in (w, s, p) else None
                 for w, s, p in zip(whole, startup, payload)]
    # one buffer up to the whole-entry limit, a window above it; Wine's own memory on top
    bound = min(max(sizes), WHOLE_LIMIT) + index_expanded + BASELINE
    with open(os.path.join(folder, "packed-by")) as f:
        packed_by = f.read().strip()
    installed = {k: [x["files"][k][0] for x in rounds if x["files"][k]] for k in x_kinds()}
    left = {k: [x["left"][k][0] for x in rounds if x["left"][k]] for k in ("peer", "limit", "product")}
    # the reinstall: the whole setup and the whole peer run again over their installs, the
    # payload phase against the limit's removal and install; the uninstall: the registered
    # command to the end of its last process, against the limit's removal
    limit_remove = column("limit-remove", 0)
    limit_both = [a + b if a is not None and b is not None else None
                  for a, b in zip(limit, limit_remove)]
    re_whole, re_payload = column("product-reinstall", 0), column("product-reinstall", 1)
    re_peer = column("peer-reinstall", 0)
    un_product, un_peer = column("product-uninstall", 0), column("peer-uninstall", 0)
    return {
        "name": name, "rounds": len(rounds), "files": len(sizes),
        "mb": sum(sizes) / 1e6, "largest": max(sizes),
        "empty": median(empty), "files_only": median(files_only), "peer": median(peer),
        "extraction": median(extraction),
        "limit": median(limit), "payload": median(payload), "whole": median(whole),
        "startup": median(startup), "first_entry": median(first_entry),
        "finishing": median(finishing),
        "payload/peer": median(ratio(payload, extraction)),
        "payload/limit": median(ratio(payload, limit)),
        "whole/peer": median(ratio(whole, peer)),
        "peak_ws": max([v for v in peak_ws if v is not None], default=None),
        "peak_private": max([v for v in peak_private if v is not None], default=None),
        "peak_rss": max([v for v in rss if v is not None], default=None),
        "bound": bound, "index": index_expanded, "archive": archive, "setup": setup,
        "peer_size": os.path.getsize(os.path.join(folder, "peer.exe")),
        "stub": stub, "packed_by": packed_by,
        "installed": {k: sorted(set(v)) for k, v in installed.items()},
        "left": {k: sorted(set(v)) for k, v in left.items()},
        "limit_remove": median(limit_remove),
        "re_whole": median(re_whole), "re_payload": median(re_payload),
        "re_peer": median(re_peer), "un_product": median(un_product), "un_peer": median(un_peer),
        "re/peer": median(ratio(re_whole, re_peer)),
        "re/limit": median(ratio(re_payload, limit_both)),
        "un/peer": median(ratio(un_product, un_peer)),
        "un/limit": median(ratio(un_product, limit_remove)),
    }


# the steps that a setup built with ARBOLIX_RUN_CLOCKS notes in its run, each with what lies
# between it and the step before
STEPS = [
    ("run", "the click reaches the run (the main dialog's message, the folder box read)"),
    ("payload-open", "`OpenPayload`: the resource found, the index expanded and checked"),
    ("folder-confirmed", "the folder confirmed (default folder from the registry, `IsFolder`)"),
    ("dialog-created", "`CreateDialogParamA` of the progress dialog, shown by its style"),
    ("log-begun", "`PrepareInstallLog` begun (wait cursor, log path)"),
    ("folder-made", "the install folder tree made"),
    ("earlier-log-read", "the earlier log read (none here)"),
    ("log-opened", "the new log opened"),
    ("log-prepared", "`PrepareInstallLog` done (the folder's line)"),
    ("first-status", "the first entry up to its status text"),
    ("first-status-painted", "the first paint of the status line"),
]

# the steps of each entry of the payload phase, each summed over the entries, in their order
ENTRY_STEPS = [
    ("entry-read", "the index walk to the entry"),
    ("entry-status", "its target path formed and its status line set (`ShowEntryProgress`)"),
    ("entry-folders", "the folders on the way held (and made, for an entry whose folder is new)"),
    ("entry-created", "the file created (`CREATE_NEW`)"),
    ("entry-logged", "its log line"),
    ("entry-expanded", "its block expanded"),
    ("entry-written", "its data written"),
    ("entry-times", "its times set"),
    ("entry-closed", "the file closed"),
    ("entries-released", "the held folders released at the end of the phase"),
]


def clock_rows(bench, name):
    """Per step the milliseconds since the step before, medians over the rounds, or None."""
    rounds = []
    entry_rounds = []
    for base in round_bases(bench, name, "clocked"):
        driver = read_numbers(base + "-clocked")
        times = {}
        sums = {}
        try:
            with open(base + "-clocks") as f:
                for line in f:
                    # "seconds step" at a step; "seconds step times" for a step of the entries
                    fields = line.split()
                    if len(fields) == 3:
                        sums[fields[1]] = (float(fields[0]), int(fields[2]))
                    else:
                        seconds, step = fields
                        times.setdefault(step, float(seconds))
        except (OSError, ValueError):
            times = {}
        if driver and len(driver) > 7 and times:
            times["click"] = driver[7]
            rounds.append((times, driver[6]))
            if "entry-read" in sums:
                entry_rounds.append(sums)
    if not rounds:
        return None
    # a step that a run did not note (it ended before) shows as "-"
    spans = {step: [] for step, _ in STEPS}
    for times, _ in rounds:
        last = times["click"]
        for step, _ in STEPS:
            if step in times:
                spans[step].append((times[step] - last) * 1000)
                last = times[step]
    rows = [(what, median(spans[step]), min(spans[step], default=None),
             max(spans[step], default=None)) for step, what in STEPS]
    total = [(t["first-status-painted"] - t["click"]) * 1000 for t, _ in rounds
             if "first-status-painted" in t]
    seen = [first * 1000 for _, first in rounds if first is not None and first >= 0]
    # per entry: a step's sum over the phase divided by the entries (the times of the first step)
    entry_rows = [(what, median([r[step][0] * 1000 / r["entry-read"][1] for r in entry_rounds
                                 if step in r]),
                   median([r[step][1] for r in entry_rounds if step in r]))
                  for step, what in ENTRY_STEPS]
    entries = median([r["entry-read"][1] for r in entry_rounds])
    entry_total = median([sum(v[0] for v in r.values()) * 1000 / r["entry-read"][1]
                          for r in entry_rounds])
    return {"rows": rows, "total": median(total), "seen": median(seen), "rounds": len(rounds),
            "entry_rows": entry_rows, "entries": entries, "entry_total": entry_total,
            "entry_rounds": len(entry_rounds)}


def clock_table(name, clocks):
    out = []
    out.append("%s's time from the Install click to the first entry's paint, in steps (a setup "
               "built with `ARBOLIX_RUN_CLOCKS`, run once a round after the product; "
               "milliseconds, median and range over %d rounds):" % (name, clocks["rounds"]))
    out.append("")
    out.append("| step | median | least | most |")
    out.append("|---|---:|---:|---:|")
    for what, mid, low, high in clocks["rows"]:
        out.append("| %s | %s | %s | %s |" % (what, fmt(mid, 1), fmt(low, 1), fmt(high, 1)))
    out.append("| from the click to the first paint | %s | | |" % fmt(clocks["total"], 1))
    out.append("| the driver's \"click to first entry\" of the same runs | %s | | |"
               % fmt(clocks["seen"], 1))
    out.append("")
    if not clocks["entry_rounds"]:
        return out
    out.append("%s's payload phase per entry, in steps (the same runs; each step's time summed "
               "over the %s entries and divided by them; milliseconds, median over %d rounds; "
               "times: how often the step was noted in a run):"
               % (name, fmt(clocks["entries"], 0), clocks["entry_rounds"]))
    out.append("")
    out.append("| step | per entry | times |")
    out.append("|---|---:|---:|")
    for what, mid, times in clocks["entry_rows"]:
        out.append("| %s | %s | %s |" % (what, fmt(mid, 3), fmt(times, 0)))
    out.append("| all steps | %s | |" % fmt(clocks["entry_total"], 3))
    out.append("")
    return out


def x_kinds():
    return ("extract", "peer", "limit", "product")


def machine():
    cpu = "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    with open("/proc/meminfo") as f:
        memory = int(f.readline().split()[1]) / (1 << 20)
    wine = subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()
    return "%d CPUs (%s), %.1f GiB memory, %s, %s" % (
        os.cpu_count(), cpu, memory, platform.platform(terse=True), wine)


def table(bench, rows, build, peer):
    mb = lambda v: "-" if v is None else "%.1f" % (v / (1 << 20))
    out = []
    out.append("Measured: the %s build's setup, driver, limit and Arbolix.exe; the peer built by "
               "%s." % (build, peer))
    out.append("")
    out.append("Times in seconds, medians over the rounds; ratios are medians of per-round ratios.")
    out.append("")
    out.append("Peer whole: the NSIS installer with the product's finishing work (registry values, "
               "both shortcuts, the first run); peer files: the same with the files only; peer "
               "extraction: peer files minus peer empty.")
    out.append("")
    out.append("| payload | files | MB | rounds | peer whole | peer files | peer empty "
               "| peer extraction | limit | product payload | product whole "
               "| payload / peer extraction (<= 0.75) "
               "| payload / limit (<= 1.3) | whole / peer whole (<= 1) |")
    out.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for r in rows:
        out.append("| %s | %d | %.1f | %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            r["name"], r["files"], r["mb"], r["rounds"], fmt(r["peer"]), fmt(r["files_only"]),
            fmt(r["empty"]), fmt(r["extraction"]), fmt(r["limit"]), fmt(r["payload"]),
            fmt(r["whole"]),
            verdict(r["payload/peer"], 0.75), verdict(r["payload/limit"], 1.3),
            verdict(r["whole/peer"], 1.0)))
    out.append("")
    out.append("The product's run in parts (medians): from the start to the Install click, from "
               "the click to the first \"Installing\" text (progress dialog, uninstall log), the "
               "payload phase, and from \"Creating shortcut...\" to the end of the process.")
    out.append("")
    out.append("| payload | start to click | click to first entry | payload phase | finishing and exit |")
    out.append("|---|---:|---:|---:|---:|")
    for r in rows:
        out.append("| %s | %s | %s | %s | %s |" % (r["name"], fmt(r["startup"]),
                   fmt(r["first_entry"]), fmt(r["payload"]), fmt(r["finishing"])))
    out.append("")
    out.append("The reinstall and the uninstall (medians): the setup run again into its own "
               "install's folder against the peer run again over its install, whole against "
               "whole, and the reinstall's payload phase (the earlier files deleted, the payload "
               "written) against the limit's removal plus its install; the uninstall from the "
               "registered command (the question answered Yes, the closing message OK) to the end "
               "of the last process of its job, the copy that does the removal, against the "
               "peer's registered uninstaller (silent) and against the limit's removal.")
    out.append("")
    out.append("| payload | reinstall whole | peer reinstall | reinstall payload phase "
               "| limit removal + install | reinstall / peer (<= 1) | reinstall payload / limit "
               "| uninstall | peer uninstall | limit removal | uninstall / peer (<= 1) "
               "| uninstall / limit |")
    out.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for r in rows:
        both = None if r["limit"] is None or r["limit_remove"] is None else (
            r["limit"] + r["limit_remove"])
        out.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            r["name"], fmt(r["re_whole"]), fmt(r["re_peer"]), fmt(r["re_payload"]), fmt(both),
            verdict(r["re/peer"], 1.0), fmt(r["re/limit"], 2), fmt(r["un_product"]),
            fmt(r["un_peer"]), fmt(r["limit_remove"]), verdict(r["un/peer"], 1.0),
            fmt(r["un/limit"], 2)))
    out.append("")
    for r in rows:
        clocks = clock_rows(bench, r["name"])
        if clocks:
            out.extend(clock_table(r["name"], clocks))
    out.append("Memory of the setup (MiB, highest over the rounds): the peak of its anonymous "
               "memory (RssAnon of the Wine process, sampled every 5 ms through the run) against "
               "the bound: the largest file up to 8 MiB, plus the index, plus 6 MiB of the "
               "program's own under Wine. Wine 8 reports the current use as the peak of "
               "`GetProcessMemoryInfo`; it is shown as read with the final message up. Sizes in "
               "bytes.")
    out.append("")
    out.append("| payload | largest file | peak RssAnon | bound | peak working set "
               "| private at the final message | archive "
               "| setup | peer installer | setup <= peer | stub (the setup without payload, <= 45056) "
               "| archive written by |")
    out.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|---|---:|---|")
    for r in rows:
        smaller = "-" if r["setup"] is None else (
            "ok" if r["setup"] <= r["peer_size"] else "MISSED")
        # the budget is the i686 stub's; another build's stub is shown as it is
        stub = "-" if r["stub"] is None else "%d %s" % (
            r["stub"], ("ok" if r["stub"] <= STUB_TARGET else "MISSED") if build == "i686"
            else "(%s)" % build)
        rss = mb(r["peak_rss"])
        if r["peak_rss"] is not None:
            rss += " ok" if r["peak_rss"] <= r["bound"] else " MISSED"
        out.append("| %s | %s | %s | %s | %s | %s | %d | %s | %d | %s | %s | %s |" % (
            r["name"], mb(r["largest"]), rss, mb(r["bound"]), mb(r["peak_ws"]),
            mb(r["peak_private"]), r["archive"],
            "-" if r["setup"] is None else "%d" % r["setup"], r["peer_size"], smaller, stub,
            r["packed_by"]))
    out.append("")
    wrong = []
    for r in rows:
        for kind, counts in r["installed"].items():
            # the product's Uninstall.cfg, the whole peer's uninstaller
            expected = r["files"] + (1 if kind in ("product", "peer") else 0)
            if counts and counts != [expected]:
                wrong.append("%s %s left %s files, expected %d" % (r["name"], kind, counts, expected))
    for r in rows:
        for kind, counts in r["left"].items():
            if counts and counts != [0]:
                wrong.append("%s %s left %s files after its removal" % (r["name"], kind, counts))
    if wrong:
        out.append("Incomplete installs and removals: " + "; ".join(wrong) + ".")
        out.append("")
    load = []
    for when in ("before", "after"):
        try:
            with open(os.path.join(bench, "results", "load-" + when)) as f:
                load.append("%s: %s" % (when, f.read().split("load average:")[1].strip()))
        except (OSError, IndexError):
            pass
    out.append("Machine: %s. Load average %s." % (machine(), "; ".join(load)))
    return "\n".join(out)


def main(argv):
    options = {"--document": None, "--build": "i686", "--peer": "NSIS, x86-ansi stubs"}
    for option in options:
        if option in argv:
            i = argv.index(option)
            options[option] = argv[i + 1]
            argv = argv[:i] + argv[i + 2:]
    document = options["--document"]
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    bench = argv[1]
    rows = [payload_rows(bench, name) for name in argv[2:]]
    text = table(bench, rows, options["--build"], options["--peer"])
    print(text)
    if document:
        with open(document) as f:
            current = f.read()
        head, _, rest = current.partition(BEGIN)
        _, _, tail = rest.partition(END)
        with open(document, "w") as f:
            f.write(head + BEGIN + "\n" + text + "\n" + END + tail)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
