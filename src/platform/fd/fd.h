// Fd: the one owner of a file descriptor. Closes it when it goes away; moves, never copies.
// Beside it, the loops that write or read a descriptor whole.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace dynamicdns::fd {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(); }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  explicit operator bool() const { return Valid(); }

  // Gives the descriptor up without closing it.
  int Release() { return std::exchange(fd_, -1); }

  // Closes the held descriptor (if any) and holds `fd` instead.
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

  // Closes now and reports close()'s result, for writers that must know the data reached the file.
  int Close() {
    const int result = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return result;
  }

 private:
  int fd_ = -1;
};

// Writes all of bytes to fd, going on after a short write or an interrupted call. False, errno
// set, when a write fails or writes nothing.
bool WriteAll(int fd, std::string_view bytes);

// The same from offset `at` of the file (pwrite(2)), whatever the descriptor's position.
bool WriteAllAt(int fd, std::string_view bytes, off_t at);

// Appends what fd gives to out until the end of the stream, going on after an interrupted call,
// or until more than `limit` bytes came: it reads at most limit + 1 bytes, so that a stream
// longer than the limit tells from one of exactly its length. False, errno set, when a read fails
// (out then holds what came before).
bool ReadAll(int fd, std::string& out,
             std::size_t limit = std::numeric_limits<std::size_t>::max() - 1);

}  // namespace dynamicdns::fd
