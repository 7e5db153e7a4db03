// Runs the shell snippet, and the lines that source it from a start-up file,
// under each shell it is meant for. A shell that is not installed is
// reported as a skipped test, with the reason.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

struct Shell {
  const char* name;
  std::vector<const char*> paths;  // where it may be installed
};

// The installed shell's path, or empty when it is not there.
std::string findShell(const Shell& shell) {
  for (const char* path : shell.paths) {
    if (access(path, X_OK) == 0) {
      return path;
    }
  }
  return "";
}

std::string whereLooked(const Shell& shell) {
  std::string paths;
  for (const char* path : shell.paths) {
    paths += (paths.empty() ? "" : ", ") + std::string(path);
  }
  return paths;
}

std::string shellName(const testing::TestParamInfo<Shell>& info) { return info.param.name; }

// Names the shell in failure messages.
void PrintTo(const Shell& shell, std::ostream* out) { *out << shell.name; }

const Shell kSh{"sh", {"/bin/sh"}};
const Shell kDash{"dash", {"/bin/dash", "/usr/bin/dash"}};
const Shell kBash{"bash", {"/bin/bash", "/usr/bin/bash"}};
const Shell kZsh{"zsh", {"/usr/bin/zsh", "/bin/zsh"}};

class ShellSnippet : public testing::TestWithParam<Shell> {};

TEST_P(ShellSnippet, RunsTheInstalledQuipInTheCollectionsDirectory) {
  if (runsWrapped()) {
    GTEST_SKIP() << "the shells would run under the tool";
  }
  const std::string shell = findShell(GetParam());
  if (shell.empty()) {
    GTEST_SKIP() << GetParam().name << " is not installed (looked for " << whereLooked(GetParam())
                 << ")";
  }
  // What quip says to five arguments shows that arguments and the exit
  // status pass through; the usage screen, that quip sees itself as "quip".
  const std::string script = std::string(". ") + QUIP_SNIPPET +
                             "; quip >/dev/null; echo \"rc=$?\"; quip -h | head -n 1;"
                             " quip -a -b -c -d -e; echo \"rc=$?\"";
  const std::string expected =
      "rc=0\nquip [-h] [-l [-n]] [-s [-n]] [-w]\nToo much args given. I'm confused!\nrc=1\n";
  TempDir elsewhere;
  RunRequest request;
  request.binary = shell;
  request.argv = {shell, "-c", script};
  request.directory = elsewhere.path();
  const RunResult result = runProgram(request);
  EXPECT_EQ(result.output, expected);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(listDirectory(elsewhere.path()), std::vector<std::string>{});

  request.argv = {shell, "-c",
                  std::string(". ") + QUIP_SNIPPET_WITHOUT_COLLECTION + "; quip; echo \"rc=$?\""};
  const RunResult missing = runProgram(request);
  EXPECT_EQ(missing.output, "rc=1\n");
  EXPECT_NE(missing.errors.find("quip: no database at "), std::string::npos);
  EXPECT_EQ(listDirectory(elsewhere.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellSnippet, testing::Values(kSh, kDash, kBash, kZsh), shellName);

// What a program wrote to its terminal, and how it ended.
struct TerminalRun {
  std::string screen;
  int exitStatus = -1;  // -1 when it did not end by itself
};

// Runs argv with a pseudo-terminal as its standard streams (an interactive
// shell needs one to start quietly) and only the given environment; kills it
// after ten seconds.
TerminalRun runOnTerminal(const std::vector<std::string>& argv,
                          const std::vector<std::string>& environment) {
  std::vector<char*> args;
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const std::string& variable : environment) {
    env.push_back(const_cast<char*>(variable.c_str()));
  }
  env.push_back(nullptr);

  TerminalRun run;
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid < 0) {
    ADD_FAILURE() << "forkpty failed: " << std::strerror(errno);
    return run;
  }
  if (pid == 0) {
    execve(args[0], args.data(), env.data());
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{terminal, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) {
      continue;
    }
    char buffer[4096];
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got <= 0) {
      break;  // EIO: the shell has ended and closed the terminal
    }
    run.screen.append(buffer, static_cast<size_t>(got));
  }
  // The terminal closes a moment before the shell has ended.
  int status = 0;
  pid_t ended = 0;
  while ((ended = waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    usleep(10000);
  }
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << argv[0] << " did not end within ten seconds";
  } else if (WIFEXITED(status)) {
    run.exitStatus = WEXITSTATUS(status);
  }
  close(terminal);
  return run;
}

// The lines the README and the man page give for a start-up file: the
// snippet, and a quotation at each interactive login.
std::string startUpLines(const std::string& snippet) {
  return "[ -r " + snippet + " ] && . " + snippet +
         "\n"
         "if [ -r " +
         snippet +
         " ]; then\n"
         "  . " +
         snippet +
         "\n"
         "  case $- in *i*) quip -s ;; esac\n"
         "fi\n";
}

// The start-up files each shell reads as an interactive login shell:
// ~/.profile for bash and dash, ~/.zshrc for zsh.
void writeStartUpFiles(const TempDir& home, const std::string& lines) {
  writeFile(home.file(".profile"), lines);
  writeFile(home.file(".zshrc"), lines);
}

class LoginShell : public testing::TestWithParam<Shell> {};

// After quip is removed the lines stay in the user's files: the login shell
// must then start exactly as it does without them.
TEST_P(LoginShell, StartsCleanlyWhenTheSnippetIsGone) {
  if (runsWrapped()) {
    GTEST_SKIP() << "the shells would run under the tool";
  }
  const std::string shell = findShell(GetParam());
  if (shell.empty()) {
    GTEST_SKIP() << GetParam().name << " is not installed (looked for " << whereLooked(GetParam())
                 << ")";
  }
  TempDir home;
  const std::vector<std::string> environment = {"HOME=" + home.path(), "PATH=/usr/bin:/bin",
                                                "TERM=dumb"};
  const std::vector<std::string> login = {shell, "-l", "-i", "-c", "true"};

  writeStartUpFiles(home, "");
  const TerminalRun without = runOnTerminal(login, environment);
  EXPECT_EQ(without.exitStatus, 0);

  writeStartUpFiles(home, startUpLines(home.file("removed/share/quip/quip.sh")));
  const TerminalRun gone = runOnTerminal(login, environment);
  EXPECT_EQ(gone.exitStatus, 0);
  EXPECT_EQ(gone.screen, without.screen);

  // The same lines with the snippet in place print one quotation, so the
  // shell did read them.
  writeStartUpFiles(home, startUpLines(QUIP_SNIPPET));
  const TerminalRun present = runOnTerminal(login, environment);
  EXPECT_EQ(present.exitStatus, 0);
  EXPECT_GT(present.screen.size(), without.screen.size());
  EXPECT_EQ(present.screen.find("quip:"), std::string::npos) << present.screen;
  EXPECT_EQ(present.screen.find("Error"), std::string::npos) << present.screen;
}

INSTANTIATE_TEST_SUITE_P(Shells, LoginShell, testing::Values(kDash, kBash, kZsh), shellName);

}  // namespace
