/* Repoints a symbolic link just before the Nth file-system call of a process, to play a music
 * manager or a synced folder that moves a library folder while a save runs.
 *
 * TW_SWAP_LINK=L    the link (a folder link on the path the process is given)
 * TW_SWAP_TO=T      what it points to from then on
 * TW_SWAP_AT=N      the call before which it is repointed (1 is the first); 0 or unset only counts
 * TW_SWAP_COUNT=F   at exit, the number of calls seen is written to file F
 *
 * Counting starts with the first call that names a path under L: the calls of Qt's start-up
 * are not the save's. From then on every call below counts, whatever it names: calls by name,
 * by descriptor and through stdio. The link is replaced by rename(2), so it always exists. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

/* Calls counted since counting began. It is a plain counter, read by step and by report. */
static long seen;
/* Set once by the first call whose path begins with the link and never reset, so every later call
   counts, including those that name no path. */
static int started;

/* Builds a new link beside the old one, named with ".swap" added, then renames it over the old
   link. Rename replaces the name in one step, so the link exists throughout. Raw system calls are
   used so that none of these three steps passes through the wrappers below, which would count them
   and could repoint again. */
static void repoint(void) {
  const char* link = getenv("TW_SWAP_LINK");
  const char* to = getenv("TW_SWAP_TO");
  char temp[4096];
  snprintf(temp, sizeof temp, "%s.swap", link);
  /* A ".swap" link left from an earlier run would make symlinkat fail; its failure when nothing is
     there is ignored. */
  syscall(SYS_unlinkat, AT_FDCWD, temp, 0);
  syscall(SYS_symlinkat, to, AT_FDCWD, temp);
  syscall(SYS_renameat, AT_FDCWD, temp, AT_FDCWD, link);
}

/* Counts this call; before the chosen one, repoints the link. */
static void step(const char* path) {
  /* The variable is read again on each call. With it unset, every wrapper only passes its call on
     and nothing is counted. */
  const char* link = getenv("TW_SWAP_LINK");
  if (!link) return;
  if (!started) {
    /* The match is a plain prefix of the link's length, so with a link of "/m/lib" a path
       "/m/library" also starts counting. Calls by descriptor pass NULL, and relative paths do not
       match, so neither can start counting. */
    if (!path || strncmp(path, link, strlen(link)) != 0) return;
    started = 1;
  }
  /* The call that starts counting is counted itself, so TW_SWAP_AT=1 repoints before that very
     call. */
  ++seen;
  const char* at = getenv("TW_SWAP_AT");
  /* Repointing happens before the real call, so the chosen call already resolves through the new
     target. An unset value or 0 never matches, since seen is at least 1 here. */
  if (at && atol(at) == seen) repoint();
}

/* Finds the next definition of the name after this library, the C library's, typed like the
   wrapper it replaces. */
#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

/* The mode argument exists only with O_CREAT or O_TMPFILE; reading it otherwise would take
   whatever lies in the argument area. The 0 passed instead is ignored by the real call without
   those flags. */
static mode_t mode_of(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE ? va_arg(args, mode_t) : 0;
}

/* The mode is read before step, and it is always forwarded, because the real open is called with
   three arguments. */
