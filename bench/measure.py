#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Measures what Tolvane costs, every figure side by side with its yardstick
in the same run, and writes the results to BUILD_DIR/bench-results.txt (and
the raw figures to BUILD_DIR/bench-results.json).

    bench/measure.py BUILD_DIR [--quick] [--before OTHER_BUILD]

BUILD_DIR is a Release build configured with -DTOLVANE_BUILD_BENCH=ON (see
bench/run.sh). With --before, OTHER_BUILD is the same kind of build of the
tree before a change: its in-process figures (filter, fetch, set-up cost,
pass) are measured in the same run, and the report gives each figure
before and after with whether it moved. The whole-process figures need urlwatch, Xvfb, openbox,
trayer and xdotool (scripts/setup.sh --bench); a figure whose tools are
missing is reported as not measured. Nothing here touches the user's own
files: every program runs in a temporary folder with its own HOME.
"""

import argparse
import datetime
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PAGE_COUNT = 20
PROCESS_RUNS = 7          # measured runs of each whole-process comparison
STARTUP_RUNS = 7
SETTLE_SECONDS = 2.0      # after the window is mapped, before memory is read
WAKEUP_SECONDS = 60.0     # how long the hidden program is watched
WAKEUP_SETTLE = 35.0      # after hiding, before the watched minute
BOUND_SECONDS = 60.0      # no single program run may take longer


class Figure:
    """One line of the report: our figure, the yardstick's, their ratio."""

    def __init__(self, name, ours, yardstick, ratio, target, met, note=""):
        self.name, self.ours, self.yardstick = name, ours, yardstick
        self.ratio, self.target, self.met, self.note = ratio, target, met, note


def not_measured(name, why):
    return Figure(name, "-", "-", None, "", None, "not measured: " + why)


# --- running programs -------------------------------------------------------


def clean_environment(home):
    """The environment of every measured program: no proxy, no display unless
    one is given, a private HOME and runtime folder."""
    env = {k: v for k, v in os.environ.items()
           if not k.lower().endswith("_proxy") and k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               XDG_RUNTIME_DIR=runtime, NO_PROXY="127.0.0.1,localhost",
               no_proxy="127.0.0.1,localhost", SDL_AUDIODRIVER="dummy")
    return env


RUN_MEASURED = None  # bench/run_measured, set by main()


def timed_run(argv, cwd, env):
    """Runs a program to its end through bench/run_measured: (wall seconds,
    peak resident KB, exit code), the wall time from just before the fork to
    the reaped exit, the peak from wait4's rusage of that one child."""
    result = subprocess.run([RUN_MEASURED, "--timeout-s", str(int(BOUND_SECONDS)), "--"] + argv,
                            cwd=cwd, env=env, capture_output=True, text=True,
                            timeout=BOUND_SECONDS + 10, check=True)
    words = result.stdout.split()
    values = dict(zip(words[0::2], words[1::2]))
    return float(values["wall_ms"]) / 1e3, int(values["maxrss_kb"]), int(values["exit"])


def timed_run_with_cpu(argv, cwd, env):
    """timed_run, with the child's processor time (user and system) in seconds last."""
    result = subprocess.run([RUN_MEASURED, "--timeout-s", str(int(BOUND_SECONDS)), "--"] + argv,
                            cwd=cwd, env=env, capture_output=True, text=True,
                            timeout=BOUND_SECONDS + 10, check=True)
    words = result.stdout.split()
    values = dict(zip(words[0::2], words[1::2]))
    return (float(values["wall_ms"]) / 1e3, int(values["maxrss_kb"]), int(values["exit"]),
            float(values["cpu_ms"]) / 1e3)


class PageServer:
    """bench/page_server: the twenty pages and the update page on 127.0.0.1."""

    def __init__(self, build):
        self.process = subprocess.Popen([os.path.join(build, "bench", "page_server")],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline().split()[1])
        self.pages = []  # (size, filtered size)
        for _ in range(PAGE_COUNT):
            _, _, size, filtered = self.process.stdout.readline().split()
            self.pages.append((int(size), int(filtered)))
        _, tls_port, self.ca_file = self.process.stdout.readline().split()
        self.tls_port = int(tls_port)

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def page_urls(self):
        return [self.url("/page%d.html" % i) for i in range(PAGE_COUNT)]

    def secure_page_urls(self):
        return ["https://127.0.0.1:%d/page%d.html" % (self.tls_port, i) for i in range(PAGE_COUNT)]

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)


def settings_file(urls, period_index):
    lines = ["[Settings]", "UseSound=0", "TimerPeriod=%d" % period_index,
             "AlertSoundName=alert2.wav"]
    for i, url in enumerate(urls):
        lines += ["[UrltoWatch_%d]" % i, "Chksum=0", "Name=Page %d" % (i + 1), "URL=" + url]
    return "\n".join(lines) + "\n"


def median(values):
    return statistics.median(values)


def clear_flags(folder):
    """Takes the flags of changes found off the settings file, as "Mark URL
    checked" would: a flagged entry is passed over until acknowledged, so a
    run after a flagging one would fetch nothing."""
    path = os.path.join(folder, "Tolvane.ini")
    with open(path) as f:
        text = f.read()
    with open(path, "w") as f:
        f.write(text.replace("Changed=1\n", ""))


def flagged(folder):
    with open(os.path.join(folder, "Tolvane.ini")) as f:
        return "Changed=1" in f.read()


# The system's certificate bundle: what a user's https fetches trust.
SYSTEM_CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"


def user_ca_bundle(scratch, test_ca):
    """The system's bundle and the page server's throwaway CA in one file,
    as a user's machine trusts them (the system's 140-odd certificates are
    what costs a TLS client to read)."""
    path = os.path.join(scratch, "user-ca-bundle.pem")
    with open(path, "w") as out:
        for source in (SYSTEM_CA_BUNDLE, test_ca):
            with open(source) as f:
                out.write(f.read().rstrip("\n") + "\n")
    return path


