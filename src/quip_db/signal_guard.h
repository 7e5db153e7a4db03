#pragma once

#include <csignal>
#include <cstddef>
#include <iterator>
#include <string>

// While it lives, a hang-up, interrupt, terminate or broken-pipe signal
// removes one named file before it ends the process, and a file-size limit
// makes a write fail instead of killing. Signals the caller set to be
// ignored stay ignored. One guard at a time: the handler has one slot.
class SignalGuard {
 public:
  // Installs the handlers; nothing is removed until removeOnSignal names it.
  SignalGuard();
  // Restores the caller's handlers.
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

  // Makes path the file a signal removes; false if the path is too long.
  bool removeOnSignal(const std::string& path);
  // Leaves nothing for a signal to remove.
  void forget();

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
  struct sigaction saved_[std::size(kSignals)]{};
  struct sigaction savedFileSize_ {};
};
