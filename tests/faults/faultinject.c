/* Fails or kills the Nth durable file operation of a process, for the save protocol's tests.
 *
 * TW_FAULT_AT=N     the operation to hit (1 is the first); 0 or unset only counts
 * TW_FAULT=ENOSPC   fail it with "No space left on device" (also EIO), or KILL the process there,
 *                   or SCRIBBLE: the operation runs, then another program writes into file TW_SCRIBBLE
 * TW_FAULT_COUNT=F  at exit, the number of operations seen is written to file F
 *
 * Counted: write and pwrite to regular files, fsync, fdatasync, syncfs, ftruncate, the renames and
 * links that put a file in a folder (rename, renameat, renameat2, linkat) and close of regular
 * files. Files of /proc are not counted: an allocator reads its settings there before main. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

static long seen;
static int scribble_due;

static int regular(int fd) {
  struct stat info;
  struct statfs where;
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
         !(fstatfs(fd, &where) == 0 && where.f_type == 0x9fa0 /* PROC_SUPER_MAGIC */);
}

static const char kScribble[] = "ANOTHER PROGRAM WROTE HERE";

/* Its first bytes, in place, by calls this library does not count. */
static void scribble(void) {
  const char* path = getenv("TW_SCRIBBLE");
  const int fd = path ? (int)syscall(SYS_openat, AT_FDCWD, path, O_WRONLY) : -1;
  if (fd < 0) return;
  syscall(SYS_pwrite64, fd, kScribble, sizeof kScribble - 1, (off_t)0);
  syscall(SYS_close, fd);
}

/* True when this operation is the one to hit; errno is then set for a failure. */
static int hit(void) {
  const char* at = getenv("TW_FAULT_AT");
  const long now = __atomic_add_fetch(&seen, 1, __ATOMIC_SEQ_CST);  /* a batch closes on several threads */
  if (!at || atol(at) != now) return 0;
  const char* kind = getenv("TW_FAULT");
  if (kind && strcmp(kind, "KILL") == 0) raise(SIGKILL);
  if (kind && strcmp(kind, "SCRIBBLE") == 0) {
    scribble_due = 1;
    return 0;
  }
  errno = kind && strcmp(kind, "EIO") == 0 ? EIO : ENOSPC;
  return 1;
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))
/* The real call's result, after which a due scribble happens. */
#define THEN_SCRIBBLE(call)                \
  do {                                     \
    __typeof__(call) result_ = (call);     \
    if (scribble_due) {                    \
      const int error_ = errno;            \
      scribble_due = 0;                    \
      scribble();                          \
      errno = error_;                      \
    }                                      \
    return result_;                        \
  } while (0)

ssize_t write(int fd, const void* data, size_t size) {
  if (regular(fd) && hit()) return -1;
  THEN_SCRIBBLE(REAL(write)(fd, data, size));
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  if (regular(fd) && hit()) return -1;
  THEN_SCRIBBLE(REAL(pwrite)(fd, data, size, offset));
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) {
  if (regular(fd) && hit()) return -1;
  THEN_SCRIBBLE(REAL(pwrite64)(fd, data, size, offset));
}

int fsync(int fd) {
  if (regular(fd) && hit()) return -1;
  THEN_SCRIBBLE(REAL(fsync)(fd));
}

int fdatasync(int fd) {
  if (regular(fd) && hit()) return -1;
  THEN_SCRIBBLE(REAL(fdatasync)(fd));
}

int syncfs(int fd) {
  if (hit()) return -1;
  THEN_SCRIBBLE(REAL(syncfs)(fd));
}

int ftruncate(int fd, off_t length) {
  if (hit()) return -1;
  THEN_SCRIBBLE(REAL(ftruncate)(fd, length));
}

int ftruncate64(int fd, off64_t length) {
  if (hit()) return -1;
  THEN_SCRIBBLE(REAL(ftruncate64)(fd, length));
}

int rename(const char* from, const char* to) {
  if (hit()) return -1;
  THEN_SCRIBBLE(REAL(rename)(from, to));
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  if (hit()) return -1;
  THEN_SCRIBBLE(REAL(renameat)(fromDir, from, toDir, to));
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  if (hit()) return -1;
  THEN_SCRIBBLE(REAL(renameat2)(fromDir, from, toDir, to, flags));
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  if (hit()) return -1;
  THEN_SCRIBBLE(REAL(linkat)(fromDir, from, toDir, to, flags));
}

int close(int fd) {
  if (regular(fd) && hit()) {
    REAL(close)(fd);
    return -1;
  }
  THEN_SCRIBBLE(REAL(close)(fd));
}

__attribute__((destructor)) static void report(void) {
  const char* file = getenv("TW_FAULT_COUNT");
  if (!file) return;
  char text[32];
  const int length = snprintf(text, sizeof text, "%ld\n", __atomic_load_n(&seen, __ATOMIC_SEQ_CST));
  const int fd = (int)syscall(SYS_openat, AT_FDCWD, file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  syscall(SYS_write, fd, text, (size_t)length);
  syscall(SYS_close, fd);
}
