"""The README's steps for the phone, run as written: a fresh Radicale that
asks for a password (a user in an htpasswd file, 127.0.0.1 at a free
port), a home directory of its own with the sample vdirsyncer config copied
in and its address and user name put in, then the README's shell lines one
by one, the password typed where a line reads it.  The calendar on the
server is made by those lines, and an appointment put into the calendar
(by `tulvo --import` of a small file) reaches it.
Usage: phone_setup_test.py path-to-tulvo"""

import datetime
import fcntl
import os
import re
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import termios
import time
import unittest
import xml.etree.ElementTree as ET

import icalendar

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import servers  # noqa: E402
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import calendar_data  # noqa: E402
import sync_test  # noqa: E402

BINARY = None
TOP = os.path.join(HERE, "..", "..")
USER, PASSWORD = "ann", "correct horse"
DAV = {"D": "DAV:", "C": "urn:ietf:params:xml:ns:caldav"}
PASSWORD_QUESTION = "Password for the calendar:"
# The questions whose answers are typed unseen.
HIDDEN = {PASSWORD_QUESTION}


def readme_blocks():
    """The shell blocks of the README's section on the phone, unindented."""
    with open(os.path.join(TOP, "README.md"), encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("## Your calendar on your phone"):]
    section = section[:section.index("\n## ", 1)]
    blocks = []
    for block in re.findall(r"^( *)```sh\n(.*?)^ *```", section, re.S | re.M):
        indent, body = block
        blocks.append([line[len(indent):] for line in body.splitlines() if line.strip()])
    return blocks


def sample_config(url):
    """The sample config with the server's address and the user name put
    in, as the README asks: its one `url` and one `username` line."""
    with open(os.path.join(TOP, "data", "vdirsyncer.config"), encoding="utf-8") as f:
        text = f.read()
    text, urls = re.subn(r'^url = ".*"$', 'url = "%s"' % url, text, flags=re.M)
    text, names = re.subn(r'^username = ".*"$', 'username = "%s"' % USER, text, flags=re.M)
    assert (urls, names) == (1, 1), "the sample config has %d url and %d username lines" % (urls, names)
    return text


def propfind(url, user):
    """(status, resource types) of a collection, as that user."""
    body = '<?xml version="1.0"?><D:propfind xmlns:D="DAV:"><D:prop><D:resourcetype/></D:prop></D:propfind>'
    status, text = servers.Radicale.curl("PROPFIND", url, body, ["Depth: 0", "Content-Type: application/xml"],
                                         user=user)
    if status != 207:
        return status, set()
    types = ET.fromstring(text).find(".//D:resourcetype", DAV)
    return status, {child.tag for child in types}


