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

struct TempFile {
  std::string path;
  int fd;
  TempFile() {
    char name[] = "/tmp/listmin-test-XXXXXX";
    fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    path = name;
  }
  ~TempFile() {
    close(fd);
    unlink(path.c_str());
  }
  std::string contents() const {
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

}  // namespace

Outcome run(const std::string& program, const std::string& input) {
  TempFile in, out, err;
  if (write(in.fd, input.data(), input.size()) != static_cast<ssize_t>(input.size()) ||
      lseek(in.fd, 0, SEEK_SET) != 0) {
    throw std::runtime_error("cannot write the input file");
  }
  // The portable run of a suite: the programs started with every feature
  // masked, a mask kernels.sh checks forces each table's portable entry.
  // glibc reads it at a program's start, so this process keeps its kernels.
  static const bool masked = std::getenv("FILTER_MASK_KERNELS") != nullptr &&
                             setenv("GLIBC_TUNABLES", every_feature_masked().c_str(), 1) == 0;
  (void)masked;
  const std::vector<std::string> words = command_for(program);
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in.fd, 0);
    dup2(out.fd, 1);
    dup2(err.fd, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0) {
  }
  const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return {out.contents(), err.contents(), status};
}

}  // namespace testing_support
