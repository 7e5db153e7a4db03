/*
 * Runs a program with a pseudo-terminal from forkpty as its standard streams, and records
 * everything it writes there. For up to ten seconds the parent polls the terminal and appends its
 * output to the screen text. Once that text holds typeAfter, it writes keys into the terminal. It
 * then reaps the child under the same deadline, or kills it, and keeps the exit status only for a
 * normal exit.
 */
#include "terminal_run.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

TerminalRun runOnTerminal(const std::vector<std::string>& argv,
                          const std::vector<std::string>& environment, const std::string& directory,
                          const std::string& typeAfter, const std::string& keys) {
  // The char* arrays point into the caller's strings and end with the null entry that execve
  // needs. The strings outlive the call, so the pointers stay valid.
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
  // Child side: exit 126 means the chdir failed, 127 means execve returned. execve does no PATH
  // search, so argv[0] must be a path to the file.
  if (pid == 0) {
    if (!directory.empty() && chdir(directory.c_str()) != 0) {
      _exit(126);
    }
    execve(args[0], args.data(), env.data());
    _exit(127);
  }
  // When there are no keys, typing counts as done from the start and nothing is ever written.
  bool typed = keys.empty();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{terminal, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) {
      continue;
    }
    char buffer[4096];
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got <= 0) {
      break;  // EIO: the program has ended and closed the terminal
    }
    run.screen.append(buffer, static_cast<size_t>(got));
    if (!typed && run.screen.find(typeAfter) != std::string::npos) {
      // Only a complete write marks the keys typed. After a short write the whole key string is
      // sent again when the next output arrives.
      typed = write(terminal, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
    }
  }
  // The terminal closes a moment before the program has ended.
  int status = 0;
  pid_t ended = 0;
  // Shares the read loop's deadline, so reading and waiting together take at most ten seconds.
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
