// Starts tests/stack/reflect.py, the loopback stand-in of the HTTP client tests, and stops it
// when the test ends.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace dynamicdns::testing_support {

// Keeps a pipe to the script's standard input open for as long as the object lives and reads the
// port from its standard output once, in the constructor.
class ReflectServer {
 public:
  // Arguments after the script, e.g. {"--tls", dir}. Port() is 0 when it did not start.
  explicit ReflectServer(const std::vector<std::string>& args) {
    int to_child[2];
    int from_child[2];
    // With O_CLOEXEC the child gets only the two ends duplicated onto 0 and 1. Were the write end
    // of its own input inherited too, closing input_ would not end that input.
    if (pipe2(to_child, O_CLOEXEC) != 0) return;
    if (pipe2(from_child, O_CLOEXEC) != 0) {
      close(to_child[0]);
      close(to_child[1]);
      return;
    }
    std::vector<std::string> argv_text = {DYNAMICDNS_PYTHON,
                                          std::string(DYNAMICDNS_STACK_DIR) + "/reflect.py"};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into argv_text, which must stay unchanged until the spawn.
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    // Without this the parent would hold a writer of its own, and a child that died early would
    // not show as end of input.
    close(from_child[1]);
    input_ = to_child[1];
    if (spawned != 0) {
      // A failed posix_spawn leaves the pid unspecified, and the destructor must not wait for or
      // kill a stray one.
      pid_ = -1;
      close(from_child[0]);
      return;
    }
    port_ = ReadReadyLine(from_child[0]);
    close(from_child[0]);
  }

  ~ReflectServer() {
    if (input_ >= 0) close(input_);  // the server stops when its input closes
    if (pid_ <= 0) return;
    // Gives the child about ten seconds, 100 rounds of 100 ms, before it is killed and reaped.
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

  // A copy would close the same descriptor and wait for the same child twice.
  ReflectServer(const ReflectServer&) = delete;
  ReflectServer& operator=(const ReflectServer&) = delete;

  int Port() const { return port_; }
  std::string Url(const std::string& path, const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  // "ready <port>\n", waited for at most 30 s.
  static int ReadReadyLine(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      // Waits a second at a time so that the deadline is looked at again even when nothing
      // arrives.
      if (poll(&p, 1, 1000) <= 0) continue;
      char buffer[64];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return 0;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    if (line.rfind("ready ", 0) != 0) return 0;
    return std::atoi(line.c_str() + 6);
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int port_ = 0;
};

}  // namespace dynamicdns::testing_support