def tls_group(port):
    """The key-exchange group OpenSSL's defaults agree on with the page
    server (libcurl sets none of its own), from openssl s_client."""
    result = subprocess.run(["openssl", "s_client", "-connect", "127.0.0.1:%d" % port, "-brief"],
                            input="", capture_output=True, text=True, timeout=10)
    for line in (result.stdout + result.stderr).splitlines():
        for key in ("Negotiated TLS1.3 group:", "Server Temp Key:"):
            if line.strip().startswith(key):
                return line.strip()[len(key):].strip()
    return "unknown"


# --- 1 and 2: the in-process benchmarks ---------------------------------------


def google_benchmark(program, repetitions):
    """Median real time in seconds of each benchmark of a Google Benchmark
    program, its repetitions interleaved at random with the others'."""
    result = subprocess.run(
        [program, "--benchmark_format=json", "--benchmark_repetitions=%d" % repetitions,
         "--benchmark_enable_random_interleaving=true",
         "--benchmark_report_aggregates_only=true"],
        capture_output=True, text=True, check=True, timeout=900)
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    medians, errors = {}, []
    for entry in json.loads(result.stdout)["benchmarks"]:
        if entry.get("error_occurred"):
            errors.append("%s: %s" % (entry["name"], entry.get("error_message", "")))
            continue
        if entry.get("aggregate_name") == "median":
            # "BM_Name" or, for a benchmark with arguments, "BM_Name/1/2".
            medians[entry["run_name"].replace("/real_time", "")] = (
                entry["real_time"] * scale[entry["time_unit"]])
    return medians, errors


def gbps(byte_count, seconds):
    return "%.2f GB/s" % (byte_count / seconds / 1e9)


def filter_figures(build, repetitions, raw):
    times, errors = google_benchmark(os.path.join(build, "bench", "filter_bench"), repetitions)
    raw["filter_bench"] = {"median_seconds": times, "errors": errors}
    page = os.path.getsize(os.path.join(os.path.dirname(__file__), "data", "news_page.html"))
    copy = times["BM_Memcpy"]
    figures = []
    # Stripping tags compacts the text and cannot run at copy speed; the
    # filter is measured against memcpy, with no target of its own.
    for name, key, target in (("FilterMarkup, tag stripping", "BM_FilterMarkup_TagStrip", None),
                              ("FilterMarkup, link mode", "BM_FilterMarkup_LinkMode", None)):
        if key not in times:
            figures.append(not_measured(name, "; ".join(errors)))
            continue
        # Each round restores the page with the copy BM_Memcpy times alone.
        own = times[key] - copy
        ratio = copy / own
        note = "with its restoring copy %s (%.3f of memcpy)" % (gbps(page, times[key]),
                                                                copy / times[key])
        figures.append(Figure(name + " (60 KB page)", gbps(page, own), "memcpy " + gbps(page, copy),
                              ratio, ">= %g of memcpy" % target if target else "(measured)",
                              ratio >= target if target else None, note))
    checksum = times["BM_PageChecksum"]
    figures.append(Figure("PageChecksum (60 KB)", gbps(page, checksum), "memcpy " + gbps(page, copy),
                          copy / checksum, ">= 0.5 of memcpy", copy / checksum >= 0.5))
    # The cost per MB of one large page against a page of 1 MiB: streamed
    # without rules at 8 MiB (the most text the page buffer takes), and from
    # the tree with a leave-out rule at 4 MiB (the tree is bounded).
    for name, small, large, mib, target in (
            ("page text per MB, 8 MiB page, no rules", "BM_HtmlText_LargePage/1/0",
             "BM_HtmlText_LargePage/8/0", 8, 1.3),
            ("page text per MB, 4 MiB page, leave-out rule", "BM_HtmlText_LargePage/1/1",
             "BM_HtmlText_LargePage/4/1", 4, None)):
        if small not in times or large not in times:
            figures.append(not_measured(name, "; ".join(errors) or "no figure"))
            continue
        ratio = times[large] / mib / times[small]
        figures.append(Figure(name, "%.1f ms/MB" % (times[large] / mib * 1e3),
                              "1 MiB page %.1f ms/MB" % (times[small] * 1e3), ratio,
                              "<= %g x" % target if target else "(measured)",
                              ratio <= target if target else None,
                              "%s at 8 MiB" % gbps(mib << 20, times[large])))
    return figures


FETCH_SIZES_KB = (1, 4, 16, 64)
SET_UP_FIGURE = "Set-up cost per fetch (refused connection)"
GROWTH_ARGUMENTS = [(20, kb) for kb in FETCH_SIZES_KB] + [(n, 16) for n in (1, 5, 10)]


def pass_figures(build, repetitions, raw):
    times, errors = google_benchmark(os.path.join(build, "bench", "pass_bench"), repetitions)
    raw["pass_bench"] = {"median_seconds": times, "errors": errors}
    figures = []
    name = "Check pass, 20 pages 2-200 KB"
    if "BM_CheckPass20" not in times or "BM_BareCurlLoop20" not in times:
        figures.append(not_measured(name, "; ".join(errors)))
    else:
        ratio = times["BM_CheckPass20"] / times["BM_BareCurlLoop20"]
        note = "FetchPage alone, 20 in a row: %.2f ms (%.2f x the bare loop)" % (
            times["BM_FetchPageLoop20"] * 1e3,
            times["BM_FetchPageLoop20"] / times["BM_BareCurlLoop20"])
        figures.append(Figure(name, "%.2f ms" % (times["BM_CheckPass20"] * 1e3),
                              "bare libcurl %.2f ms" % (times["BM_BareCurlLoop20"] * 1e3), ratio,
                              "<= 1.25 x bare loop", ratio <= 1.25, note))
    # How the pass's cost grows with the page size and the number of entries.
    for entries, kb in GROWTH_ARGUMENTS:
        ours = times.get("BM_CheckPassGrowth/%d/%d" % (entries, kb))
        bare = times.get("BM_BareCurlGrowth/%d/%d" % (entries, kb))
        label = "Check pass growth, %d x %d KB" % (entries, kb)
        if ours is None or bare is None:
            figures.append(not_measured(label, "; ".join(errors) or "no figure"))
            continue
        figures.append(Figure(label, "%.2f ms" % (ours * 1e3), "bare libcurl %.2f ms" % (bare * 1e3),
                              ours / bare, "(measured)", None))
    return figures


