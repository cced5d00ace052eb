/* Plays another program at the moment `tagwright-cli show --covers` moves an extracted cover out
 * of its working folder: a file appears under the cover's new name, and the working folder is
 * moved away and replaced by a link to another folder.
 *
 * TW_RACE_VICTIM=D   the folder the link points to
 *
 * Only the first rename to a name that is neither hidden nor "readcover.*" (the extraction's own
 * names) plays it; the rename itself then runs as asked. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static int played;

/* The path `name` means relative to the folder descriptor `folder`. */
static void path_of(int folder, const char* name, char* out, size_t size) {
  if (name[0] == '/' || folder == AT_FDCWD) {
    snprintf(out, size, "%s", name);
    return;
  }
  char link[64], dir[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
  const ssize_t n = readlink(link, dir, sizeof dir - 1);
  dir[n < 0 ? 0 : n] = '\0';
  snprintf(out, size, "%s/%s", dir, name);
}

static void play(int fromFolder, const char* from, int toFolder, const char* to) {
  const char* victim = getenv("TW_RACE_VICTIM");
  const char* base = strrchr(to, '/');
  base = base ? base + 1 : to;
  if (played || !victim || base[0] == '.' || strncmp(base, "readcover", 9) == 0) return;
  played = 1;
  char target[4200], source[4200], moved[4300];
  path_of(toFolder, to, target, sizeof target);
  const int late = open(target, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (late >= 0) {
    if (write(late, "late", 4) != 4) perror("coverrace");
    close(late);
  }
  path_of(fromFolder, from, source, sizeof source);
  char* slash = strrchr(source, '/');
  if (!slash) return;
  *slash = '\0';  /* the working folder */
  snprintf(moved, sizeof moved, "%s.moved", source);
  syscall(SYS_renameat, AT_FDCWD, source, AT_FDCWD, moved);
  syscall(SYS_symlinkat, victim, AT_FDCWD, source);
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

int rename(const char* from, const char* to) {
  play(AT_FDCWD, from, AT_FDCWD, to);
  return REAL(rename)(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  play(fromFolder, from, toFolder, to);
  return REAL(renameat)(fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
  play(fromFolder, from, toFolder, to);
  return REAL(renameat2)(fromFolder, from, toFolder, to, flags);
}
