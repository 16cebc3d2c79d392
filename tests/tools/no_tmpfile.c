// SPDX-License-Identifier: BSD-2-Clause
/* Loaded with LD_PRELOAD by the end-to-end tests: open() and openat() with O_TMPFILE fail with
 * EOPNOTSUPP, as on a file system without unnamed files (FAT, some network file systems), so that
 * drkplay's named temporary files are used. Every other open goes through. They are exported
 * whatever the build's default visibility. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/types.h>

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
