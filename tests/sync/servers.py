"""The real components of a sync, started by a test and stopped by pid: a
Radicale CalDAV server on 127.0.0.1 at a free port, with its storage in a
temporary directory and no authentication (or users with passwords, from an
htpasswd file), and vdirsyncer pairing a vdir (a filesystem storage, one
.ics file an item) with one calendar on that server.

Everything lives under one temporary directory: Radicale's config and
storage, vdirsyncer's config and status, the vdir.  Nothing reads HOME or a
terminal, so the tests run as root in CI as they run at a desk.
"""

import os
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

CURL = "curl"
RADICALE = "radicale"
VDIRSYNCER = "vdirsyncer"
USER = "tulvo"
CALENDAR = "calendar"


def free_port():
    """A port nobody listens on now.  Radicale binds it a moment later; if
    another process took it meanwhile, Radicale fails to start and start()
    tries the next one."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Radicale:
    """A CalDAV server for one test: start(), calendar_url, stop().  With
    `users` ({name: password}) it asks for a password (an htpasswd file in
    plain text, as `htpasswd -p` writes one) and each user reaches only
    their own collections; without, anyone reaches everything."""

    def __init__(self, root, users=None):
        self.root = root
        self.storage = os.path.join(root, "radicale-storage")
        self.config = os.path.join(root, "radicale.conf")
        self.htpasswd = os.path.join(root, "radicale.htpasswd")
        self.log = os.path.join(root, "radicale.log")
        self.users = dict(users or {})
        self.process = None
        self.port = None

    @property
    def base_url(self):
        return "http://127.0.0.1:%d" % self.port

    @property
    def calendar_url(self):
        return "%s/%s/%s/" % (self.base_url, USER, CALENDAR)

    def _write_config(self):
        os.makedirs(self.storage, exist_ok=True)
        if self.users:
            with open(self.htpasswd, "w") as f:
                f.write("".join("%s:%s\n" % user for user in self.users.items()))
            auth = ("[auth]\ntype = htpasswd\nhtpasswd_filename = %s\nhtpasswd_encryption = plain\n\n"
                    "[rights]\ntype = owner_only\n\n" % self.htpasswd)
        else:
            # With no authentication, "authenticated" lets anyone read and write.
            auth = "[auth]\ntype = none\n\n[rights]\ntype = authenticated\n\n"
        with open(self.config, "w") as f:
            f.write("[server]\nhosts = 127.0.0.1:%d\n\n%s"
                    "[storage]\nfilesystem_folder = %s\n\n"
                    "[logging]\nlevel = warning\n" % (self.port, auth, self.storage))

    def start(self, attempts=5):
        for _ in range(attempts):
            self.port = free_port()
            self._write_config()
            log = open(self.log, "ab")
            # A config file named on the command line replaces the system's
            # and the user's.
            self.process = subprocess.Popen([RADICALE, "--config", self.config], stdin=subprocess.DEVNULL,
                                            stdout=log, stderr=log, start_new_session=True)
            log.close()
            if self._wait_until_it_answers():
                return self
            self.stop()
        raise RuntimeError("radicale did not start: " + self.tail_of_log())

    def _wait_until_it_answers(self, seconds=15.0):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if self.process.poll() is not None:
                return False
            try:
                urllib.request.urlopen(self.base_url + "/.well-known/caldav", timeout=1).close()
                return True
            except urllib.error.HTTPError:
                return True  # any HTTP answer: it is listening
            except (urllib.error.URLError, OSError):
                time.sleep(0.05)
        return False

    def tail_of_log(self):
        try:
            with open(self.log, "rb") as f:
                return f.read()[-2000:].decode("utf-8", "replace")
        except OSError:
            return ""

    def stop(self):
        if self.process is None:
            return
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.kill(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.process = None

    # CalDAV as a phone speaks it, through curl.

    @staticmethod
    def curl(method, url, body=None, headers=(), user=None):
        """(HTTP status, body) of one request, as `user` ((name, password))
        when given: the password goes to curl in a config file only its
        owner reads, never on its command line."""
        args = [CURL, "--silent", "--show-error", "--max-time", "20", "--request", method,
                "--write-out", "\n%{http_code}", "--output", "-"]
        for h in headers:
            args += ["--header", h]
        if body is not None:
            args += ["--data-binary", "@-"]
        with tempfile.NamedTemporaryFile("w", prefix="curl", suffix=".conf") as config:
            if user is not None:
                config.write('user = "%s:%s"\n' % user)
                config.flush()
                args += ["--config", config.name]
            done = subprocess.run(args + [url], input=body.encode("utf-8") if body is not None else None,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
        text, _, status = done.stdout.decode("utf-8").rpartition("\n")
        return int(status), text

    def make_calendar(self):
        # The user's own collection first (a server with accounts makes it at
        # the first login), then the calendar in it.
        status, text = self.curl("MKCOL", "%s/%s/" % (self.base_url, USER))
        if status not in (200, 201):
            raise RuntimeError("MKCOL: %d %s" % (status, text))
        body = ('<?xml version="1.0" encoding="utf-8"?>\n'
                '<C:mkcalendar xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav">'
                '<D:set><D:prop><D:displayname>tulvo</D:displayname></D:prop></D:set>'
                '</C:mkcalendar>')
        status, text = self.curl("MKCALENDAR", self.calendar_url, body,
                                 ["Content-Type: application/xml; charset=utf-8"])
        if status not in (200, 201):
            raise RuntimeError("MKCALENDAR: %d %s" % (status, text))

    def put_event(self, name, ics):
        status, text = self.curl("PUT", self.calendar_url + name, ics,
                                 ["Content-Type: text/calendar; charset=utf-8"])
        if status not in (200, 201, 204):
            raise RuntimeError("PUT %s: %d %s" % (name, status, text))

    def delete_event(self, name):
        status, text = self.curl("DELETE", self.calendar_url + name)
        if status not in (200, 204):
            raise RuntimeError("DELETE %s: %d %s" % (name, status, text))

    def events(self):
        """{href name: calendar data} of every item, read back with a
        calendar-query REPORT."""
        return Radicale.events_at(self.calendar_url)

    @staticmethod
    def events_at(calendar_url, user=None):
        body = ('<?xml version="1.0" encoding="utf-8"?>\n'
                '<C:calendar-query xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav">'
                '<D:prop><D:getetag/><C:calendar-data/></D:prop>'
                '<C:filter><C:comp-filter name="VCALENDAR"/></C:filter>'
                '</C:calendar-query>')
        status, text = Radicale.curl("REPORT", calendar_url, body,
                                     ["Content-Type: application/xml; charset=utf-8", "Depth: 1"], user=user)
        if status != 207:
            raise RuntimeError("REPORT: %d %s" % (status, text))
        import xml.etree.ElementTree as ET
        ns = {"D": "DAV:", "C": "urn:ietf:params:xml:ns:caldav"}
        out = {}
        for response in ET.fromstring(text).findall("D:response", ns):
            href = response.findtext("D:href", "", ns)
            data = response.findtext(".//C:calendar-data", None, ns)
            if data is not None:
                out[href.rstrip("/").rsplit("/", 1)[-1]] = data
        return out


class Vdirsyncer:
    """vdirsyncer pairing the vdir `vdir` (fileext .ics) with one CalDAV
    calendar; its config and status under `root`, given by the
    environment, never from HOME."""

    def __init__(self, root, vdir, calendar_url):
        self.root = root
        self.vdir = vdir
        self.config = os.path.join(root, "vdirsyncer.conf")
        self.status = os.path.join(root, "vdirsyncer-status")
        os.makedirs(vdir, exist_ok=True)
        with open(self.config, "w") as f:
            f.write(config_text(vdir, calendar_url, self.status))

    def env(self):
        env = dict(os.environ)
        env["VDIRSYNCER_CONFIG"] = self.config
        env["HOME"] = self.root
        env.pop("XDG_CONFIG_HOME", None)
        env["LC_ALL"] = "C.UTF-8"
        return env

    def run(self, *args):
        done = subprocess.run([VDIRSYNCER] + list(args), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, env=self.env(), timeout=120)
        if done.returncode != 0:
            raise RuntimeError("vdirsyncer %s: %s" % (" ".join(args), done.stdout.decode("utf-8", "replace")))
        return done.stdout.decode("utf-8", "replace")

    def discover(self):
        # Standard input is empty: a question would fail, not hang.
        return self.run("discover")

    def sync(self):
        return self.run("sync")


def config_text(vdir, calendar_url, status_path):
    """One pair, one collection (collections = null: the two paths are the
    collections themselves, so discover has nothing to ask)."""
    return ('[general]\nstatus_path = "%s"\n\n'
            '[pair tulvo]\na = "tulvo_local"\nb = "tulvo_remote"\ncollections = null\n'
            'conflict_resolution = "a wins"\n\n'
            '[storage tulvo_local]\ntype = "filesystem"\npath = "%s"\nfileext = ".ics"\n\n'
            '[storage tulvo_remote]\ntype = "caldav"\nurl = "%s"\n' % (status_path, vdir, calendar_url))


class SyncWorld:
    """A server, a calendar on it and a vdir carried to and from it by
    vdirsyncer, under one temporary directory: use with `with`."""

    def __init__(self):
        # Short, under /tmp: the data directory beside it has a path limit.
        self.root = tempfile.mkdtemp(prefix="tvs")
        self.vdir = os.path.join(self.root, "vdir")
        self.radicale = Radicale(self.root)
        self.vdirsyncer = None

    def __enter__(self):
        try:
            self.radicale.start()
            self.radicale.make_calendar()
            self.vdirsyncer = Vdirsyncer(self.root, self.vdir, self.radicale.calendar_url)
            self.vdirsyncer.discover()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        self.radicale.stop()
        shutil.rmtree(self.root, ignore_errors=True)
        return False


def main(argv):
    """For the shell tests: `servers.py start ROOT` starts a server with a
    calendar and a vdirsyncer pair under ROOT (made if missing) and prints
    shell assignments (RADICALE_PID, CALENDAR_URL, VDIR, VDIRSYNCER_CONFIG);
    the caller stops the server by its pid.  `servers.py events URL` prints
    the calendar data of every event of the calendar at URL."""
    if len(argv) == 3 and argv[1] == "start":
        root = argv[2]
        os.makedirs(root, exist_ok=True)
        radicale = Radicale(root).start()
        try:
            radicale.make_calendar()
            vdir = os.path.join(root, "vdir")
            carrier = Vdirsyncer(root, vdir, radicale.calendar_url)
            carrier.discover()
        except BaseException:
            radicale.stop()
            raise
        for name, value in (("RADICALE_PID", str(radicale.process.pid)), ("CALENDAR_URL", radicale.calendar_url),
                            ("VDIR", vdir), ("VDIRSYNCER_CONFIG", carrier.config)):
            print("%s=%s" % (name, shlex.quote(value)))
        return 0
    if len(argv) == 3 and argv[1] == "events":
        for data in Radicale.events_at(argv[2]).values():
            print(data)
        return 0
    print("usage: servers.py start ROOT | events URL", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
