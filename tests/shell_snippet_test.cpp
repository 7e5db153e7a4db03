// Runs the shell snippet, and the lines that source it from a start-up file,
// under each shell it is meant for. A shell that is not installed is
// reported as a skipped test, with the reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "terminal_run.h"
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
const Shell kFish{"fish", {"/usr/bin/fish", "/bin/fish"}};

// The shell's path; empty, with the reason in *skipReason, when the test
// cannot run it.
std::string shellToRun(const Shell& shell, std::string* skipReason) {
  if (runsWrapped()) {
    *skipReason = "the shells would run under the tool";
    return "";
  }
  std::string path = findShell(shell);
  if (path.empty()) {
    *skipReason =
        std::string(shell.name) + " is not installed (looked for " + whereLooked(shell) + ")";
  }
  return path;
}

bool isFish(const Shell& shell) { return std::string(shell.name) == "fish"; }

// Lines that set up a cd function and a zsh chpwd hook, which would print
// HOOK if anything ran cd.
std::string cdHooks(const Shell& shell) {
  if (isFish(shell)) {
    return "function cd; echo HOOK; end; ";
  }
  return std::string("cd() { echo HOOK; }; ") +
         (std::string(shell.name) == "zsh" ? "chpwd() { echo HOOK; }; " : "");
}

// Runs script under shell in a fresh folder with HOME and the given PATH
// prefix; the folder must stay empty.
RunResult runInShell(const Shell& shell, const std::string& path, const std::string& script,
                     const std::string& pathPrefix) {
  TempDir elsewhere;
  TempDir home;
  RunRequest request;
  request.binary = "/usr/bin/env";
  request.argv = {"env", "-i", "HOME=" + home.path(), "PATH=" + pathPrefix + "/usr/bin:/bin"};
  request.argv.push_back(path);
  if (isFish(shell)) {
    request.argv.push_back("--no-config");
  }
  request.argv.insert(request.argv.end(), {"-c", script});
  request.directory = elsewhere.path();
  RunResult result = runProgram(request);
  EXPECT_EQ(listDirectory(elsewhere.path()), std::vector<std::string>{});
  return result;
}

// What quip says to five arguments shows that arguments and the exit status
// pass through; the usage screen's first line, that quip sees itself as
// "quip".
std::string passThroughScript(const Shell& shell, const std::string& before) {
  const std::string status = isFish(shell) ? "$status" : "$?";
  return before + cdHooks(shell) + "quip >/dev/null; echo \"rc=" + status +
         "\"; quip -h | head -n 1; quip -a -b -c -d -e; echo \"rc=" + status + "\"";
}
const char* const kPassThroughOutput =
    "rc=0\nquip [-h] [-l [-n]] [-s [-n]] [-w]\nToo much args given. I'm confused!\nrc=1\n";

// The quip command on PATH, with nothing sourced, in each shell.
class InstalledCommand : public testing::TestWithParam<Shell> {};

TEST_P(InstalledCommand, WorksFromAnywhereWithNothingSourced) {
  std::string skipReason;
  const std::string shell = shellToRun(GetParam(), &skipReason);
  if (shell.empty()) {
    GTEST_SKIP() << skipReason;
  }
  const RunResult result =
      runInShell(GetParam(), shell, passThroughScript(GetParam(), ""), LAUNCHER_HERE_DIR ":");
  EXPECT_EQ(result.output, kPassThroughOutput);
  EXPECT_EQ(result.errors, "");
}

INSTANTIATE_TEST_SUITE_P(Shells, InstalledCommand, testing::Values(kSh, kDash, kBash, kZsh, kFish),
                         shellName);

// The snippet that start-up lines of earlier versions source.
class ShellSnippet : public testing::TestWithParam<Shell> {};