def fetch_figures(build, repetitions, raw):
    """FetchPage twenty times in a row against the bare GET, per page size."""
    times, errors = google_benchmark(os.path.join(build, "bench", "fetch_bench"), repetitions)
    raw["fetch_bench"] = {"median_seconds": times, "errors": errors}
    figures = []
    for kb in FETCH_SIZES_KB:
        ours = times.get("BM_FetchPage20/%d" % kb)
        bare = times.get("BM_BareCurl20/%d" % kb)
        label = "FetchPage x 20, %d KB pages" % kb
        if ours is None or bare is None:
            figures.append(not_measured(label, "; ".join(errors) or "no figure"))
            continue
        # The target is against the bare loop that also filters the body
        # as FetchPage does; the plain bare loop's ratio is the note.
        filtered = times.get("BM_BareCurlFiltered20/%d" % kb)
        if filtered is None:
            figures.append(Figure(label, "%.0f us" % (ours * 1e6),
                                  "bare libcurl %.0f us" % (bare * 1e6), ours / bare,
                                  "<= 1.05 x bare loop + filter", None, "no filtered bare loop"))
            continue
        figures.append(Figure(label, "%.0f us" % (ours * 1e6),
                              "bare + filter %.0f us" % (filtered * 1e6), ours / filtered,
                              "<= 1.05 x bare loop + filter", ours / filtered <= 1.05,
                              "%.3f x the bare loop without the filter" % (ours / bare)))
    ours, bare = times.get("BM_FetchPage20/64"), times.get("BM_BareCurl20/64")
    if ours is not None and bare is not None:
        extra = (ours - bare) / 20
        figures.append(Figure("Extra time per 64 KB page", "%.1f us" % (extra * 1e6),
                              "bare libcurl GET", None, "<= 25 us", extra <= 25e-6))
    # What a fetch costs before any byte is transferred: a refused connection.
    ours, bare = times.get("BM_FetchSetUp"), times.get("BM_BareCurlSetUp")
    if ours is None or bare is None:
        figures.append(not_measured(SET_UP_FIGURE, "; ".join(errors) or "no figure"))
    else:
        figures.append(Figure(SET_UP_FIGURE, "%.2f us" % (ours / 20 * 1e6),
                              "bare libcurl %.2f us" % (bare / 20 * 1e6), ours / bare, "(measured)",
                              None, "%.2f us more than the bare GET" % ((ours - bare) / 20 * 1e6)))
    return figures


# --- 3: tolvane --check against urlwatch ----------------------------------------


def urlwatch_jobs(urls):
    return "---\n".join("name: Page %d\nurl: %s\n" % (i + 1, url) for i, url in enumerate(urls))


def check_against_urlwatch(build, server, scratch, raw):
    names = ("tolvane --check, wall time", "tolvane --check, peak memory")
    urlwatch = shutil.which("urlwatch")
    if urlwatch is None:
        return [not_measured(n, "urlwatch is not installed (scripts/setup.sh --bench)")
                for n in names]
    ours_dir = os.path.join(scratch, "check")
    theirs_dir = os.path.join(scratch, "urlwatch")
    for folder in (ours_dir, theirs_dir):
        os.makedirs(folder)
    with open(os.path.join(ours_dir, "Tolvane.ini"), "w") as f:
        f.write(settings_file(server.page_urls(), 0))
    with open(os.path.join(theirs_dir, "urls.yaml"), "w") as f:
        f.write(urlwatch_jobs(server.page_urls()))
    ours = [os.path.join(build, "app", "tolvane"), "--check"]
    theirs = [urlwatch, "--urls", "urls.yaml", "--config", "urlwatch.yaml", "--cache", "cache.db",
              "--hooks", "hooks.py"]
    ours_env = clean_environment(os.path.join(ours_dir, "home"))
    theirs_env = clean_environment(os.path.join(theirs_dir, "home"))

    # The same mode in a program without Qt, on a copy of the settings file.
    core_dir = os.path.join(scratch, "check-core")
    shutil.copytree(ours_dir, core_dir)
    core = [os.path.join(build, "bench", "check_core")]
    # The floor: a program linked against libcurl alone doing the same GETs.
    bare = [os.path.join(build, "bench", "bare_check")] + server.page_urls()

    # The first run of each takes its baselines (and urlwatch writes its
    # default configuration); the measured runs then find nothing changed.
    first = timed_run(ours, ours_dir, ours_env)
    timed_run(theirs, theirs_dir, theirs_env)
    timed_run(core, core_dir, ours_env)
    timed_run(bare, core_dir, ours_env)
    # The baseline run flags every entry (its checksum 0 differs): cleared,
    # so that every measured run fetches all twenty pages.
    clear_flags(ours_dir)
    clear_flags(core_dir)
    runs = {"ours": [], "theirs": [], "core": [], "bare": []}
    for _ in range(PROCESS_RUNS):
        runs["ours"].append(timed_run(ours, ours_dir, ours_env))
        runs["theirs"].append(timed_run(theirs, theirs_dir, theirs_env))
        runs["core"].append(timed_run(core, core_dir, ours_env))
        runs["bare"].append(timed_run(bare, core_dir, ours_env))
    raw["check_vs_urlwatch"] = {"first_check_exit": first[2], **runs}
    exits = sorted({r[2] for r in runs["ours"]})
    wall = median([r[0] for r in runs["ours"]]), median([r[0] for r in runs["theirs"]])
    peak = max(r[1] for r in runs["ours"]), max(r[1] for r in runs["theirs"])
    core_wall = median([r[0] for r in runs["core"]])
    core_peak = max(r[1] for r in runs["core"])
    bare_wall = median([r[0] for r in runs["bare"]])
    bare_peak = max(r[1] for r in runs["bare"])
    note = "exit codes %s, first run %d; the mode in a program without Qt: %.1f ms" % (
        exits, first[2], core_wall * 1e3)
    if flagged(ours_dir) or flagged(core_dir):
        note += "; SOME ENTRIES FLAGGED: not every page was fetched"
    return [
        Figure(names[0] + " (bare libcurl program)", "%.1f ms" % (wall[0] * 1e3),
               "bare %.1f ms" % (bare_wall * 1e3), wall[0] / bare_wall, "<= 1.3 x bare",
               wall[0] / bare_wall <= 1.3, note),
        Figure(names[1] + " (bare libcurl program)", "%.1f MB" % (peak[0] / 1024),
               "bare %.1f MB" % (bare_peak / 1024), peak[0] / bare_peak, "<= 1.10 x bare",
               peak[0] / bare_peak <= 1.10),
        Figure(names[0], "%.1f ms" % (wall[0] * 1e3), "urlwatch %.1f ms" % (wall[1] * 1e3),
               wall[0] / wall[1], "<= 0.1 x urlwatch", wall[0] / wall[1] <= 0.1, note),
        Figure(names[1], "%.1f MB" % (peak[0] / 1024), "urlwatch %.1f MB" % (peak[1] / 1024),
               peak[0] / peak[1], "< 1/3 of urlwatch", peak[0] / peak[1] < 1 / 3,
               "the mode in a program without Qt: %.1f MB" % (core_peak / 1024)),
    ]