int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  step(path);
  return REAL(open)(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  step(path);
  return REAL(open64)(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  step(path);
  return REAL(openat)(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  step(path);
  return REAL(openat64)(dir, path, flags, mode);
}

/* The two-argument checked forms have no mode. They are wrapped as well, so callers built with
   these forms are counted like plain open. */
int __open_2(const char* path, int flags) { step(path); return REAL(__open_2)(path, flags); }
int __open64_2(const char* path, int flags) { step(path); return REAL(__open64_2)(path, flags); }
int __openat_2(int dir, const char* path, int flags) { step(path); return REAL(__openat_2)(dir, path, flags); }
int __openat64_2(int dir, const char* path, int flags) { step(path); return REAL(__openat64_2)(dir, path, flags); }
FILE* fopen(const char* path, const char* mode) { step(path); return REAL(fopen)(path, mode); }
FILE* fopen64(const char* path, const char* mode) { step(path); return REAL(fopen64)(path, mode); }
/* Counted as a single call however many lookups the resolution needs. */
char* realpath(const char* path, char* resolved) { step(path); return REAL(realpath)(path, resolved); }

int stat(const char* path, struct stat* info) { step(path); return REAL(stat)(path, info); }
int stat64(const char* path, struct stat64* info) { step(path); return REAL(stat64)(path, info); }
int lstat(const char* path, struct stat* info) { step(path); return REAL(lstat)(path, info); }
int lstat64(const char* path, struct stat64* info) { step(path); return REAL(lstat64)(path, info); }
/* Calls by descriptor pass NULL: they count only once counting has begun. */
int fstat(int fd, struct stat* info) { step(NULL); return REAL(fstat)(fd, info); }
int fstat64(int fd, struct stat64* info) { step(NULL); return REAL(fstat64)(fd, info); }
int fstatat(int dir, const char* path, struct stat* info, int flags) { step(path); return REAL(fstatat)(dir, path, info, flags); }
int fstatat64(int dir, const char* path, struct stat64* info, int flags) { step(path); return REAL(fstatat64)(dir, path, info, flags); }
/* Counted by path; the descriptor form, with an empty path and a folder descriptor, never starts
   counting. */
int statx(int dir, const char* path, int flags, unsigned mask, struct statx* info) {
  step(path);
  return REAL(statx)(dir, path, flags, mask, info);
}
int access(const char* path, int mode) { step(path); return REAL(access)(path, mode); }
int faccessat(int dir, const char* path, int mode, int flags) { step(path); return REAL(faccessat)(dir, path, mode, flags); }
ssize_t readlink(const char* path, char* out, size_t size) { step(path); return REAL(readlink)(path, out, size); }

int flock(int fd, int operation) { step(NULL); return REAL(flock)(fd, operation); }
/* Each read or write is one step, so the N chosen depends on how many chunks the program reads or
   writes. */
ssize_t read(int fd, void* data, size_t size) { step(NULL); return REAL(read)(fd, data, size); }
ssize_t pread(int fd, void* data, size_t size, off_t at) { step(NULL); return REAL(pread)(fd, data, size, at); }
ssize_t pread64(int fd, void* data, size_t size, off64_t at) { step(NULL); return REAL(pread64)(fd, data, size, at); }
ssize_t write(int fd, const void* data, size_t size) { step(NULL); return REAL(write)(fd, data, size); }
ssize_t pwrite(int fd, const void* data, size_t size, off_t at) { step(NULL); return REAL(pwrite)(fd, data, size, at); }
ssize_t pwrite64(int fd, const void* data, size_t size, off64_t at) { step(NULL); return REAL(pwrite64)(fd, data, size, at); }
off_t lseek(int fd, off_t at, int whence) { step(NULL); return REAL(lseek)(fd, at, whence); }
off64_t lseek64(int fd, off64_t at, int whence) { step(NULL); return REAL(lseek64)(fd, at, whence); }
int fsync(int fd) { step(NULL); return REAL(fsync)(fd); }
int fdatasync(int fd) { step(NULL); return REAL(fdatasync)(fd); }
int ftruncate(int fd, off_t size) { step(NULL); return REAL(ftruncate)(fd, size); }
int ftruncate64(int fd, off64_t size) { step(NULL); return REAL(ftruncate64)(fd, size); }
/* Counted for any descriptor, including sockets and pipes, once counting has begun. */
int close(int fd) { step(NULL); return REAL(close)(fd); }
int fchown(int fd, uid_t owner, gid_t group) { step(NULL); return REAL(fchown)(fd, owner, group); }
int fchmod(int fd, mode_t mode) { step(NULL); return REAL(fchmod)(fd, mode); }
int futimens(int fd, const struct timespec times[2]) { step(NULL); return REAL(futimens)(fd, times); }
/* Counted by the path given, which may be relative to the folder descriptor and then never starts
   counting. */
int utimensat(int dir, const char* path, const struct timespec times[2], int flags) {
  step(path);
  return REAL(utimensat)(dir, path, times, flags);
}
ssize_t flistxattr(int fd, char* list, size_t size) { step(NULL); return REAL(flistxattr)(fd, list, size); }
ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) { step(NULL); return REAL(fgetxattr)(fd, name, value, size); }
int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  step(NULL);
  return REAL(fsetxattr)(fd, name, value, size, flags);
}
/* Path-named attribute calls can start counting, as the by-descriptor ones above cannot. */
ssize_t listxattr(const char* path, char* list, size_t size) { step(path); return REAL(listxattr)(path, list, size); }
ssize_t getxattr(const char* path, const char* name, void* value, size_t size) {
  step(path);
  return REAL(getxattr)(path, name, value, size);
}

