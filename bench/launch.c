/* Runs a command a number of times and prints what each run cost, one line per run:
 *
 *   <wall µs> <user µs> <sys µs> <max RSS KiB> <exit status or -signal>
 *
 * The figures are the kernel's resource usage of the child as wait4() reports it (the source
 * /usr/bin/time reads too), with microsecond CPU times instead of time's hundredths. The child
 * is made with fork() rather than vfork() or posix_spawn(): the kernel folds the peak resident
 * size of the address space a process leaves at exec into its max RSS, and a forked copy of
 * this small launcher holds almost nothing, whereas a vfork child shares (and so reports) the
 * parent's. The child's CPU and max RSS include those of its own children once it has reaped
 * them (the ip utility that our program runs, for instance).
 *
 * Usage: launch <runs> <command> [args...]   (standard input and output of the runs: /dev/null,
 * standard error: inherited unless BENCH_QUIET_STDERR is set)
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long micros(struct timeval tv) { return (long long)tv.tv_sec * 1000000 + tv.tv_usec; }

static long long now_micros(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

static int run_once(char** argv, int quiet_stderr) {
  const long long start = now_micros();
  const pid_t pid = fork();
  if (pid < 0) {
    perror("launch: fork");
    return -1;
  }
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      if (quiet_stderr) dup2(null, 2);
    }
    execv(argv[0], argv);
    perror("launch: exec");
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) < 0) {
    perror("launch: wait4");
    return -1;
  }
  const long long wall = now_micros() - start;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  printf("%lld %lld %lld %ld %d\n", wall, micros(usage.ru_utime), micros(usage.ru_stime),
         usage.ru_maxrss, code);
  fflush(stdout);
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: launch <runs> <command> [args...]\n");
    return 2;
  }
  const int runs = atoi(argv[1]);
  const int quiet_stderr = getenv("BENCH_QUIET_STDERR") != NULL;
  for (int i = 0; i < runs; ++i) {
    if (run_once(argv + 2, quiet_stderr) != 0) return 1;
  }
  return 0;
}
