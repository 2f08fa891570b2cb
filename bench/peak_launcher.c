/* Runs a program and reports the peak resident memory of its run, free of whoever started it.
 *
 * Usage: skitterun_peak REPORT PROGRAM [ARGUMENT...]
 *
 * A process's lifetime peak starts from what its parent held when it forked (and exec keeps it), so
 * a program started by the benchmark process would report that process's tens of MiB. This
 * launcher is small: the program it forks starts from next to nothing. REPORT receives two figures
 * in KiB: the program's own peak, read as it exits, and the largest of it and every child of its
 * that it reaped. Exits with the program's status, or 128 plus the signal that ended it. */
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

/* VmHWM of a process stopped on its way out: its mappings are still there to be counted. */
static long OwnPeakKiB(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE* status = fopen(path, "r");
  if (!status) return -1;
  char line[256];
  long peak = -1;
  while (fgets(line, sizeof line, status)) {
    if (strncmp(line, "VmHWM:", 6) == 0) peak = strtol(line + 6, NULL, 10);
  }
  fclose(status);
  return peak;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s REPORT PROGRAM [ARGUMENT...]\n", argv[0]);
    return 127;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    perror("fork");
    return 127;
  }
  if (pid == 0) {
    /* Traced so that it stops as it exits; the workers it forks are not traced. */
    if (ptrace(PTRACE_TRACEME, 0, NULL, NULL) != 0) perror("ptrace");
    execv(argv[2], argv + 2);
    perror(argv[2]);
    _exit(127);
  }
  long own = -1;
  int first = 1;
  int status = 0;
  struct rusage usage;
  memset(&usage, 0, sizeof usage);
  for (;;) {
    if (wait4(pid, &status, 0, &usage) < 0) {
      if (errno == EINTR) continue;
      perror("wait4");
      return 127;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status)) continue;
    int deliver = WSTOPSIG(status);
    if (first) {
      /* The stop after exec. */
      first = 0;
      deliver = 0;
      ptrace(PTRACE_SETOPTIONS, pid, NULL, (void*)(long)(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
    } else if (deliver == SIGTRAP && status >> 16 == PTRACE_EVENT_EXIT) {
      own = OwnPeakKiB(pid);
      deliver = 0;
    }
    ptrace(PTRACE_CONT, pid, NULL, (void*)(long)deliver); /* other signals passed on as sent */
  }
  FILE* report = fopen(argv[1], "w");
  if (!report || fprintf(report, "%ld %ld\n", own, (long)usage.ru_maxrss) < 0 ||
      fclose(report) != 0) {
    perror(argv[1]);
    return 127;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