def modern_check_against_urlwatch(build, server, scratch, raw):
    """tolvane --check with the modern-web switch over the twenty pages on
    https, against urlwatch with its html2text filter (bs4), both trusting the
    page server's throwaway CA; and the page text's share of the pass."""
    names = ("modern --check, wall time", "modern --check, processor time",
             "modern --check, peak memory")
    urlwatch = shutil.which("urlwatch")
    if urlwatch is None:
        return [not_measured(n, "urlwatch is not installed (scripts/setup.sh --bench)")
                for n in names]
    ours_dir = os.path.join(scratch, "modern-check")
    theirs_dir = os.path.join(scratch, "modern-urlwatch")
    for folder in (ours_dir, theirs_dir):
        os.makedirs(folder)
    urls = server.secure_page_urls()
    # Baselines without a text hash: the first run takes them quietly, and
    # every later run fetches and compares all twenty pages (a new entry
    # would be flagged at once and then passed over until acknowledged).
    with open(os.path.join(ours_dir, "Tolvane.ini"), "w") as f:
        f.write(settings_file(urls, 0).replace("[Settings]\n", "[Settings]\nModernWeb=1\n", 1)
                .replace("Chksum=0", "Chksum=1"))
    with open(os.path.join(theirs_dir, "urls.yaml"), "w") as f:
        f.write("---\n".join("name: Page %d\nurl: %s\nfilter:\n  - html2text:\n      method: bs4\n"
                             % (i + 1, url) for i, url in enumerate(urls)))
    ours = [os.path.join(build, "app", "tolvane"), "--check"]
    theirs = [urlwatch, "--urls", "urls.yaml", "--config", "urlwatch.yaml", "--cache", "cache.db",
              "--hooks", "hooks.py"]
    bundle = user_ca_bundle(scratch, server.ca_file)
    ours_env = clean_environment(os.path.join(ours_dir, "home"))
    ours_env["CURL_CA_BUNDLE"] = bundle
    theirs_env = clean_environment(os.path.join(theirs_dir, "home"))
    theirs_env["REQUESTS_CA_BUNDLE"] = bundle
    first = timed_run_with_cpu(ours, ours_dir, ours_env)
    timed_run_with_cpu(theirs, theirs_dir, theirs_env)
    clear_flags(ours_dir)
    runs = {"ours": [], "theirs": []}
    for _ in range(PROCESS_RUNS):
        runs["ours"].append(timed_run_with_cpu(ours, ours_dir, ours_env))
        runs["theirs"].append(timed_run_with_cpu(theirs, theirs_dir, theirs_env))
    raw["modern_check_vs_urlwatch"] = {"first_check_exit": first[2], **runs}
    wall = [median([r[0] for r in runs[who]]) for who in ("ours", "theirs")]
    cpu = [median([r[3] for r in runs[who]]) for who in ("ours", "theirs")]
    peak = [max(r[1] for r in runs[who]) for who in ("ours", "theirs")]
    note = "exit codes %s, first run %d; trusting %s plus the test CA; TLS group %s" % (
        sorted({r[2] for r in runs["ours"]}), first[2], SYSTEM_CA_BUNDLE, tls_group(server.tls_port))
    if flagged(ours_dir):
        note += "; SOME ENTRIES FLAGGED: not every page was compared"
    figures = [
        Figure(names[0], "%.1f ms" % (wall[0] * 1e3), "urlwatch %.1f ms" % (wall[1] * 1e3),
               wall[0] / wall[1], "<= 0.10 x urlwatch", wall[0] / wall[1] <= 0.10, note),
        Figure(names[1], "%.1f ms" % (cpu[0] * 1e3), "urlwatch %.1f ms" % (cpu[1] * 1e3),
               cpu[0] / cpu[1], "<= 0.05 x urlwatch", cpu[0] / cpu[1] <= 0.05),
        Figure(names[2], "%.1f MB" % (peak[0] / 1024), "urlwatch %.1f MB" % (peak[1] / 1024),
               peak[0] / peak[1], "<= 0.25 x urlwatch", peak[0] / peak[1] <= 0.25),
    ]
    # The parser's share: the page text of the twenty pages in process
    # (filter_bench) against the whole modern pass's wall time.
    times = raw.get("filter_bench", {}).get("median_seconds", {})
    parse = times.get("BM_HtmlText_PassPages")
    name = "page text of the 20 pages, share of the modern --check"
    if parse is None:
        figures.append(not_measured(name, "no BM_HtmlText_PassPages figure"))
    else:
        figures.append(Figure(name, "%.2f ms" % (parse * 1e3), "the whole run %.1f ms"
                              % (wall[0] * 1e3), parse / wall[0], "(measured)", None))
    return figures


