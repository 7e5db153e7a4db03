// Arbitrary argument vectors through the count check, the option scan and the
// decision, with the quotation run replaced by a recorder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "options.h"

namespace {

bool quotationCalled = false;
int32_t recordedThreshold = 0;

void recordQuotation(bool /*unfiltered*/, bool /*longOnly*/, int32_t threshold,
                     bool /*waitForInput*/) {
  quotationCalled = true;
  recordedThreshold = threshold;
}

// The threshold by the rules, computed another way: the digits as a string.
int32_t expectedThreshold(const std::vector<std::string>& args) {
  int32_t threshold = kDefaultLengthThreshold;
  for (size_t i = 1; i + 1 < args.size(); ++i) {
    const std::string& next = args[i + 1];
    if (args[i] != "-n" || next.empty() || next[0] < '0' || next[0] > '9') {
      continue;
    }
    std::string digits = next.substr(0, next.find_first_not_of("0123456789"));
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    const bool tooBig = digits.size() > 10 || (digits.size() == 10 && digits > "2147483647");
    threshold = tooBig ? INT32_MAX : static_cast<int32_t>(std::stol(digits));
  }
  return threshold;
}

bool has(const std::vector<std::string>& args, const char* option) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == option) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // The complaints and the usage screen are not what is checked here.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) {
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // NUL bytes separate the arguments; the first one is the program path.
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size && args.size() < 12; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<char>(data[i]));
    }
  }
  std::vector<const char*> argv;
  for (const std::string& arg : args) {
    argv.push_back(arg.c_str());
  }
  argv.push_back(nullptr);
  const int argc = static_cast<int>(args.size());

  quotationCalled = false;
  if (argc > kMaxArgc) {
    return 0;  // the entry point refuses it before any scan
  }
  parseOptionsWith(argc, argv.data(), recordQuotation);
  const Options options = scanOptions(argc, argv.data());
  const bool conflict = has(args, "-l") && has(args, "-s");
  const bool usage = !conflict && has(args, "-h");
  if (quotationCalled == (conflict || usage) ||
      options.unfiltered == (has(args, "-l") || has(args, "-s")) ||
      options.lengthThreshold != expectedThreshold(args) ||
      (quotationCalled && recordedThreshold != options.lengthThreshold)) {
    std::abort();
  }
  return 0;
}