class PhoneFromTheReadme(unittest.TestCase):
    def setUp(self):
        # Short, under /tmp: the data directory in it has a path limit.
        self.root = tempfile.mkdtemp(prefix="tvp", dir="/tmp")
        self.home = os.path.join(self.root, "home")
        os.mkdir(self.home)
        self.radicale = servers.Radicale(os.path.join(self.root, "server"), users={USER: PASSWORD}).start()

    def tearDown(self):
        self.radicale.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def env(self):
        # TULVO named: where the calendar lives without it is not what
        # this test is about.
        return {"HOME": self.home, "PATH": os.path.dirname(BINARY) + ":/usr/bin:/bin", "LC_ALL": "C.UTF-8",
                "TZ": "UTC", "TULVO": os.path.join(self.home, ".tulvo"), "TULVO_SHARE_DIR": ""}

    def sh(self, line, typed="", answers=()):
        """One line of the README in bash, in the home directory, on a
        terminal of its own (a pseudo-terminal, its controlling terminal):
        `typed` is typed at once, and each (question, answer) of `answers`
        when the question shows.  Returns what the terminal showed."""
        master, slave = os.openpty()
        process = subprocess.Popen(["bash", "-c", line], cwd=self.home, env=self.env(), stdin=slave, stdout=slave,
                                   stderr=slave, start_new_session=True,
                                   preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        shown, asked = b"", {question: 0 for question, _ in answers}
        if typed:
            os.write(master, typed.encode())
        end = time.monotonic() + 60
        while time.monotonic() < end:
            ready, _, _ = select.select([master], [], [], 0.02)
            if ready:
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # the terminal's last process ended
                    chunk = b""
                if not chunk:
                    break
                shown += chunk
            elif process.poll() is not None:
                break
            # Each time a question shows, its answer once; a password only
            # once the terminal no longer echoes (what is typed before that
            # is thrown away, as it would be at a desk).
            for question, answer in answers:
                if shown.count(question.encode()) > asked[question]:
                    if question in HIDDEN and termios.tcgetattr(master)[3] & termios.ECHO:
                        continue
                    os.write(master, answer.encode())
                    asked[question] += 1
        out = shown.decode("utf-8", "replace")
        # The terminal is closed only once the line has ended: closed
        # before, it hangs up on a process that is still on its way out.
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            self.fail("%s: still running; the terminal shows\n%s" % (line, out))
        finally:
            os.close(master)
        self.assertEqual(process.returncode, 0, "%s\n%s" % (line, out))
        return out

    def run_readme(self, password_way):
        """The README's steps with the password from `password_way`:
        "file" as the README shows, or "prompt", the sample config's
        alternative, typed at every question."""
        blocks = readme_blocks()
        setup = next(b for b in blocks if any("vdirsyncer discover" in line for line in b))
        sync = next(b for b in blocks if any("tulvo --sync" in line for line in b))
        calendar = "%s/%s/tulvo/" % (self.radicale.base_url, USER)
        user = (USER, PASSWORD)

        # The sample config copied and filled in; it holds no password.
        config_dir = os.path.join(self.home, ".config", "vdirsyncer")
        os.makedirs(config_dir)
        config = sample_config(self.radicale.base_url + "/")
        if password_way == "prompt":
            config, off = re.subn(r'^(password\.fetch = \["command", "cat")', r"#\1", config, flags=re.M)
            config, on = re.subn(r'^#(password\.fetch = \["prompt")', r"\1", config, flags=re.M)
            self.assertEqual((off, on), (1, 1), "the sample config has no prompt beside the password file")
        self.assertNotIn(PASSWORD, config)
        with open(os.path.join(config_dir, "config"), "w", encoding="utf-8") as f:
            f.write(config)
        # The server asks for the password, and there is no calendar yet.
        self.assertEqual(servers.Radicale.curl("PROPFIND", calendar, None, ["Depth: 0"])[0], 401)
        self.assertEqual(propfind(calendar, user)[0], 404)

        # The README's lines: the one that reads the password gets it typed
        # (Enter, Ctrl-D), discover gets "y" to make the calendar; asked for
        # the password, the user types it.
        prompt = [(PASSWORD_QUESTION, PASSWORD + "\n")]
        password_file = os.path.join(config_dir, "password")
        ran = set()
        for line in setup:
            if "vdirsyncer/password" in line:
                if password_way == "prompt":
                    continue
                ran.add("password")
                self.sh(line, PASSWORD + "\n\x04" if line.startswith("cat >") else "")
            else:
                ran.add(line.split()[0])
                self.sh(line, answers=prompt + [("[y/N]:", "y\n")])
        expected = {"mkdir", "vdirsyncer"} | ({"password"} if password_way == "file" else set())
        self.assertEqual(ran, expected, "the README's lines are not the ones expected")
        if password_way == "file":
            self.assertEqual(stat.S_IMODE(os.stat(password_file).st_mode), 0o600)
            with open(password_file) as f:
                self.assertEqual(f.read(), PASSWORD + "\n")
        else:
            self.assertFalse(os.path.exists(password_file))
        self.assertEqual(propfind(calendar, user), (207, {"{DAV:}collection", "{%s}calendar" % DAV["C"]}))

        # An appointment typed into the calendar and saved with F3, then the
        # README's sync.
        data = self.env()["TULVO"]
        os.makedirs(data, exist_ok=True)
        shutil.copy(os.path.join(HERE, "..", "..", "data", "MODEL.APT"), data)
        self.type_appointment("2030-03-04 09:00:00", row=7, flag="y", text="Dentist")
        self.assertEqual(len(sync), 1, sync)
        self.assertIn("sync: 1 to the vdir, 0 to the calendar, 0 deleted, 0 conflicts",
                      self.sh(sync[0], answers=prompt))

        # On the server, read back with the user's password.
        found = []
        for item in servers.Radicale.events_at(calendar, user=user).values():
            for ev in icalendar.Calendar.from_ical(item).walk("VEVENT"):
                alarms = [str(a["action"]) for a in ev.walk("VALARM")]
                found.append((str(ev["summary"]), ev.decoded("dtstart"), alarms))
        self.assertEqual(found, [("Dentist", datetime.datetime(2030, 3, 4, 9, 30), ["DISPLAY"])])

    def type_appointment(self, now, row, flag, text):
        """The calendar in tmux at `now` (UTC): Enter opens today's month,
        PgDn today's sheet; on sheet row `row` the alarm flag and the text
        are typed, F3 saves, Esc twice leaves."""
        socket = "phone-%d" % os.getpid()
        tmux = ["tmux", "-L", socket, "-f", "/dev/null"]
        env = dict(self.env(), TERM="xterm-256color", LD_PRELOAD=calendar_data.faketime_lib(),
                   FAKETIME="@" + now, FAKETIME_DONT_FAKE_MONOTONIC="1",
                   ASAN_OPTIONS=":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"])))
        command = "cd %s && exec env %s %s" % (self.home, " ".join("%s='%s'" % kv for kv in env.items()), BINARY)
        subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "25", command], check=True)

        def screen():
            return subprocess.run(tmux + ["capture-pane", "-p"], capture_output=True, text=True).stdout

        def wait_for(what):
            end = time.monotonic() + 20
            while time.monotonic() < end:
                if what in screen():
                    return
                time.sleep(0.05)
            self.fail("the calendar never showed %r:\n%s" % (what, screen()))

        def keys(*names):
            subprocess.run(tmux + ["send-keys"] + list(names), check=True)

        try:
            wait_for("Quarle Calendar")
            keys("Enter")
            wait_for("F5 COLOR")
            keys("PageDown")
            wait_for("F3 SAVE")
            keys(*(["Down"] * (row - 4)))
            keys("Right", "Right", "Right", "Right", "Right")  # to the alarm column, past the fixed ones
            keys("-l", flag + text)
            wait_for(text)
            keys("F3")
            wait_for("F5 COLOR")
            keys("Escape")
            wait_for("Quarle Calendar")
            keys("Escape")
        finally:
            time.sleep(0.2)
            subprocess.run(tmux + ["kill-server"], capture_output=True)

    def test_readme_steps_with_the_password_in_a_file(self):
        self.run_readme("file")

    def test_readme_steps_with_the_password_asked_for(self):
        self.run_readme("prompt")


if __name__ == "__main__":
    if len(sys.argv) < 2 or not os.access(sys.argv[1], os.X_OK):
        sys.exit("usage: %s path-to-tulvo" % sys.argv[0])
    BINARY = os.path.abspath(sys.argv.pop(1))
    sync_test.BINARY = BINARY
    unittest.main(verbosity=2)