# --- 3c: markup bombs ----------------------------------------------------------

BOMB_PEAK_MB = 100  # the most a whole --check may take for any page


def bomb_figures(build, scratch, raw):
    """tolvane --check with the modern-web switch over one markup bomb at a
    time (bench/bomb_server), without rules (the text streamed from the
    parser) and with a leave-out rule (the page's tree built): the peak
    memory of the whole process, its exit status and the entry's line."""
    server = subprocess.Popen([os.path.join(build, "bench", "bomb_server")],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        port = int(server.stdout.readline().split()[1])
        bombs = []
        while True:
            words = server.stdout.readline().split(" ", 2)
            if words[0].strip() == "end":
                break
            bombs.append((words[1], words[2].strip()))
        argv = [os.path.join(build, "app", "tolvane"), "--check"]
        figures = []
        raw["bombs"] = {}
        for path, what in bombs:
            for rules in ("", "LeaveOut=nav\n"):
                folder = os.path.join(scratch, "bomb" + path.replace("/", "-") +
                                      ("-rules" if rules else ""))
                os.makedirs(folder)
                with open(os.path.join(folder, "Tolvane.ini"), "w") as f:
                    f.write("[Settings]\nModernWeb=1\n[UrltoWatch_0]\nChksum=1\nName=Bomb\n"
                            "URL=http://127.0.0.1:%d%s\n%s" % (port, path, rules))
                env = clean_environment(os.path.join(folder, "home"))
                wall, peak_kb, code, cpu = timed_run_with_cpu(argv, folder, env)
                line = subprocess.run(argv, cwd=folder, env=env, capture_output=True, text=True,
                                      timeout=BOUND_SECONDS).stdout.strip().split("\t")
                outcome = line[0] + (": " + line[3] if len(line) > 3 else "")
                raw["bombs"][path + (" rules" if rules else "")] = {
                    "wall_s": wall, "cpu_s": cpu, "peak_kb": peak_kb, "exit": code,
                    "outcome": outcome}
                met = peak_kb < BOMB_PEAK_MB * 1024 and code in (0, 1, 2)
                figures.append(Figure("bomb: %s%s" % (what, ", with a leave-out rule" if rules
                                                      else ""),
                                      "%.1f MB, exit %d" % (peak_kb / 1024, code), "-", None,
                                      "< %d MB, exit 0-2" % BOMB_PEAK_MB, met,
                                      "%.2f s; %s" % (wall, outcome)))
        return figures
    finally:
        server.stdin.close()
        server.wait(timeout=10)


# --- 3b: the largest settings file -------------------------------------------


def large_settings_file(build, server, scratch, raw):
    """A --check over nearly the largest settings file read, 8 MiB of the
    shortest lines (the worst case for a line-by-line load) less room for
    what the save adds, against the same run over a settings file of one
    line: the extra memory as a multiple of the file."""
    name = "tolvane --check on an 8 MiB settings file, extra memory"
    small_dir = os.path.join(scratch, "settings-small")
    large_dir = os.path.join(scratch, "settings-large")
    file_size = (8 << 20) - (16 << 10)
    for folder, text in ((small_dir, "[Settings]\n"),
                         (large_dir, "[Settings]\n" + "a=b\n" * ((file_size - 11) // 4))):
        os.makedirs(folder)
        with open(os.path.join(folder, "Tolvane.ini"), "w") as f:
            f.write(text)
    argv = [os.path.join(build, "app", "tolvane"), "--check"]
    env = clean_environment(os.path.join(scratch, "settings-home"))
    small = [timed_run(argv, small_dir, env) for _ in range(3)]
    large = [timed_run(argv, large_dir, env) for _ in range(3)]
    raw["large_settings_file"] = {"small": small, "large": large}
    extra_kb = max(r[1] for r in large) - max(r[1] for r in small)
    ratio = extra_kb * 1024 / file_size
    return [Figure(name, "%.1f MB" % (extra_kb / 1024), "the file, 8.0 MB", ratio,
                   "<= 8 x the file", ratio <= 8,
                   "wall %.2f s" % median([r[0] for r in large]))]


def library_floor(build, scratch, raw):
    """What loading the libraries costs: programs that end at once."""
    env = clean_environment(os.path.join(scratch, "floor"))
    floors = []
    for name, label in (("floor_core", "libcurl"), ("floor_qt", "Qt"),
                        ("floor_all", "Qt+libcurl")):
        program = os.path.join(build, "bench", name)
        if not os.path.exists(program):
            continue
        runs = [timed_run([program], scratch, env) for _ in range(PROCESS_RUNS)]
        floors.append((label, median([r[0] for r in runs]), median([r[1] for r in runs])))
    raw["library_floor"] = floors
    if not floors:
        return []
    return [Figure("Loading the libraries alone", "-", "-", None, "", None,
                   "a program that ends at once, linked against " + ", ".join(
                       "%s: %.1f ms %.1f MB" % (label, wall * 1e3, peak / 1024)
                       for label, wall, peak in floors))]


# --- 4 and 5: the desktop program -------------------------------------------------


class Display:
    """An Xvfb server of our own, on a free display number."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number
        self.helpers = []

    def start(self, argv, env, cwd=None):
        helper = subprocess.Popen(argv, cwd=cwd, env=dict(env, DISPLAY=self.name),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.helpers.append(helper)
        return helper

    def close(self):
        for helper in reversed(self.helpers):
            helper.terminate()
            helper.wait(timeout=10)
        self.process.terminate()
        self.process.wait(timeout=10)


def map_watch(build, display, argv, cwd, env, settle):
    """bench/map_watch: milliseconds from exec to the first mapped window, its
    size, and the memory after the settle time."""
    command = [os.path.join(build, "bench", "map_watch"), "--settle-ms", str(int(settle * 1000)),
               "--"] + argv
    result = subprocess.run(command, cwd=cwd, env=dict(env, DISPLAY=display.name),
                            capture_output=True, text=True, timeout=BOUND_SECONDS)
    if result.returncode != 0:
        raise RuntimeError("map_watch: " + result.stderr.strip())
    words = result.stdout.split()
    values = dict(zip(words[0::2], words[1::2]))
    return {"mapped_ms": float(values["mapped_ms"]), "width": int(values["width"]),
            "height": int(values["height"]), "vmhwm_kb": int(values.get("vmhwm_kb", -1)),
            "vmrss_kb": int(values.get("vmrss_kb", -1))}


def desktop_setup(build, server, scratch):
    folder = os.path.join(scratch, "desktop")
    os.makedirs(folder)
    with open(os.path.join(folder, "Tolvane.ini"), "w") as f:
        # A period of one hour: no pass during the measurements.
        f.write(settings_file(server.page_urls(), 3))
    env = clean_environment(os.path.join(folder, "home"))
    # The update page answers at once and matches the expected checksum, so
    # no notice comes between the start and the window.
    env.update(TOLVANE_UPDATE_URL=server.url("/check_TLVN_update.html"),
               TOLVANE_UPDATE_CHECKSUM="0")
    return folder, env


def startup_and_memory(build, server, scratch, raw):
    names = ("Start-up to the main window", "Peak memory after start")
    needed = [t for t in ("Xvfb",) if shutil.which(t) is None]
    if needed:
        return [not_measured(n, "missing " + ", ".join(needed)) for n in names]
    folder, env = desktop_setup(build, server, scratch)
    tolvane = [os.path.join(build, "app", "tolvane")]
    display = Display()
    try:
        # The main window's size, for the bare dialog.
        size = map_watch(build, display, tolvane, folder, env, 0)
        bare = [os.path.join(build, "bench", "bare_dialog"), str(size["width"]),
                str(size["height"])]
        # The same dialog with one line of text, which loads the fonts too.
        labelled = bare + ["Satus: Idle"]
        runs = {"ours": [], "bare": [], "labelled": []}
        for _ in range(STARTUP_RUNS):
            runs["ours"].append(map_watch(build, display, tolvane, folder, env, SETTLE_SECONDS))
            runs["bare"].append(map_watch(build, display, bare, folder, env, SETTLE_SECONDS))
            runs["labelled"].append(map_watch(build, display, labelled, folder, env,
                                              SETTLE_SECONDS))
    finally:
        display.close()
    raw["startup"] = runs
    start = (median([r["mapped_ms"] for r in runs["ours"]]),
             median([r["mapped_ms"] for r in runs["bare"]]))
    peak = (median([r["vmhwm_kb"] for r in runs["ours"]]),
            median([r["vmhwm_kb"] for r in runs["bare"]]))
    labelled = (median([r["mapped_ms"] for r in runs["labelled"]]),
                median([r["vmhwm_kb"] for r in runs["labelled"]]))
    size_note = ("window %dx%d, 20 entries, update page on 127.0.0.1; the empty dialog (the "
                 "floor): %.1f ms, %.2f x" % (size["width"], size["height"], start[1],
                                              start[0] / start[1]))
    return [
        Figure(names[0], "%.1f ms" % start[0], "dialog with label %.1f ms" % labelled[0],
               start[0] / labelled[0], "<= 1.2 x labelled dialog", start[0] / labelled[0] <= 1.2,
               size_note),
        Figure(names[1], "%.1f MB" % (peak[0] / 1024), "dialog with label %.1f MB"
               % (labelled[1] / 1024), peak[0] / labelled[1], "<= 1.1 x labelled dialog",
               peak[0] / labelled[1] <= 1.1,
               "VmHWM %.0f s after the window was mapped; the empty dialog (the floor): %.1f MB, "
               "%.2f x" % (SETTLE_SECONDS, peak[1] / 1024, peak[0] / peak[1])),
    ]


def thread_switches(pid):
    """Context switches so far of each thread of pid: {tid: (name, count)}."""
    counts = {}
    base = "/proc/%d/task" % pid
    for tid in os.listdir(base):
        try:
            with open(os.path.join(base, tid, "comm")) as f:
                name = f.read().strip()
            total = 0
            with open(os.path.join(base, tid, "status")) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
            counts[tid] = (name, total)
        except FileNotFoundError:
            pass  # the thread ended meanwhile
    return counts


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def xdotool(display, *arguments):
    result = subprocess.run(["xdotool"] + list(arguments), env=dict(os.environ, DISPLAY=display),
                            capture_output=True, text=True, timeout=20)
    return result.stdout.split()


def watch_threads(pid, seconds):
    """Samples every thread's context switches once a second for seconds:
    {tid: (name, first count, last count, seen at the first sample)}. A
    thread that ends keeps what it had at its last sample."""
    seen = {}
    first = True
    deadline = time.monotonic() + seconds
    while True:
        for tid, (name, count) in thread_switches(pid).items():
            if tid in seen:
                seen[tid] = (name, seen[tid][1], count, seen[tid][3])
            else:
                seen[tid] = (name, count if first else 0, count, first)
        first = False
        if time.monotonic() >= deadline:
            return seen
        time.sleep(min(1.0, max(0.0, deadline - time.monotonic())))


def wakeups_in_tray(build, server, scratch, raw, seconds, settle):
    name = "Wake-ups hidden in the tray, %.0f s" % seconds
    needed = [t for t in ("Xvfb", "openbox", "trayer", "xdotool", "xwininfo")
              if shutil.which(t) is None]
    if needed:
        return [not_measured(name, "missing " + ", ".join(needed))]
    folder, env = desktop_setup(build, server, os.path.join(scratch, "tray"))
    display = Display()
    program = None
    try:
        display.start(["openbox"], env)
        time.sleep(0.5)  # the window manager takes the screen before the tray host
        display.start(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                       "--height", "28", "--SetDockType", "true", "--transparent", "false",
                       "--tint", "0x404040"], env)
        time.sleep(0.5)
        program = display.start([os.path.join(build, "app", "tolvane")], env, cwd=folder)
        # The main window is the program's largest visible window; the tray
        # icon's docked window belongs to the program too and stays mapped.
        main_window = []

        def find_main_window():
            sized = []
            for window in xdotool(display.name, "search", "--onlyvisible", "--pid",
                                  str(program.pid)):
                words = xdotool(display.name, "getwindowgeometry", window)
                if "Geometry:" in words:
                    width, height = words[words.index("Geometry:") + 1].split("x")
                    sized.append((int(width) * int(height), window))
            if sized and max(sized)[0] > 100 * 100:
                main_window.append(max(sized)[1])
            return bool(main_window)

        if not wait_for(find_main_window, 20):
            raise RuntimeError("the main window did not appear")

        def unmapped():
            result = subprocess.run(["xwininfo", "-id", main_window[0]],
                                    env=dict(os.environ, DISPLAY=display.name),
                                    capture_output=True, text=True, timeout=20)
            return "IsViewable" not in result.stdout

        # The window manager may not have taken the window yet: ask again.
        for _ in range(4):
            xdotool(display.name, "windowminimize", main_window[0])
            if wait_for(unmapped, 5):
                break
        else:
            raise RuntimeError("the main window did not go to the tray")
        # Qt's painting threads end 30 s after the last paint; what they and
        # the hiding set off is watched apart from the minute that counts.
        settling = watch_threads(program.pid, settle)
        counted = watch_threads(program.pid, seconds)
    finally:
        if program is not None:
            program.terminate()
        display.close()

    def woke(samples):
        return {"%s (%s)" % (n, tid): last - first
                for tid, (n, first, last, _) in samples.items() if last != first}
    per_thread = woke(counted)
    ended = sorted("%s (%s)" % (n, tid) for tid, (n, _, _, _) in settling.items()
                   if tid not in counted)
    total = sum(per_thread.values())
    raw["wakeups"] = {"seconds": seconds, "settle_seconds": settle, "per_thread": per_thread,
                      "settling_per_thread": woke(settling), "ended_while_settling": ended}
    note = ", ".join("%s: %d" % item for item in sorted(per_thread.items())) or "no thread woke"
    note += "; %d threads; in the %.0f s before: %d threads ended, %d wake-ups" % (
        len(counted), settle, len(ended), sum(woke(settling).values()))
    return [Figure(name, "%d" % total, "period timer 0 (1 hour)", None,
                   "none but the period timer's", total == 0, note)]


# --- the report ----------------------------------------------------------------


# A figure that moves less than this from one build to the other is within
# what the same build moves from run to run on this machine.
MOVE_THRESHOLD = 0.10


def figure_value(text):
    """The number of a figure's text ("2036 us", "4.71 ms", "7.31 GB/s"), in
    one unit per kind; None when it has none."""
    scale = {"us": 1e-6, "ms": 1e-3, "s": 1.0, "GB/s": 1.0, "MB": 1.0}
    parts = text.split()
    try:
        return float(parts[0]) * scale.get(parts[1] if len(parts) > 1 else "", 1.0)
    except (ValueError, IndexError):
        return None


def comparison(before, after):
    """Each figure of after that before has too: both values and ratios, the
    change of the ratio (of the value where there is none) and whether it
    moved."""
    earlier = {f.name: f for f in before}
    lines = ["Before and after (the before build measured in the same run):", ""]
    row = "%-50s %-14s %-14s %-15s %-7s %s"
    lines.append(row % ("figure", "before", "after", "ratio b/a", "change", "moved"))
    for f in after:
        b = earlier.get(f.name)
        if b is None:
            continue
        if f.ratio is not None and b.ratio is not None:
            change = f.ratio / b.ratio - 1
        else:
            old, new = figure_value(b.ours), figure_value(f.ours)
            change = None if not old or new is None else new / old - 1
        ratios = "%s / %s" % ("-" if b.ratio is None else "%.3f" % b.ratio,
                              "-" if f.ratio is None else "%.3f" % f.ratio)
        moved = "-" if change is None else ("yes" if abs(change) > MOVE_THRESHOLD else "no")
        lines.append(row % (f.name, b.ours, f.ours, ratios,
                            "-" if change is None else "%+.1f%%" % (change * 100), moved))
    return "\n".join(lines) + "\n"


def report(figures, header):
    lines = [header, ""]
    widths = (50, 12, 26, 6, 27, 3)
    row = "%-*s %-*s %-*s %*s  %-*s %-*s"
    titles = ("figure", "Tolvane", "yardstick", "ratio", "target", "met")
    lines.append(row % sum(zip(widths, titles), ()))
    for f in figures:
        ratio = "-" if f.ratio is None else "%.3f" % f.ratio
        met = "-" if f.met is None else ("yes" if f.met else "NO")
        cells = (f.name, f.ours, f.yardstick, ratio, f.target, met)
        lines.append(row % sum(zip(widths, cells), ()))
        if f.note:
            lines.append("    " + f.note)
    return "\n".join(lines) + "\n"


def kept_text_figures(build, repetitions, raw):
    """A pass over 20 changed pages keeping their texts against the same pass
    without; the changes view of two 1 MB texts against a plain text view."""
    figures = []
    times, errors = google_benchmark(os.path.join(build, "bench", "kept_texts_bench"), repetitions)
    raw["kept_texts_bench"] = {"median_seconds": times, "errors": errors}
    for name, kind, target in (("Check pass, 20 changed pages, texts kept", "Changed", None),
                               ("Check pass, 20 unchanged pages, texts kept", "Unchanged", 1.10)):
        keep, plain = (times.get("BM_%sPass20_KeepingTexts" % kind),
                       times.get("BM_%sPass20_NotKeepingTexts" % kind))
        if keep is None or plain is None:
            figures.append(not_measured(name, "; ".join(errors) or "no figure"))
            continue
        figures.append(Figure(name, "%.2f ms" % (keep * 1e3), "not kept %.2f ms" % (plain * 1e3),
                              keep / plain,
                              "(measured)" if target is None else "<= %.2f x not kept" % target,
                              None if target is None else keep / plain <= target))
    program = os.path.join(build, "bench", "changes_view_bench")
    if not os.path.exists(program):
        return figures + [not_measured("Changes view, two 1 MB texts", "built without widgets")]
    times, errors = google_benchmark(program, repetitions)
    raw["changes_view_bench"] = {"median_seconds": times, "errors": errors}
    plain = times.get("BM_PlainTextView1MB")
    for label, key in (("Changes view, two 1 MB texts, 1 line in 100 changed", "BM_ChangesView1MB"),
                       ("Changes view, two 1 MB texts, every line changed",
                        "BM_ChangesView1MBRewritten")):
        ours = times.get(key)
        if ours is None or plain is None:
            figures.append(not_measured(label, "; ".join(errors) or "no figure"))
            continue
        figures.append(Figure(label, "%.1f ms" % (ours * 1e3),
                              "plain text view %.1f ms" % (plain * 1e3), ours / plain,
                              "<= 300 ms to open", ours <= 0.3))
    return figures


def machine():
    model = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return "%s, %d CPUs, %s" % (model, os.cpu_count(), platform.platform())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", help="the benchmark build folder")
    parser.add_argument("--quick", action="store_true",
                        help="fewer repetitions, a 10 s wake-up count (a trial, not a result)")
    parser.add_argument("--only", choices=["bombs"],
                        help="measure only these figures")
    parser.add_argument("--before", metavar="OTHER_BUILD",
                        help="a benchmark build of the tree before a change, compared figure "
                             "by figure")
    arguments = parser.parse_args()
    build = os.path.abspath(arguments.build)
    global RUN_MEASURED
    RUN_MEASURED = os.path.join(build, "bench", "run_measured")
    repetitions = 3 if arguments.quick else 9
    wake_seconds = 10.0 if arguments.quick else WAKEUP_SECONDS
    wake_settle = 5.0 if arguments.quick else WAKEUP_SETTLE

    raw = {}
    figures = []
    if arguments.only == "bombs":
        scratch = tempfile.mkdtemp(prefix="tolvane-bench-")
        try:
            figures += bomb_figures(build, scratch, raw)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
        sys.stdout.write(report(figures, "Tolvane markup bombs, %s\n%s" % (
            datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
            machine())))
        return
    figures += filter_figures(build, repetitions, raw)
    figures += fetch_figures(build, repetitions, raw)
    figures += pass_figures(build, repetitions, raw)
    figures += kept_text_figures(build, repetitions, raw)
    before_figures = []
    if arguments.before:
        before_build = os.path.abspath(arguments.before)
        raw["before"] = {}
        for measure in (filter_figures, fetch_figures, pass_figures):
            before_figures += measure(before_build, repetitions, raw["before"])
    server = PageServer(build)
    raw["pages"] = server.pages
    scratch = tempfile.mkdtemp(prefix="tolvane-bench-")
    try:
        for measure in (check_against_urlwatch, modern_check_against_urlwatch,
                        large_settings_file, startup_and_memory):
            try:
                figures += measure(build, server, scratch, raw)
            except Exception as error:  # one failed measurement does not hide the others
                figures.append(not_measured(measure.__name__, str(error)))
        figures += library_floor(build, scratch, raw)
        try:
            figures += bomb_figures(build, scratch, raw)
        except Exception as error:
            figures.append(not_measured("markup bombs", str(error)))
        try:
            figures += wakeups_in_tray(build, server, scratch, raw, wake_seconds, wake_settle)
        except Exception as error:
            figures.append(not_measured("Wake-ups hidden in the tray", str(error)))
    finally:
        server.close()
        shutil.rmtree(scratch, ignore_errors=True)

    largest = max(server.pages)
    header = ("Tolvane benchmarks, %s\n%s\npages of the pass: %d to %d bytes, filtered text at most "
              "%d bytes" % (datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
                            machine(), min(server.pages)[0], largest[0],
                            max(p[1] for p in server.pages)))
    text = report(figures, header)
    if arguments.before:
        text += "\n" + comparison(before_figures, figures)
    sys.stdout.write(text)
    with open(os.path.join(build, "bench-results.txt"), "w") as f:
        f.write(text)
    with open(os.path.join(build, "bench-results.json"), "w") as f:
        json.dump(raw, f, indent=1)
    print("written to %s" % os.path.join(build, "bench-results.txt"))


if __name__ == "__main__":
    main()
