// A pipe written by a thread of its own, in pieces of chosen sizes, for
// the tests that read a stream as the programs read a pipe.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// A pipe whose writer thread writes `text` in pieces of the sizes given in
// turn (a piece of 0 a pause of a millisecond), then closes it, or, if
// `hold`, keeps it open until release(): a writer that pauses once its
// batch is out.
class PipeWriter {
 public:
  PipeWriter(std::string text, std::vector<std::size_t> pieces, bool hold = false)
      : text_(std::move(text)), pieces_(std::move(pieces)), hold_(hold) {
    if (::pipe(fds_) != 0) throw std::runtime_error("no pipe");
    writer_ = std::thread([this] { write_all(); });
  }
  ~PipeWriter() {
    release();
    writer_.join();
    ::close(fds_[0]);
  }
  int fd() const { return fds_[0]; }
  void release() {
    const std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    go_.notify_all();
  }
  // What is left in the pipe once the writer is done.
  std::string rest() {
    std::string left;
    char buf[1 << 16];
    for (long got; (got = ::read(fds_[0], buf, sizeof buf)) > 0;) {
      left.append(buf, static_cast<std::size_t>(got));
    }
    return left;
  }

 private:
  void write_all() {
    for (std::size_t at = 0, turn = 0; at < text_.size(); ++turn) {
      const std::size_t n = std::min(pieces_[turn % pieces_.size()], text_.size() - at);
      if (n == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      const ssize_t wrote = ::write(fds_[1], text_.data() + at, n);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) break;
      at += static_cast<std::size_t>(wrote);
    }
    if (hold_) {
      std::unique_lock<std::mutex> lock(mutex_);
      go_.wait(lock, [this] { return released_; });
    }
    ::close(fds_[1]);
  }
  std::string text_;
  std::vector<std::size_t> pieces_;
  bool hold_;
  int fds_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable go_;
  bool released_ = false;
  std::thread writer_;
};

}  // namespace testing_support
