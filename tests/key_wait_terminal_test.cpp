// Runs quip -w on a pseudo-terminal, in a process group of its own in the
// foreground as a shell would start it, and checks that one key press ends
// the wait and that the terminal's settings come back on every way out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const char* const kQuotationLine = "Same quotation.\r\n";  // the terminal adds the CR

bool sameSettings(const termios& a, const termios& b) {
  for (int i = 0; i < NCCS; ++i) {
    if (a.c_cc[i] != b.c_cc[i]) {
      return false;
    }
  }
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The child after fork: a small job-control shell. It leads a new session on
// the terminal, starts quip in a process group of its own in the foreground
// (so that a stop from the keyboard stops it), and reports quip's pid and
// every change of its state (waitpid's status) on the socket; it ends when
// the test closes its end.
[[noreturn]] void runShell(const char* terminal, const std::string& directory, int socket) {
  setsid();
  const int tty = open(terminal, O_RDWR);
  if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) {
    _exit(126);
  }
  for (int fd = 0; fd <= 2; ++fd) {
    dup2(tty, fd);
  }
  close(tty);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGPIPE}) {
    std::signal(signal, SIG_DFL);
  }
  std::signal(SIGTTOU, SIG_IGN);  // the shell hands the terminal over
  const rlimit noCore = {0, 0};   // SIGQUIT leaves no core file behind
  setrlimit(RLIMIT_CORE, &noCore);
  const pid_t quip = fork();
  if (quip == 0) {
    setpgid(0, 0);
    tcsetpgrp(STDIN_FILENO, getpgrp());
    std::signal(SIGTTOU, SIG_DFL);
    if (chdir(directory.c_str()) != 0) {
      _exit(126);
    }
    char name[] = "quip";
    char wait[] = "-w";
    char* argv[] = {name, wait, nullptr};
    execv(QUIP_BINARY, argv);
    _exit(127);
  }
  setpgid(quip, quip);
  tcsetpgrp(STDIN_FILENO, quip);
  if (write(socket, &quip, sizeof quip) != sizeof quip) {
    _exit(1);
  }
  int status = 0;
  do {
    if (waitpid(quip, &status, WUNTRACED) != quip ||
        write(socket, &status, sizeof status) != sizeof status) {
      _exit(1);
    }
  } while (WIFSTOPPED(status));
  char byte = 0;
  while (read(socket, &byte, 1) > 0) {
  }
  _exit(0);
}

// A pseudo-terminal with quip -w running on it.
class TerminalSession {
 public:
  explicit TerminalSession(const std::string& directory) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return;
    }
    const std::string terminal = ptsname(master_);
    // Held open by the test, to read the settings while quip runs and after.
    slave_ = open(terminal.c_str(), O_RDWR | O_NOCTTY);
    int sockets[2];
    if (slave_ < 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0) {
      ADD_FAILURE() << "cannot open " << terminal;
      return;
    }
    tcgetattr(slave_, &before_);
    shell_ = fork();
    if (shell_ == 0) {
      close(sockets[0]);
      close(master_);
      close(slave_);
      runShell(terminal.c_str(), directory, sockets[1]);
    }
    close(sockets[1]);
    reports_ = sockets[0];
    if (!nextReport(&quip_)) {
      ADD_FAILURE() << "the shell did not start quip";
    }
  }

  ~TerminalSession() {
    if (quip_ > 0 && !ended_) {
      kill(quip_, SIGKILL);
      kill(quip_, SIGCONT);
    }
    for (int fd : {reports_, slave_, master_}) {
      if (fd >= 0) {
        close(fd);
      }
    }
    if (shell_ > 0) {
      int status = 0;
      waitpid(shell_, &status, 0);
    }
  }

  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  pid_t quip() const { return quip_; }

  // The settings before quip started.
  const termios& before() const { return before_; }

  termios settings() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
  }

  // Everything quip has written to the terminal so far.
  const std::string& screen() {
    drain();
    return screen_;
  }

  void type(const std::string& keys) const {
    if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
      ADD_FAILURE() << "could not type";
    }
  }

  // Waits until the screen shows text.
  bool waitForScreen(const std::string& text) {
    return waitUntil([&] {
      drain();
      return screen_.find(text) != std::string::npos;
    });
  }

  // Waits until the terminal gives single bytes without echo.
  bool waitForRawMode() {
    return waitUntil([&] { return (settings().c_lflag & (ICANON | ECHO)) == 0; });
  }

  // The next state quip reached, as waitpid gives it.
  bool nextState(int* status) {
    if (!nextReport(status)) {
      return false;
    }
    ended_ = !WIFSTOPPED(*status);
    return true;
  }

  // What is left to read on the terminal, however it is set now.
  std::string unreadInput() const {
    termios raw = settings();
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 1;
    tcsetattr(slave_, TCSANOW, &raw);
    std::string left;
    char buffer[64];
    ssize_t got = 0;
    while ((got = read(slave_, buffer, sizeof buffer)) > 0) {
      left.append(buffer, static_cast<size_t>(got));
    }
    return left;
  }

 private:
  template <typename Condition>
  static bool waitUntil(Condition condition) {
    const auto start = std::chrono::steady_clock::now();
    while (!condition()) {
      if (secondsSince(start) > 10) {
        return false;
      }
      usleep(5000);
    }
    return true;
  }

  template <typename T>
  bool nextReport(T* value) {
    pollfd fd = {reports_, POLLIN, 0};
    if (poll(&fd, 1, 10000) != 1) {
      return false;
    }
    return read(reports_, value, sizeof *value) == sizeof *value;
  }

  void drain() {
    pollfd fd = {master_, POLLIN, 0};
    char buffer[4096];
    while (poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN) != 0) {
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) {
        return;
      }
      screen_.append(buffer, static_cast<size_t>(got));
    }
  }

  int master_ = -1;
  int slave_ = -1;
  int reports_ = -1;
  pid_t shell_ = -1;
  pid_t quip_ = -1;
  bool ended_ = false;
  termios before_{};
  std::string screen_;
};

class QuipOnTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (runsWrapped()) {
      GTEST_SKIP() << "the job-control shell runs quip itself, not under the tool";
    }
    createFortunes(dir_.file("fortunes.db"),
                   numberedRows([](int) { return std::string("'Same quotation.', 15"); }));
  }

  TempDir dir_;
};

TEST_F(QuipOnTerminal, OneKeyEndsTheWaitWithoutEnterAndTheRestStaysUnread) {
  TerminalSession session(dir_.path());
  const termios& before = session.before();
  ASSERT_TRUE(session.waitForScreen(kQuotationLine));
  ASSERT_TRUE(session.waitForRawMode());
  session.type("xy");
  int status = 0;
  ASSERT_TRUE(session.nextState(&status)) << "one key did not end the wait";
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(session.screen(), kQuotationLine);  // nothing echoed
  EXPECT_TRUE(sameSettings(session.settings(), before));
  EXPECT_EQ(session.unreadInput(), "y");
}

TEST_F(QuipOnTerminal, ASignalRestoresTheTerminalAndEndsTheRunAsItWould) {
  const struct {
    const char* name;
    int signal;
    const char* keys;  // typed to raise it, or sent with kill when empty
  } cases[] = {
      {"SIGTERM", SIGTERM, ""},
      {"SIGHUP", SIGHUP, ""},
      {"SIGINT from the keyboard", SIGINT, "\x03"},
      {"SIGQUIT from the keyboard", SIGQUIT, "\x1c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalSession session(dir_.path());
    const termios& before = session.before();
    ASSERT_TRUE(session.waitForScreen(kQuotationLine));
    ASSERT_TRUE(session.waitForRawMode());
    if (*c.keys != '\0') {
      session.type(c.keys);
    } else {
      kill(session.quip(), c.signal);
    }
    int status = 0;
    ASSERT_TRUE(session.nextState(&status));
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_TRUE(sameSettings(session.settings(), before));
  }
}

TEST_F(QuipOnTerminal, AStopRestoresTheTerminalAndResumingWaitsInRawModeAgain) {
  TerminalSession session(dir_.path());
  const termios& before = session.before();
  ASSERT_TRUE(session.waitForScreen(kQuotationLine));
  ASSERT_TRUE(session.waitForRawMode());
  session.type("\x1a");  // Ctrl+Z
  int status = 0;
  ASSERT_TRUE(session.nextState(&status));
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_EQ(WSTOPSIG(status), SIGTSTP);
  EXPECT_TRUE(sameSettings(session.settings(), before));

  kill(session.quip(), SIGCONT);
  ASSERT_TRUE(session.waitForRawMode());
  session.type("x");
  ASSERT_TRUE(session.nextState(&status));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(session.screen(), kQuotationLine);
  EXPECT_TRUE(sameSettings(session.settings(), before));
}

}  // namespace
