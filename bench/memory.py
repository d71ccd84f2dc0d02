#!/usr/bin/python3
"""Resident memory (VmRSS of /proc/PID/status) of the programs at rest,
beside calcurse in the same run:

  - the full-screen calendar at its first screen, in tmux at 80 x 25, and
    calcurse at its first screen in the same kind of window;
  - tulvo-alarm waiting (its watches and timers set, asleep in poll), and
    `calcurse --daemon` waiting.

Each is started afresh for every run, on an empty data directory of its
own; min / median / max over the runs, and the ratio tulvo / calcurse of
each run (min / median / max).  It also says whether /proc/PID/maps of the
calendar and of the notifier holds libical, libicu or libsqlite, the
libraries that only the import, the sync and the export need, and where the
calendar's resident pages lie (/proc/PID/smaps, the median of each part:
its code, its other pages, heap, stack, each library, the locale).

    bench/memory.py path-to-tulvo [runs]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HEAVY = ("libical", "libicu", "libsqlite")


def vm_rss_kb(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS for %d" % pid)


def heavy_maps(pid):
    """The libraries of HEAVY that the process maps, by file name."""
    found = set()
    with open("/proc/%d/maps" % pid) as maps:
        for line in maps:
            name = os.path.basename(line.split()[-1]) if len(line.split()) >= 6 else ""
            if name.startswith(HEAVY):
                found.add(name)
    return sorted(found)


def resident_parts(pid):
    """Rss of /proc/PID/smaps in kB by part: the program's code and its
    other pages, heap, stack, each library by name, the locale files, the
    rest."""
    parts, part, program = {}, None, os.readlink("/proc/%d/exe" % pid)
    with open("/proc/%d/smaps" % pid) as smaps:
        for line in smaps:
            fields = line.split()
            if not fields[0].endswith(":"):
                path = fields[5] if len(fields) >= 6 else ""
                if path == program:
                    part = "program code" if "x" in fields[1] else "program data"
                elif path in ("[heap]", "[stack]"):
                    part = path.strip("[]")
                elif "/locale/" in path or "/gconv/" in path:
                    part = "locale"
                elif path.startswith("/"):
                    part = os.path.basename(path).split(".so")[0]
                else:
                    part = "other"
            elif fields[0] == "Rss:":
                parts[part] = parts.get(part, 0) + int(fields[1])
    return parts


def settled(pid, probe, limit=10.0):
    """Waits until `probe()` holds and the resident size has stopped
    changing, then returns it."""
    end = time.monotonic() + limit
    last = None
    while time.monotonic() < end:
        if probe():
            rss = vm_rss_kb(pid)
            if rss == last:
                return rss
            last = rss
        time.sleep(0.2)
    raise RuntimeError("process %d did not settle" % pid)


class Tmux:
    """A tmux server of its own, one window of 80 x 25."""

    def __init__(self, tmp, name):
        self.socket = os.path.join(tmp, "tmux-" + name)

    def run(self, *args):
        return subprocess.run(["tmux", "-S", self.socket] + list(args), check=True, capture_output=True,
                              text=True).stdout

    def start(self, command, env):
        line = "exec env -i " + " ".join("%s=%s" % (k, v) for k, v in env.items()) + " " + command
        self.run("-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25", line)
        return int(self.run("list-panes", "-F", "#{pane_pid}").strip())

    def screen(self):
        return self.run("capture-pane", "-p")

    def stop(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)


def first_screen(tmp, name, command, env, wanted):
    """VmRSS of `command` at its first screen (the text `wanted` on it), the
    libraries of HEAVY it maps and its resident parts."""
    tmux = Tmux(tmp, name)
    try:
        pid = tmux.start(command, env)
        rss = settled(pid, lambda: wanted in tmux.screen())
        return rss, heavy_maps(pid), resident_parts(pid)
    finally:
        tmux.stop()


def inotify_set(pid):
    """The notifier has made its inotify descriptor and its timers."""
    links = []
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            links.append(os.readlink("/proc/%d/fd/%s" % (pid, fd)))
        except OSError:
            pass
    return "anon_inode:inotify" in links and "anon_inode:[timerfd]" in links


def asleep(pid):
    with open("/proc/%d/stat" % pid) as stat:
        return stat.read().rsplit(")", 1)[1].split()[0] == "S"


def tulvo_alarm_waiting(tmp, alarm):
    env = {"PATH": "/usr/bin:/bin", "TZ": "UTC", "LANG": "C.UTF-8", "XDG_STATE_HOME": tmp + "/state",
           "XDG_RUNTIME_DIR": tmp + "/none", "TULVO": tmp + "/data"}
    with open(os.devnull, "rb") as null_in, open(tmp + "/alarm.out", "wb") as out:
        proc = subprocess.Popen([alarm], env=env, stdin=null_in, stdout=out, stderr=subprocess.STDOUT)
    try:
        rss = settled(proc.pid, lambda: inotify_set(proc.pid) and asleep(proc.pid))
        return rss, heavy_maps(proc.pid)
    finally:
        proc.terminate()
        proc.wait()


def calcurse_daemon_waiting(tmp):
    # The daemon needs its configuration file, and something ahead to
    # notify of (an appointment tomorrow), or it ends at once.
    data = tmp + "/calcurse-daemon"
    os.makedirs(data)
    tomorrow = time.strftime("%m/%d/%Y", time.localtime(time.time() + 86400))
    with open(data + "/apts", "w") as apts:
        apts.write("%s @ 10:00 -> %s @ 11:00 |Meeting\n" % (tomorrow, tomorrow))
    for name in ("conf", "todo"):
        open(data + "/" + name, "w").close()
    env = {"PATH": "/usr/bin:/bin", "TZ": "UTC", "LANG": "C.UTF-8", "HOME": tmp, "TERM": "xterm"}
    subprocess.run(["calcurse", "-D", data, "--daemon"], env=env, check=True, stdin=subprocess.DEVNULL,
                   capture_output=True)
    pid_file = data + "/.daemon.pid"
    end = time.monotonic() + 10
    while not os.path.exists(pid_file) or not open(pid_file).read().strip():
        if time.monotonic() > end:
            raise RuntimeError("calcurse --daemon wrote no pid file")
        time.sleep(0.1)
    pid = int(open(pid_file).read().split()[0])
    try:
        return settled(pid, lambda: asleep(pid)), []
    finally:
        os.kill(pid, 15)


def figures(values):
    return min(values), statistics.median(values), max(values)


def show(label, values):
    low, mid, high = figures(values)
    print("  %-38s %7.2f / %7.2f / %7.2f MB" % (label, low / 1024, mid / 1024, high / 1024))


def show_ratio(label, ours, theirs):
    low, mid, high = figures([a / b for a, b in zip(ours, theirs)])
    print("  %-38s %7.3f / %7.3f / %7.3f" % (label, low, mid, high))


def main():
    if len(sys.argv) < 2 or not os.access(sys.argv[1], os.X_OK):
        print("usage: %s path-to-tulvo [runs]" % sys.argv[0], file=sys.stderr)
        return 2
    tulvo = os.path.abspath(sys.argv[1])
    alarm = os.path.join(os.path.dirname(tulvo), "tulvo-alarm")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    have_calcurse = shutil.which("calcurse") is not None
    calendar, peer, notifier, daemon, parts = [], [], [], [], []
    maps = {"tulvo": set(), "tulvo-alarm": set()}
    for run in range(runs):
        tmp = tempfile.mkdtemp(prefix="tulvo-memory.")
        try:
            os.makedirs(tmp + "/data")
            screen_env = {"PATH": "/usr/bin:/bin", "TERM": "xterm-256color", "LANG": "C.UTF-8", "TZ": "UTC",
                          "HOME": tmp, "TULVO": tmp + "/data", "XDG_STATE_HOME": tmp + "/state"}
            rss, libs, resident = first_screen(tmp, "tulvo", tulvo, screen_env, "Calendar")
            calendar.append(rss)
            parts.append(resident)
            maps["tulvo"].update(libs)
            if have_calcurse:
                os.makedirs(tmp + "/calcurse")
                rss, _, _ = first_screen(tmp, "calcurse", "calcurse -D " + tmp + "/calcurse", screen_env,
                                         "Appointments")
                peer.append(rss)
            if os.access(alarm, os.X_OK):
                rss, libs = tulvo_alarm_waiting(tmp, alarm)
                notifier.append(rss)
                maps["tulvo-alarm"].update(libs)
            if have_calcurse:
                rss, _ = calcurse_daemon_waiting(tmp)
                daemon.append(rss)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
    print("resident memory, min / median / max of %d runs (VmRSS)" % runs)
    show("tulvo, first screen", calendar)
    if peer:
        show("calcurse, first screen", peer)
        show_ratio("ratio tulvo / calcurse", calendar, peer)
    if notifier:
        show("tulvo-alarm, waiting", notifier)
    if daemon:
        show("calcurse --daemon, waiting", daemon)
    if notifier and daemon:
        show_ratio("ratio tulvo-alarm / calcurse --daemon", notifier, daemon)
    for program, libs in maps.items():
        print("  %-38s %s" % (program + " maps", ", ".join(sorted(libs)) if libs else "no libical, libicu, libsqlite"))
    print("tulvo at its first screen, resident by part (median kB, smaps Rss)")
    names = sorted({name for run in parts for name in run},
                   key=lambda name: -statistics.median(run.get(name, 0) for run in parts))
    for name in names:
        print("  %-38s %7d" % (name, statistics.median(run.get(name, 0) for run in parts)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
