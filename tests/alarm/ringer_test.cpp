/*
 * Rings alarms for real and looks at what comes out: commands run as child processes, a script
 * stands in for notify-send, and the bell and the printed line go into pipes. The tests build a
 * Firing with firing_of and hand it to the start functions or to a Ringer. Where a child writes a
 * file, the test waits for the child before reading it, because starting one only yields a pid.
 * The environment is shared by the whole process, so SetUp sets the variables that decide which
 * programs and which bus are found.
 */
#include "alarm/ringer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "alarm/alarm_fixture.h"
#include "text/cp437.h"

namespace tulvo {
namespace {

namespace fs = std::filesystem;

// A file that is missing reads as an empty string, so the comparison fails without an exception.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns -1 for a failed start, for no process at all and for a child killed by a signal, so 0
// means it ran and exited normally. The pid check comes before waitpid because 0 or -1 there would
// wait for some other child.
int exit_status(Started started) {
    const pid_t pid = started.pid;
    int status = -1;
    if (started.error != 0 || pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Firing firing_of(const std::string& text, bool loud, AlarmStep step = AlarmStep::ring) {
    Firing f;
    f.step = step;
    f.hour = 10;
    f.appointment.found = true;
    f.appointment.loud = loud;
    f.appointment.text = text;
    return f;
}

class Ringing : public testing::AlarmDirs {
protected:
    void SetUp() override {
        AlarmDirs::SetUp();
        // A stand-in for notify-send that writes down its arguments, one a line.
        fs::create_directories(root / "bin");
        std::ofstream(root / "bin" / "notify-send")
            << "#!/bin/sh\nfor a; do printf '%s\\n' \"$a\"; done > \"" << (root / "notified").string() << "\"\n";
        // Without the execute bit the script could not be started from PATH.
        fs::permissions(root / "bin" / "notify-send", fs::perms::owner_all);
        ::setenv("PATH", ((root / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
        ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    }
};

// Nothing an appointment says is ever run: the text reaches the command
// whole, through the environment.
TEST_F(Ringing, TheCommandGetsTheTextInItsEnvironmentAndNeverRunsIt) {
    // This file would appear if a shell ran any of the texts below that try to create it.
    const std::string pwned = (root / "pwned").string();
    const std::string texts[] = {
        "Dentist",
        "He said \"hi\" and 'bye'",
        "$(touch " + pwned + ")",
        "`touch " + pwned + "`; touch " + pwned,
        "a & b | c > " + pwned + " \\ $HOME ${PATH}",
        "Caf\x82 \xB3 -n",
    };
    ::setenv("TULVO_ALARM_TEXT", "left over", 1);
    const std::string out = (root / "env").string();
    // The shell does not parse the result of a quoted expansion again, so quotes, backquotes and
    // $(...) inside the text stay plain characters.
    const std::string command =
        "printf '%s|%s|%s' \"$TULVO_ALARM_TIME\" \"$TULVO_ALARM_TEXT\" \"$TULVO_ALARM_LOUD\" > '" + out + "'";
    for (const auto& text : texts) {
        for (const bool loud : {false, true}) {
            ASSERT_EQ(exit_status(start_alarm_command(command, firing_of(text, loud))), 0) << text;
            // The command sees converted text, not the raw code page bytes, and loud as 1 or 0.
            EXPECT_EQ(contents(out), "10:00 am|" + cp437_text(text, true) + "|" + (loud ? "1" : "0"));
        }
    }
    EXPECT_FALSE(fs::exists(pwned));
    ::unsetenv("TULVO_ALARM_TEXT");
    const std::vector<std::string> env = alarm_environment(environ, firing_of("x", false));
    EXPECT_EQ(
        std::count_if(env.begin(), env.end(), [](const std::string& e) { return e.rfind("TULVO_ALARM_", 0) == 0; }), 3);
}

TEST_F(Ringing, TheNotificationIsCriticalForALoudAlarm) {
    const struct {
        Firing firing;
        const char* urgency;
        const char* body;
    } cases[] = {
        {firing_of("Dentist", false), "--urgency=normal", "Dentist"},
        {firing_of("Dentist", true), "--urgency=critical", "Dentist"},
        {firing_of("Dentist", true, AlarmStep::ring_missed), "--urgency=critical",
         "Dentist  (missed, was due at 10:00 am)"},
        {firing_of("Dentist", true, AlarmStep::tell_missed), "--urgency=normal",
         "Dentist  (missed, was due at 10:00 am; too late to ring)"},
        {firing_of("-u low <b>Tom & Ann</b>", false), "--urgency=normal", "-u low &lt;b&gt;Tom &amp; Ann&lt;/b&gt;"},
    };
    for (const auto& c : cases) {
        // Output left by the case before must not let this one pass.
        fs::remove(root / "notified");
        ASSERT_EQ(exit_status(start_notification(c.firing)), 0);
        // The -- ends the options, so a body that begins with -u is taken as text.
        EXPECT_EQ(contents(root / "notified"), std::string(c.urgency) + "\n--app-name=tulvo-alarm\n--\n" +
                                                   "tulvo alarm, 10:00 am\n" + c.body + "\n");
    }
}

TEST_F(Ringing, NoSessionBusOrNoNotifySendIsNoError) {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_FALSE(session_bus_present());
    EXPECT_EQ(start_notification(firing_of("Dentist", false)).pid, 0);

    // The user's bus where systemd puts it.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (root / "bus").c_str());
    // Binding creates the socket file in XDG_RUNTIME_DIR. That alone makes the bus count as
    // present, with no address variable and nothing listening.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_TRUE(session_bus_present());
    ::close(sock);

    ::setenv("PATH", (root / "nothing-here").c_str(), 1);
    // A bus is found by now, so the missing program is the only reason left not to notify.
    const Started none = start_notification(firing_of("Dentist", false));
    EXPECT_EQ(none.pid, 0);
    EXPECT_EQ(none.error, 0) << "no notify-send is no error";
    EXPECT_FALSE(fs::exists(root / "notified"));
}

TEST_F(Ringing, ARingIsTheBellTheLineTheNotificationAndTheCommand) {
    int bell[2], line[2];
    // Non-blocking pipes let read_all return an empty string where nothing was written, instead of
    // hanging the test.
    ASSERT_EQ(::pipe2(bell, O_NONBLOCK), 0);
    ASSERT_EQ(::pipe2(line, O_NONBLOCK), 0);
    const std::string ran = (root / "ran").string();
    RingerSettings settings;
    settings.bell_fd = bell[1];
    settings.out_fd = line[1];
    settings.command = "echo \"$TULVO_ALARM_TEXT\" >> '" + ran + "'";
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");  // notifications have a test of their own
    Ringer ringer(settings);
    const auto read_all = [](int fd) {
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    };

    ringer.ring(firing_of("Dentist", false));
    EXPECT_EQ(read_all(bell[0]), "\a");
    EXPECT_EQ(read_all(line[0]), "10:00 am  Dentist\n");
    EXPECT_FALSE(ringer.take_loud_request());
    ringer.ring(firing_of("Dentist", true));
    EXPECT_TRUE(ringer.take_loud_request());
    // Taking the request clears it, so one loud ring is answered once.
    EXPECT_FALSE(ringer.take_loud_request());
    ringer.ring(firing_of("Dentist", true, AlarmStep::tell_missed));  // told, not rung
    // The first bell was already read above, so this single one belongs to the loud ring and the
    // told alarm added none.
    EXPECT_EQ(read_all(bell[0]), "\a");
    EXPECT_FALSE(ringer.take_loud_request());
    EXPECT_EQ(read_all(line[0]),
              "10:00 am  Dentist\n10:00 am  Dentist  (missed, was due at 10:00 am; too late to ring)\n");
    // Waits until no child is left, since the commands may still be writing.
    while (::waitpid(-1, nullptr, 0) > 0) {}
    // Two lines for three calls: the alarm that came too late to ring does not run the command.
    EXPECT_EQ(contents(ran), "Dentist\nDentist\n");
    for (const int fd : {bell[0], bell[1], line[0], line[1]}) ::close(fd);
}

}  // namespace
}  // namespace tulvo
