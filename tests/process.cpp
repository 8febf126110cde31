// Starting a built program with its input, through the emulator if any.
#include "process.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "kernel_levels.hpp"

namespace testing_support {

namespace {

// The name stays on disk until destruction, because contents() opens the file again by path.
struct TempFile {
  std::string path;
  int fd;
  TempFile() {
    char name[] = "/tmp/listmin-test-XXXXXX";
    // mkstemp fills in the X's in place, so the name is a writable array and is copied to path
    // only afterwards.
    fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    path = name;
  }
  ~TempFile() {
    close(fd);
    unlink(path.c_str());
  }
  std::string contents() const {
    // A fresh open starts at byte 0, wherever the child's writes left fd's offset.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }
};

// The command that starts a built program: the emulator's words (blank
// separated, none in a native build), then the program.
std::vector<std::string> command_for(const std::string& program) {
  std::vector<std::string> words;
  std::istringstream emulator(TEST_EMULATOR);
  for (std::string word; emulator >> word;) words.push_back(word);
  words.push_back(program);
  return words;
}

// The environment a built program starts with: this one's. In the
// portable run of a suite (FILTER_MASK_KERNELS), with the probe's mask of
// every feature too, which kernels.sh checks forces each table's portable
// entry; in the program's environment alone, so that this process keeps
// its kernels.
std::vector<std::string> program_environment() {
  std::vector<std::string> entries;
  const std::string masked = std::string(filter::cpu::mask_variable) + "=";
  const bool masking = std::getenv("FILTER_MASK_KERNELS") != nullptr;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!masking || std::string(*entry).rfind(masked, 0) != 0) entries.emplace_back(*entry);
  }
  if (masking) entries.push_back(masked + every_feature_named());
  return entries;
}

}  // namespace

Outcome run(const std::string& program, const std::string& input) {
  TempFile in, out, err;
  if (write(in.fd, input.data(), input.size()) != static_cast<ssize_t>(input.size()) ||
      lseek(in.fd, 0, SEEK_SET) != 0) {
    throw std::runtime_error("cannot write the input file");
  }
  const std::vector<std::string> words = command_for(program);
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const std::vector<std::string> entries = program_environment();
  std::vector<char*> envp;
  for (const std::string& entry : entries) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in.fd, 0);
    dup2(out.fd, 1);
    dup2(err.fd, 2);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0) {
  }
  const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return {out.contents(), err.contents(), status};
}

}  // namespace testing_support