/* Only the source path can start counting, so a rename into the link's folder from elsewhere does
   not. */
int rename(const char* from, const char* to) { step(from); return REAL(rename)(from, to); }
int renameat(int fromDir, const char* from, int toDir, const char* to) {
  step(from);
  return REAL(renameat)(fromDir, from, toDir, to);
}
int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  step(from);
  return REAL(renameat2)(fromDir, from, toDir, to, flags);
}
/* As with rename, only the existing name is matched. */
int link(const char* from, const char* to) { step(from); return REAL(link)(from, to); }
int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  step(from);
  return REAL(linkat)(fromDir, from, toDir, to, flags);
}
/* Deleting a file under the link starts counting like any other named call. */
int unlink(const char* path) { step(path); return REAL(unlink)(path); }
int unlinkat(int dir, const char* path, int flags) { step(path); return REAL(unlinkat)(dir, path, flags); }
int mkdir(const char* path, mode_t mode) { step(path); return REAL(mkdir)(path, mode); }
/* Opening a folder by name can start counting; reading its entries below counts one step per entry
   returned. */
DIR* opendir(const char* path) { step(path); return REAL(opendir)(path); }
DIR* fdopendir(int fd) { step(NULL); return REAL(fdopendir)(fd); }
struct dirent* readdir(DIR* dir) { step(NULL); return REAL(readdir)(dir); }
struct dirent64* readdir64(DIR* dir) { step(NULL); return REAL(readdir64)(dir); }

/* Each stdio call is one step, whatever number of bytes or items it moves. */
size_t fread(void* data, size_t size, size_t count, FILE* file) { step(NULL); return REAL(fread)(data, size, count, file); }
size_t fwrite(const void* data, size_t size, size_t count, FILE* file) {
  step(NULL);
  return REAL(fwrite)(data, size, count, file);
}
int fseek(FILE* file, long at, int whence) { step(NULL); return REAL(fseek)(file, at, whence); }
int fseeko(FILE* file, off_t at, int whence) { step(NULL); return REAL(fseeko)(file, at, whence); }
int fflush(FILE* file) { step(NULL); return REAL(fflush)(file); }
/* Counted before the stream is closed, like every wrapper here. */
int fclose(FILE* file) { step(NULL); return REAL(fclose)(file); }

/* Runs at normal process exit. Raw system calls write the file, so reporting neither counts nor
   repoints. */
__attribute__((destructor)) static void report(void) {
  const char* file = getenv("TW_SWAP_COUNT");
  if (!file) return;
  char text[32];
  /* The count is written in decimal with a newline; 32 bytes hold any long. */
  const int length = snprintf(text, sizeof text, "%ld\n", seen);
  const int fd = (int)syscall(SYS_openat, AT_FDCWD, file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  syscall(SYS_write, fd, text, (size_t)length);
  syscall(SYS_close, fd);
}
