#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "key_wait.h"

// On a terminal in line mode a key would wait for Enter, and the rest of the
// typed line would reach the shell as a command; so the terminal takes one
// byte without echo while quip waits, and gets its own settings back on
// every way out: the end of the wait, a stop (and raw mode again on resuming
// in the foreground) and a signal that ends the run.

namespace {

// The signals whose default action ends the run, the stop from the keyboard,
// and the resumption after a stop.
constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT};
constexpr int kHandledCount = sizeof kHandledSignals / sizeof kHandledSignals[0];

// Shared with the handlers. waitForKey blocks the handled signals while it
// sets the wait up and undoes it, so a handler runs only during the read.
termios savedSettings;
volatile sig_atomic_t settingsSaved = 0;
volatile sig_atomic_t waiting = 0;
volatile sig_atomic_t rawModeOn = 0;
struct sigaction previousActions[kHandledCount];

sigset_t handledSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signalNumber : kHandledSignals) {
    sigaddset(&set, signalNumber);
  }
  return set;
}

// Async-signal-safe. Only the foreground touches the terminal: a job in the
// background would be stopped by it, and would otherwise take the shell's own
// settings for the ones to restore.
void enterRawMode() {
  if (rawModeOn != 0 || tcgetpgrp(STDIN_FILENO) != getpgrp()) {
    return;
  }
  if (settingsSaved == 0) {
    if (tcgetattr(STDIN_FILENO, &savedSettings) != 0) {
      return;
    }
    settingsSaved = 1;
  }
  termios raw = savedSettings;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
    rawModeOn = 1;
  }
}

// Async-signal-safe. Undoing quip's own change is right even from the
// background, so the stop that would come with it is held off meanwhile.
void restoreSettings() {
  if (rawModeOn == 0) {
    return;
  }
  sigset_t ttou;
  sigset_t before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &before);
  while (tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings) != 0 && errno == EINTR) {
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  rawModeOn = 0;
}

// Takes the signal's default action at once: the run ends, or stops, as it
// would have without quip's handler.
void raiseWithDefaultAction(int signalNumber) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signalNumber);
}

void installHandler(int signalNumber, void (*handler)(int), struct sigaction* previous) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_mask = handledSet();
  action.sa_flags = SA_RESTART;
  sigaction(signalNumber, &action, previous);
}

void onSignal(int signalNumber) {
  const int savedErrno = errno;
  if (signalNumber == SIGCONT) {
    if (waiting != 0) {
      enterRawMode();
    }
  } else if (signalNumber == SIGTSTP) {
    restoreSettings();
    raiseWithDefaultAction(SIGTSTP);
    // Resumed, or never stopped (the kernel discards the stop of an orphaned
    // process group): in either case the wait goes on in raw mode.
    installHandler(SIGTSTP, onSignal, nullptr);
    enterRawMode();
  } else {
    restoreSettings();
    raiseWithDefaultAction(signalNumber);
  }
  errno = savedErrno;
}

void readOneByte() {
  char key = 0;
  while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace

void waitForKey() {
  std::fflush(stdout);
  if (isatty(STDIN_FILENO) == 0) {
    // One byte, unbuffered, so that the next reader of the input gets the rest.
    readOneByte();
    return;
  }
  const sigset_t handled = handledSet();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &handled, &before);
  for (int i = 0; i < kHandledCount; ++i) {
    const int signalNumber = kHandledSignals[i];
    installHandler(signalNumber, onSignal, &previousActions[i]);
    // A signal the caller ignores stays ignored (as under nohup).
    if (signalNumber != SIGCONT && previousActions[i].sa_handler == SIG_IGN) {
      sigaction(signalNumber, &previousActions[i], nullptr);
    }
  }
  waiting = 1;
  enterRawMode();
  sigprocmask(SIG_SETMASK, &before, nullptr);

  readOneByte();

  sigprocmask(SIG_BLOCK, &handled, nullptr);
  waiting = 0;
  restoreSettings();
  for (int i = 0; i < kHandledCount; ++i) {
    sigaction(kHandledSignals[i], &previousActions[i], nullptr);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
}
