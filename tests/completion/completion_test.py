"""Shell completion as installed: `cmake --install` of the build tree that
holds the binary stages the files into a temporary prefix, and each shell
completes from its installed file.  bash runs the completion function the
file registers, with COMP_WORDS split as readline splits them; fish answers
`complete -C`; zsh and bash complete typed lines in tmux as at a prompt.
The clock is Friday 15 June 1990 (libfaketime), so "today" is a known day.
Usage: completion_test.py path-to-tulvo"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import calendar_data  # noqa: E402

BINARY = None
TODAY = "1990-06-15"
# Where the install puts each shell's file, relative to the prefix.
FILES = {
    ("bash", "tulvo"): "share/bash-completion/completions/tulvo",
    ("bash", "tulvo-alarm"): "share/bash-completion/completions/tulvo-alarm",
    ("zsh", "tulvo"): "share/zsh/site-functions/_tulvo",
    ("zsh", "tulvo-alarm"): "share/zsh/site-functions/_tulvo-alarm",
    ("fish", "tulvo"): "share/fish/vendor_completions.d/tulvo.fish",
    ("fish", "tulvo-alarm"): "share/fish/vendor_completions.d/tulvo-alarm.fish",
}
TULVO_OPTIONS = ["--agenda", "--days", "--next", "--export", "--from", "--to", "--search", "--import", "--dry-run",
                 "--sync", "--force-delete", "--where", "--help", "--version"]
ALARM_OPTIONS = ["--before", "--exec", "--status", "--help", "--version"]

# A line as typed (the cursor at its end) and what completes it, for bash
# and fish alike; the fixture directory holds a.ics, notes.txt and vdir/.
CASES = [
    ("tulvo --ex", ["--export"]),
    ("tulvo --export ", ["ics"]),
    ("tulvo -x ", ["ics"]),
    ("tulvo --w", ["--where"]),
    ("tulvo --f", ["--force-delete", "--from"]),
    ("tulvo --d", ["--days", "--dry-run"]),
    ("tulvo --", TULVO_OPTIONS),
    ("tulvo --agenda ", [TODAY]),
    ("tulvo -a ", [TODAY]),
    ("tulvo --agenda --n", ["--next"]),
    ("tulvo --from ", [TODAY]),
    ("tulvo --to=", [TODAY]),
    ("tulvo --to 1990-06", [TODAY]),
    ("tulvo --to 2001-", []),
    ("tulvo -d ", ["1", "7", "14", "31", "366"]),
    ("tulvo --days 3", ["31", "366"]),
    ("tulvo --import ", ["-", "a.ics", "notes.txt", "vdir"]),
    ("tulvo --import a", ["a.ics"]),
    ("tulvo --sync ", ["vdir"]),
    ("tulvo --search ", []),
    ("tulvo-alarm --", ALARM_OPTIONS),
    ("tulvo-alarm --b", ["--before"]),
    ("tulvo-alarm --before ", ["0", "5", "10", "15", "30", "60"]),
    ("tulvo-alarm --st", ["--status"]),
]


def env(root):
    return {"PATH": "/usr/bin:/bin", "HOME": root, "LC_ALL": "C.UTF-8", "TZ": "UTC", "TERM": "xterm",
            "LD_PRELOAD": calendar_data.faketime_lib(), "FAKETIME": "@1990-06-15 09:10:00",
            "FAKETIME_DONT_FAKE_MONOTONIC": "1"}


def comp_words(line):
    """COMP_WORDS and COMP_CWORD as bash makes them: words at blanks, and
    "=" (of COMP_WORDBREAKS) a word of its own."""
    words = []
    for word in line.split():
        words += [w for w in re.split(r"(=)", word) if w]
    if line.endswith(" "):
        words.append("")
    return words, len(words) - 1


def long_options(program):
    """The long options the program's --help names."""
    done = subprocess.run([program, "--help"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30,
                          stdin=subprocess.DEVNULL)
    # The lines of the option list: "  -h, --help ..." or "  --before MIN ...".
    return set(re.findall(r"^ +(?:-\w, +)?(--[a-z][a-z-]*)", done.stdout.decode(), re.M))


class Completion(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="tvc")
        build_dir = os.path.dirname(BINARY)
        stage = os.path.join(cls.root, "stage")
        done = subprocess.run(["cmake", "--install", build_dir, "--prefix", "/usr"], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, env=dict(os.environ, DESTDIR=stage), timeout=120)
        if done.returncode != 0:
            raise RuntimeError("cmake --install: " + done.stdout.decode("utf-8", "replace"))
        cls.installed = {key: os.path.join(stage, "usr", path) for key, path in FILES.items()}
        cls.fixture = os.path.join(cls.root, "work")
        os.makedirs(os.path.join(cls.fixture, "vdir"))
        for name in ("a.ics", "notes.txt"):
            open(os.path.join(cls.fixture, name), "w").close()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def run_shell(self, args, script):
        done = subprocess.run(args + [script], cwd=self.fixture, env=env(self.root), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((done.returncode, done.stderr.decode()), (0, ""), script)
        return done.stdout.decode()

    def bash_complete(self, line):
        """What the function that the installed file registers for the
        command answers, in COMPREPLY."""
        words, cword = comp_words(line)
        command = words[0]
        script = ('source "$1"\n'
                  'spec=$(complete -p "$2") || exit 3\n'
                  'function=$(sed -n "s/.*-F \\([^ ]*\\) .*/\\1/p" <<<"$spec")\n'
                  'shift 2; COMP_WORDS=("$@"); COMP_CWORD=%d; COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}\n'
                  '"$function"\n'
                  'printf "%%s\\n" "${COMPREPLY[@]}"\n' % cword)
        done = subprocess.run(["bash", "--norc", "--noprofile", "-c", script, "bash",
                               self.installed[("bash", command)], command] + words, cwd=self.fixture,
                              env=env(self.root), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((done.returncode, done.stderr.decode()), (0, ""), line)
        return sorted(w for w in done.stdout.decode().split("\n") if w)

    def fish_complete(self, line):
        command = line.split()[0]
        out = self.run_shell(["fish", "--no-config", "-c"], 'source %s; complete -C"%s"' % (
            self.installed[("fish", command)], line))
        # Candidates without their descriptions, a directory without its
        # slash, and a value given after "=" without the option before it.
        token = line.rsplit(" ", 1)[-1]
        head = token[:token.index("=") + 1] if "=" in token else ""
        return sorted(c.split("\t")[0].rstrip("/")[len(head):] for c in out.split("\n") if c)

    def test_bash_table(self):
        for line, expected in CASES:
            with self.subTest(line=line):
                self.assertEqual(self.bash_complete(line), sorted(expected))

    def test_fish_table(self):
        for line, expected in CASES:
            with self.subTest(line=line):
                self.assertEqual(self.fish_complete(line), sorted(expected))

    def test_every_option_of_the_help_is_completed(self):
        # The programs' own --help is the option table as users read it.
        for program, prefix in ((BINARY, "tulvo"), (os.path.join(os.path.dirname(BINARY), "tulvo-alarm"),
                                                    "tulvo-alarm")):
            helped = long_options(program)
            self.assertTrue(helped, program + " --help names no option")
            with self.subTest(program=prefix):
                self.assertLessEqual(helped, set(self.bash_complete(prefix + " --")))
                self.assertLessEqual(helped, set(self.fish_complete(prefix + " --")))
                with open(self.installed[("zsh", prefix)]) as f:
                    zsh = set(re.findall(r"(?<![\w-])--[a-z][a-z-]*(?=[\[}'])", f.read()))
                self.assertLessEqual(helped, zsh)

    def test_zsh_and_fish_files_parse(self):
        for (shell, _), path in self.installed.items():
            if shell in ("zsh", "fish"):
                with self.subTest(path=path):
                    self.run_shell([shell, "-n"], path)

    def test_typed_at_a_prompt(self):
        """bash and zsh in tmux, as a user types: Tab on a line completes
        it in place."""
        fpath = os.path.dirname(self.installed[("zsh", "tulvo")])
        setups = {
            "bash": (["bash", "--norc", "--noprofile", "-i"],
                     "source %s; source %s" % (self.installed[("bash", "tulvo")],
                                               self.installed[("bash", "tulvo-alarm")])),
            "zsh": (["zsh", "-f", "-i"], "fpath=(%s $fpath); autoload -U compinit; compinit -u -D" % fpath),
        }
        typed = [("tulvo --ex", "tulvo --export "), ("tulvo --export ", "tulvo --export ics "),
                 ("tulvo --import a", "tulvo --import a.ics "), ("tulvo-alarm --st", "tulvo-alarm --status ")]
        for shell, (argv, setup) in setups.items():
            with self.subTest(shell=shell), Tmux(self.root, argv, self.fixture, env(self.root)) as tmux:
                tmux.type_line(setup + '; PS1="> "; echo ready')
                tmux.wait_for(lambda screen: "ready" in screen.split("\n"))
                for line, completed in typed:
                    tmux.keys("C-u", "clear", "Enter")
                    tmux.wait_for(lambda screen: screen.strip() == ">")
                    tmux.keys("-l", line)
                    tmux.keys("Tab")
                    # zsh leaves no blank after a completed file name's
                    # suffix until the next key; the line is what counts.
                    tmux.wait_for(lambda screen: screen.split("\n")[0].rstrip() == "> " + completed.rstrip(),
                                  what=line)


class Tmux:
    """A shell in a tmux server of its own (a socket in the test's
    directory), ended with the server."""

    def __init__(self, root, argv, cwd, environment):
        self.socket = os.path.join(root, "tmux-%d" % len(os.listdir(root)))
        self.argv, self.cwd, self.env = argv, cwd, environment

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null"] + list(args), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30, env=self.tmux_env)

    def __enter__(self):
        self.tmux_env = {k: v for k, v in os.environ.items() if k != "TMUX"}
        # No libfaketime at the prompt: the lines typed there name no day.
        command = "env -i " + " ".join(shlex.quote("%s=%s" % kv) for kv in self.env.items()
                                       if not kv[0].startswith(("LD_PRELOAD", "FAKETIME")))
        done = self.tmux("new-session", "-d", "-x", "100", "-y", "20", "-c", self.cwd,
                         command + " " + " ".join(map(shlex.quote, self.argv)))
        if done.returncode != 0:
            raise RuntimeError("tmux: " + done.stderr.decode())
        return self

    def __exit__(self, *exc):
        self.tmux("kill-server")
        return False

    def keys(self, *keys):
        self.tmux("send-keys", *keys)

    def type_line(self, text):
        self.keys("-l", text)
        self.keys("Enter")

    def screen(self):
        return self.tmux("capture-pane", "-p").stdout.decode("utf-8", "replace")

    def wait_for(self, condition, what="", seconds=10.0):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if condition(self.screen()):
                return
            time.sleep(0.05)
        raise AssertionError("%s: the screen is\n%s" % (what or "timed out", self.screen()))


if __name__ == "__main__":
    if len(sys.argv) < 2 or not os.access(sys.argv[1], os.X_OK):
        sys.exit("usage: %s path-to-tulvo" % sys.argv[0])
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
