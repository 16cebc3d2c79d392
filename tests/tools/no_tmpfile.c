// SPDX-License-Identifier: BSD-2-Clause
/* Loaded with LD_PRELOAD by the end-to-end tests: open() and openat() with O_TMPFILE fail with
 * EOPNOTSUPP, as on a file system without unnamed files (FAT, some network file systems), so that
 * drkplay's named temporary files are used. Every other open goes through. They are exported
 * whatever the build's default visibility.
 * With DRK_STOP_WHEN_PART_LOCKED set, the process stops itself (SIGSTOP) once it holds the write
 * lock of a named temporary file (".NAME.partPID"), so that a test finds it stopped while it
 * writes one however fast or slow the machine is. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

typedef int (*OpenFunction)(const char*, int, ...);
typedef int (*OpenAtFunction)(int, const char*, int, ...);

static int Refused(int flags) {
  if ((flags & O_TMPFILE) != O_TMPFILE) return 0;
  errno = EOPNOTSUPP;
  return 1;
}

static int Open(const char* symbol, const char* path, int flags, mode_t mode) {
  if (Refused(flags)) return -1;
  OpenFunction real = (OpenFunction)dlsym(RTLD_NEXT, symbol);
  return real(path, flags, mode);
}

static int OpenAt(const char* symbol, int dir, const char* path, int flags, mode_t mode) {
  if (Refused(flags)) return -1;
  OpenAtFunction real = (OpenAtFunction)dlsym(RTLD_NEXT, symbol);
  return real(dir, path, flags, mode);
}

static mode_t ModeOf(int flags, va_list arguments) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  return Open("open", path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  return Open("open64", path, flags, mode);
}

__attribute__((visibility("default"))) int openat(int dir, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  return OpenAt("openat", dir, path, flags, mode);
}

__attribute__((visibility("default"))) int openat64(int dir, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  return OpenAt("openat64", dir, path, flags, mode);
}

typedef int (*FcntlFunction)(int, int, ...);

static void StopIfPartLocked(int fd, int command, const struct flock* lock) {
  if (getenv("DRK_STOP_WHEN_PART_LOCKED") == NULL) return;
  if (command != F_OFD_SETLK && command != F_OFD_SETLKW && command != F_SETLK &&
      command != F_SETLKW) {
    return;
  }
  if (lock == NULL || lock->l_type != F_WRLCK) return;
  char link[64];
  char path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return;
  path[n] = '\0';
  const char* name = strrchr(path, '/');
  if (name != NULL && name[1] == '.' && strstr(name, ".part") != NULL) raise(SIGSTOP);
}

static int Fcntl(const char* symbol, int fd, int command, void* argument) {
  FcntlFunction real = (FcntlFunction)dlsym(RTLD_NEXT, symbol);
  const int result = real(fd, command, argument);
  if (result == 0) StopIfPartLocked(fd, command, (const struct flock*)argument);
  return result;
}

__attribute__((visibility("default"))) int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return Fcntl("fcntl", fd, command, argument);
}

__attribute__((visibility("default"))) int fcntl64(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return Fcntl("fcntl64", fd, command, argument);
}
