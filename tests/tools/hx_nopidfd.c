/* Runs a program with pidfd_open and pidfd_send_signal refused, as an older kernel (ENOSYS) or a
 * container's system-call filter (EPERM, or whatever errno it was set to answer) refuses them:
 *   hx_nopidfd [--open-only | --send-only | --info-only | --with-kill] ERRNO program [args...]
 *   hx_nopidfd --unfilled-info program [args...]
 * ERRNO is a name (EACCES, or ESRCH as if no process had the pid) or a number. --open-only refuses
 * pidfd_open alone, as kernels 5.1 and 5.2 lack it but have pidfd_send_signal; --send-only refuses
 * pidfd_send_signal alone; --info-only refuses only a pidfd's PIDFD_GET_INFO ioctl; --with-kill
 * refuses kill() besides both pidfd calls. --unfilled-info answers PIDFD_GET_INFO with success
 * without filling anything in. Exits 77 where no filter can be installed, so that the caller can
 * skip. */
#define _GNU_SOURCE
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__)
#define HX_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define HX_AUDIT_ARCH AUDIT_ARCH_AARCH64
#endif

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif
#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
#endif
/* _IOWR(0xFF, 11, the kernel's first 64-byte struct pidfd_info) */
#define HX_PIDFD_GET_INFO 0xC040FF0Bu

/* The errno named by text, or 0. */
static int errnoNamed(const char* text) {
  char* end;
  long n = strtol(text, &end, 10);
  if (*text != '\0' && *end == '\0') return n > 0 && n <= SECCOMP_RET_DATA ? (int)n : 0;
  for (int e = 1; e < 4096; ++e) {
    const char* name = strerrorname_np(e);
    if (name != NULL && strcmp(name, text) == 0) return e;
  }
  return 0;
}

int main(int argc, char** argv) {
  const char* mode = argc > 1 && strncmp(argv[1], "--", 2) == 0 ? argv[1] : "";
  int openOnly = strcmp(mode, "--open-only") == 0;
  int sendOnly = strcmp(mode, "--send-only") == 0;
  int withKill = strcmp(mode, "--with-kill") == 0;
  int unfilled = strcmp(mode, "--unfilled-info") == 0;
  int infoOnly = strcmp(mode, "--info-only") == 0 || unfilled;
  int shift = openOnly + sendOnly + infoOnly + withKill;
  /* --unfilled-info takes no errno: the word it would be is the program's. */
  argv += shift - unfilled;
  argc -= shift - unfilled;
  int err = unfilled ? 0 : argc >= 3 && (*mode == '\0' || shift == 1) ? errnoNamed(argv[1]) : 0;
  if (argc < 3 || (err == 0 && !unfilled)) {
    fprintf(stderr, "usage: hx_nopidfd [--open-only | --send-only | --info-only | --with-kill] ERRNO program "
                    "[args...]\n       hx_nopidfd --unfilled-info program [args...]\n");
    return 2;
  }
#ifndef HX_AUDIT_ARCH
  fprintf(stderr, "hx_nopidfd: no filter for this architecture\n");
  return 77;
#else
  const unsigned none = (unsigned)-1;
  struct sock_filter code[] = {
      /* Another architecture's numbers mean other calls: refuse them all. */
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, HX_AUDIT_ARCH, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, sendOnly || infoOnly ? none : SYS_pidfd_open, 6, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, openOnly || infoOnly ? none : SYS_pidfd_send_signal, 5, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, withKill ? SYS_kill : none, 4, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, infoOnly ? SYS_ioctl : none, 0, 2),
      /* The request's low 32 bits (little-endian). */
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[1])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, HX_PIDFD_GET_INFO, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ((unsigned)err & SECCOMP_RET_DATA)),
  };
  struct sock_fprog prog = {.len = sizeof code / sizeof code[0], .filter = code};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0) {
    fprintf(stderr, "hx_nopidfd: cannot install a system-call filter: %s\n", strerror(errno));
    return 77;
  }
  /* The filter must answer as asked, or the caller would test the pidfd path unknowingly. */
  long refused = sendOnly   ? syscall(SYS_pidfd_send_signal, -1, 0, NULL, 0)
                 : infoOnly ? syscall(SYS_ioctl, -1, HX_PIDFD_GET_INFO, NULL)
                 : withKill ? syscall(SYS_kill, getpid(), 0)
                            : syscall(SYS_pidfd_open, getpid(), 0);
  if (unfilled ? refused != 0 : refused != -1 || errno != err) {
    fprintf(stderr, "hx_nopidfd: the %s call was not refused\n", *mode != '\0' ? mode + 2 : "pidfd_open");
    return 77;
  }
  execvp(argv[2], argv + 2);
  fprintf(stderr, "hx_nopidfd: %s: %s\n", argv[2], strerror(errno));
  return 127;
#endif
}
