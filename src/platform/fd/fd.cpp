/*
 * Loops around the system calls that may move fewer bytes than asked, each going on until the work
 * is done or a call fails.
 */
#include "platform/fd/fd.h"

#include <cerrno>

namespace dynamicdns::fd {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    // errno means something only after a negative result, so the sign is tested first.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool WriteAllAt(int fd, std::string_view bytes, off_t at) {
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), at);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
    // pwrite leaves the descriptor's position alone, so the offset must advance by hand.
    at += written;
  }
  return true;
}

bool ReadAll(int fd, std::string& out, std::size_t limit) {
  // Pieces go on the stack and out grows with what came, so a small file costs little memory.
  char piece[16384];
  std::size_t filled = 0;
  while (filled <= limit) {
    const std::size_t room = limit - filled;
    // With a limit of 10 and 4 bytes read, room is 6 and 7 are asked for; getting them makes
    // filled 11, which ends the loop.
    const std::size_t want = room < sizeof piece ? room + 1 : sizeof piece;
    const ssize_t n = ::read(fd, piece, want);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out.append(piece, static_cast<std::size_t>(n));
    filled += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace dynamicdns::fd
