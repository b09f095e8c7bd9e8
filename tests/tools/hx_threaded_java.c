/* A threaded stand-in for the Java program, started by a java script as
 *   hx_threaded_java MODE JAVA [java's args...]
 * so that its arguments hold the java path and the pid-file property. It writes an id into the
 * pid file named by -Dcom.corvane.pidFile= and runs until it is ended:
 *   thread      the id of a second thread; SIGTERM ends that thread alone and the process runs
 *               on until SIGKILL, as a pid file replaced by a thread's id would have it.
 *   first-ends  its own pid, after its first thread has ended (the others run on); SIGTERM ends
 *               it. */
#define _GNU_SOURCE
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static const char* pidFile;
static volatile sig_atomic_t termed;

static void onTerm(int sig) {
  (void)sig;
  termed = 1;
}

static void writePidFile(long id) {
  char tmp[4096];
  snprintf(tmp, sizeof tmp, "%s.tmp", pidFile);
  FILE* f = fopen(tmp, "w");
  if (f == NULL) _exit(3);
  fprintf(f, "%ld\n", id);
  if (fclose(f) != 0 || rename(tmp, pidFile) != 0) _exit(3);
}

static void* threadWritingItsId(void* arg) {
  (void)arg;
  writePidFile((long)syscall(SYS_gettid));
  while (!termed) usleep(10000);
  return NULL;
}

/* Whether the first thread shows as ended. */
static int firstThreadEnded(void) {
  char path[64], stat[512];
  snprintf(path, sizeof path, "/proc/%ld/stat", (long)getpid());
  FILE* f = fopen(path, "r");
  if (f == NULL) return 0;
  size_t n = fread(stat, 1, sizeof stat - 1, f);
  fclose(f);
  stat[n] = '\0';
  char* close = strrchr(stat, ')');
  return close != NULL && strncmp(close, ") Z ", 4) == 0;
}

static void* threadWritingThePid(void* arg) {
  (void)arg;
  while (!firstThreadEnded()) usleep(10000);
  writePidFile((long)getpid());
  while (!termed) pause();
  return NULL;
}

int main(int argc, char** argv) {
  static const char property[] = "-Dcom.corvane.pidFile=";
  for (int i = 3; i < argc; ++i) {
    if (strncmp(argv[i], property, sizeof property - 1) == 0) pidFile = argv[i] + sizeof property - 1;
  }
  if (argc < 3 || pidFile == NULL) {
    fprintf(stderr, "usage: hx_threaded_java thread|first-ends JAVA -Dcom.corvane.pidFile=FILE...\n");
    return 2;
  }
  pthread_t other;
  if (strcmp(argv[1], "thread") == 0) {
    signal(SIGTERM, onTerm);
    if (pthread_create(&other, NULL, threadWritingItsId, NULL) != 0) return 3;
    for (;;) pause();
  }
  if (strcmp(argv[1], "first-ends") == 0) {
    if (pthread_create(&other, NULL, threadWritingThePid, NULL) != 0) return 3;
    /* Ends this thread alone: exit() would end them all. */
    syscall(SYS_exit, 0);
  }
  return 2;
}
