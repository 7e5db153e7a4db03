/*
 * Arranges that SIGINT, SIGTERM, SIGHUP or SIGPIPE unlinks the file named in one static buffer and
 * then ends the process by that same signal. The constructor clears the buffer and saves each
 * earlier action. removeOnSignal fills the buffer; forget and the destructor empty it. The
 * destructor also puts back every saved action.
 */
#include "signal_guard.h"

#include <unistd.h>

#include <climits>
#include <cstdio>

namespace {

// The file a signal removes; only async-signal-safe calls touch it there.
char pendingRemoval[PATH_MAX + 1];

void removePendingAndDie(int signalNumber) {
  if (pendingRemoval[0] != '\0') {
    unlink(pendingRemoval);
  }
  // With the default action back, the raised signal ends the process as it would have without the
  // guard.
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

}  // namespace

SignalGuard::SignalGuard() {
  pendingRemoval[0] = '\0';
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = removePendingAndDie;
    sigaction(kSignals[i], nullptr, &saved_[i]);
    if (saved_[i].sa_handler != SIG_IGN) {
      sigaction(kSignals[i], &action, nullptr);
    }
  }
  struct sigaction ignore {};
  sigemptyset(&ignore.sa_mask);
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &savedFileSize_);
}

SignalGuard::~SignalGuard() {
  pendingRemoval[0] = '\0';
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], &saved_[i], nullptr);
  }
  sigaction(SIGXFSZ, &savedFileSize_, nullptr);
}

bool SignalGuard::removeOnSignal(const std::string& path) {
  // The name must leave room for its terminating NUL, so it can be at most PATH_MAX bytes.
  if (path.size() >= sizeof pendingRemoval) {
    return false;
  }
  // Held back while the name is copied, so a handler never sees half of it.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  std::snprintf(pendingRemoval, sizeof pendingRemoval, "%s", path.c_str());
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return true;
}

void SignalGuard::forget() { pendingRemoval[0] = '\0'; }