TEST_P(ShellSnippet, RunsTheInstalledCommandWithoutCd) {
  std::string skipReason;
  const std::string shell = shellToRun(GetParam(), &skipReason);
  if (shell.empty()) {
    GTEST_SKIP() << skipReason;
  }
  for (const char* snippet : {QUIP_SNIPPET, QUIP_SNIPPET_ODD_PREFIX}) {
    SCOPED_TRACE(snippet);
    // Off PATH, so that the snippet's function runs it.
    const RunResult result = runInShell(
        GetParam(), shell, passThroughScript(GetParam(), std::string(". '") + snippet + "'; "), "");
    EXPECT_EQ(result.output, kPassThroughOutput);
    EXPECT_EQ(result.errors, "");
  }
  // On PATH, the snippet defines nothing.
  const RunResult onPath = runInShell(
      GetParam(), shell,
      std::string(". ") + QUIP_SNIPPET + "; command -v quip; quip >/dev/null; echo \"rc=$?\"",
      LAUNCHER_HERE_DIR ":");
  EXPECT_EQ(onPath.output, LAUNCHER_HERE_DIR "/quip\nrc=0\n");
  EXPECT_EQ(onPath.errors, "");

  const RunResult missing = runInShell(
      GetParam(), shell,
      std::string(". ") + QUIP_SNIPPET_WITHOUT_COLLECTION + "; quip; echo \"rc=$?\"", "");
  EXPECT_EQ(missing.output, "rc=1\n");
  EXPECT_NE(missing.errors.find("quip: no fortunes.db here"), std::string::npos) << missing.errors;
  EXPECT_NE(missing.errors.find(NO_COLLECTION_DIR), std::string::npos) << missing.errors;
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellSnippet, testing::Values(kSh, kDash, kBash, kZsh), shellName);

// The update-motd.d example: a quotation while quip is there, nothing once
// it is gone.
TEST(MotdExample, PrintsAQuotationOrNothing) {
  for (const bool installed : {true, false}) {
    SCOPED_TRACE(installed ? "installed" : "removed");
    RunRequest request;
    request.binary = "/bin/sh";
    request.argv = {"sh", installed ? MOTD_EXAMPLE : MOTD_EXAMPLE_WITHOUT_QUIP};
    request.directory = "/";
    const RunResult result = runProgram(request);
    EXPECT_EQ(result.output.empty(), !installed) << result.output;
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.exitStatus, 0);
  }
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
  EXPECT_EQ(present.screen.find("Error: "), std::string::npos) << present.screen;
}

INSTANTIATE_TEST_SUITE_P(Shells, LoginShell, testing::Values(kDash, kBash, kZsh), shellName);

// The login banner the README gives for each shell: its line, the start-up
// file it goes in, and how to start that shell interactively.
struct Banner {
  Shell shell;
  const char* file;  // relative to HOME
  const char* line;
};

void PrintTo(const Banner& banner, std::ostream* out) { *out << banner.shell.name; }
std::string bannerName(const testing::TestParamInfo<Banner>& info) { return info.param.shell.name; }

const char* const kShBanner = "case $- in *i*) command -v quip >/dev/null && quip -s ;; esac\n";
const Banner kBanners[] = {
    {kBash, ".bashrc", kShBanner},
    {kZsh, ".zshrc", kShBanner},
    {kFish, ".config/fish/config.fish",
     "if status is-interactive; and command -q quip; quip -s; end\n"},
};

class LoginBanner : public testing::TestWithParam<Banner> {};

// A quotation at each interactive start while quip is installed; once it is
// removed, the shell starts exactly as without the line.
TEST_P(LoginBanner, PrintsAQuotationOrNothing) {
  if (runsWrapped()) {
    GTEST_SKIP() << "the shells would run under the tool";
  }
  const Banner& banner = GetParam();
  const std::string shell = findShell(banner.shell);
  if (shell.empty()) {
    GTEST_SKIP() << banner.shell.name << " is not installed (looked for "
                 << whereLooked(banner.shell) << ")";
  }
  TempDir home;
  TempDir emptyBin;  // a PATH without quip, as after removal
  const std::string startUpFile = home.file(banner.file);
  if (isFish(banner.shell)) {
    mkdir(home.file(".config").c_str(), 0755);
    mkdir(home.file(".config/fish").c_str(), 0755);
  }
  const std::vector<std::string> interactive = {shell, "-i", "-c", "true"};
  auto start = [&](const std::string& path) {
    return runOnTerminal(interactive, {"HOME=" + home.path(), "PATH=" + path, "TERM=dumb"},
                         home.path());
  };

  writeFile(startUpFile, "");
  const TerminalRun without = start(emptyBin.path());
  EXPECT_EQ(without.exitStatus, 0);

  writeFile(startUpFile, banner.line);
  const TerminalRun gone = start(emptyBin.path());
  EXPECT_EQ(gone.exitStatus, 0);
  EXPECT_EQ(gone.screen, without.screen);

  const TerminalRun present = start(LAUNCHER_HERE_DIR);
  EXPECT_EQ(present.exitStatus, 0);
  EXPECT_GT(present.screen.size(), without.screen.size());
  EXPECT_EQ(present.screen.find("quip:"), std::string::npos) << present.screen;
  EXPECT_EQ(present.screen.find("Error: "), std::string::npos) << present.screen;
}

INSTANTIATE_TEST_SUITE_P(Shells, LoginBanner, testing::ValuesIn(kBanners), bannerName);

}  // namespace
