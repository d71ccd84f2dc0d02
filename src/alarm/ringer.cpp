/*
 * Carries one firing to the outside: the bell, the printed line, the desktop notification and the
 * user's command, in that order. Both programs start through one helper that does not wait for
 * them, so the event loop has to reap them on SIGCHLD. A program that cannot be started is
 * reported and the remaining steps still run. A loud firing rings once here and leaves a request,
 * which the loop collects after its step to repeat the bell.
 */
#include "alarm/ringer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "text/cp437.h"

extern char** environ;

namespace tulvo {

namespace {

// A write may take only part of the text, so each round goes on from where the last one ended; one
// interrupted by a signal is tried again.
void write_all(int fd, const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a closed output is no reason to stop ringing
        at += static_cast<size_t>(n);
    }
}

// Notification servers read the body as simple markup.
std::string escape_markup(const std::string& text) {
    // Built in one pass over the original, so the ampersands it adds are not escaped again: a<b
    // becomes a&lt;b.
    std::string out;
    for (const char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// A child starts with the signals as a fresh program has them: the
// notifier's blocked set and its ignored SIGPIPE are its own business.  Its
// input is /dev/null, so it never takes the key that stops a loud alarm.
Started spawn(const char* file, bool search_path, const std::vector<std::string>& args,
              const std::vector<std::string>& env) {
    // Both arrays only point into the strings of args and env, which must stay unchanged until the
    // spawn call returns. Each ends with a null pointer, as exec requires.
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // Ignored signals and the blocked mask both survive an exec. Without the reset a command would
    // start with SIGTERM blocked and could not be ended by it.
    for (const int sig : {SIGPIPE, SIGXFSZ, SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGQUIT}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // The mask and the defaults set above take effect only through these flags.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    Started started;
    // notify-send is looked up in PATH, the shell is named by its full path. Both calls return the
    // error number instead of setting errno.
    const int error = search_path ? posix_spawnp(&started.pid, file, &actions, &attr, argv.data(), envp.data())
                                  : posix_spawn(&started.pid, file, &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // After a failure the pid is not specified, so it is put back to 0.
    if (error != 0) started = Started{0, error};
    return started;
}

// Copies the entries, so that a caller can drop or add some without touching the notifier's own
// environment.
std::vector<std::string> environment_of(char* const* base) {
    std::vector<std::string> env;
    for (char* const* at = base; at != nullptr && *at != nullptr; ++at) env.emplace_back(*at);
    return env;
}

}  // namespace

void Ringer::bell() const {
    if (settings_.bell_fd >= 0) write_all(settings_.bell_fd, "\a");
}

// Reading clears the request, so one firing starts one ring; several loud alarms in the same step
// share it.
bool Ringer::take_loud_request() {
    const bool requested = loud_requested_;
    loud_requested_ = false;
    return requested;
}

// An alarm missed by too much gets the line and the notification, but neither the bell nor the
// command.
void Ringer::ring(const Firing& firing) {
    if (firing.rings()) bell();
    write_all(settings_.out_fd, firing_line(firing, settings_.utf8) + "\n");
    if (const Started notified = start_notification(firing); notified.error != 0)
        problem(std::string("tulvo-alarm: cannot run notify-send: ") + std::strerror(notified.error));
    if (firing.rings() && !settings_.command.empty()) {
        if (const Started command = start_alarm_command(settings_.command, firing); command.error != 0)
            problem(std::string("tulvo-alarm: cannot run the command of --exec: ") + std::strerror(command.error));
    }
    if (firing.loud()) loud_requested_ = true;
}

void Ringer::problem(const std::string& line) { write_all(settings_.error_fd, line + "\n"); }

void Ringer::say(const std::string& line) { write_all(settings_.out_fd, line + "\n"); }

// The body is UTF-8 here whatever the terminal's locale is. An alarm that is too late to ring
// counts as not loud, so its urgency is normal even for flag Y.
std::vector<std::string> notification_arguments(const Firing& firing) {
    // "--" ends the options: a text that begins with "-" is still the text.
    return {"notify-send",
            std::string("--urgency=") + (firing.loud() ? "critical" : "normal"),
            "--app-name=tulvo-alarm",
            "--",
            "tulvo alarm, " + clock_12(firing.hour, firing.minute),
            escape_markup(firing_body(firing, true))};
}

// A set address is taken at its word; otherwise a socket named bus must exist in the runtime
// directory, which has to be an absolute path.
bool session_bus_present() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && address[0] != '\0') return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') return false;
    struct stat st;
    return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

Started start_notification(const Firing& firing) {
    if (!session_bus_present()) return {};
    const Started started = spawn("notify-send", true, notification_arguments(firing), environment_of(environ));
    // Without notify-send there are no desktop notifications, and nothing
    // is wrong: it is optional.
    if (started.error == ENOENT) return {};
    return started;
}

// Inherited TULVO_ALARM_ entries are dropped first: with a name present twice, it would be open
// which value the command sees.
std::vector<std::string> alarm_environment(char* const* base, const Firing& firing) {
    std::vector<std::string> env;
    for (std::string& entry : environment_of(base))
        if (entry.rfind("TULVO_ALARM_", 0) != 0) env.push_back(std::move(entry));
    env.push_back("TULVO_ALARM_TIME=" + clock_12(firing.hour, firing.minute));
    env.push_back("TULVO_ALARM_TEXT=" + (firing.appointment.found ? cp437_text(firing.appointment.text, true) : ""));
    env.push_back(std::string("TULVO_ALARM_LOUD=") + (firing.loud() ? "1" : "0"));
    return env;
}

// The appointment's text travels in the environment and is not pasted into the command, so quotes
// or a dollar sign in it do not change how the shell reads the command.
Started start_alarm_command(const std::string& command, const Firing& firing) {
    return spawn("/bin/sh", false, {"sh", "-c", command}, alarm_environment(environ, firing));
}

}  // namespace tulvo
