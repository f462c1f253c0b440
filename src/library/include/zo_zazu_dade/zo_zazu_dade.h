/* zo_zazu_dade: reading zo_zazu_dade packages in place, from C and any language
 * that can call C.
 *
 * A package is opened from a path, from memory or from an open descriptor, and is
 * then read where it lies: every item's name and bytes are pointers into the
 * package's memory (a read-only mapping of the file, the caller's own bytes, or
 * the library's copy), valid until zzd_close. Nothing is copied per item.
 *
 *   zzd_package* package;
 *   zzd_error error;
 *   if (zzd_open("assets.qvlib", 0, &package, &error) != ZZD_OK) {
 *     fprintf(stderr, "assets.qvlib: %s\n", error.message);
 *     return 1;
 *   }
 *   zzd_item item;
 *   for (uint32_t i = 0; zzd_item_at(package, i, &item) == ZZD_OK; ++i)
 *     printf("%.*s %llu\n", (int)item.name_length, item.name,
 *            (unsigned long long)item.size);
 *   zzd_close(package);
 *
 * Every entry point checks its arguments and answers ZZD_ERR_ARGUMENT for a null
 * pointer it needs; none of them ends the process or reads outside the package's
 * bytes, whatever those bytes hold: a damaged package is refused by the open, or
 * answers ZZD_ERR_DAMAGED for the items whose records do not hold together.
 *
 * Threads: an open package is never changed by the calls that read it, so any
 * number of threads may call zzd_count, zzd_find, zzd_find_n, zzd_item_at and
 * zzd_intact on one package at the same time. zzd_close must not overlap any
 * other call on the same package. Packages are independent of one another.
 *
 * Text: entry names are UTF-8 with '/' between their parts, and are not
 * NUL-terminated (use name_length). Paths given to zzd_open are the host's: any
 * bytes on POSIX, UTF-8 on Windows.
 */
#ifndef ZO_ZAZU_DADE_ZO_ZAZU_DADE_H_
#define ZO_ZAZU_DADE_ZO_ZAZU_DADE_H_

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(ZZD_BUILDING_LIBRARY)
#define ZZD_API __declspec(dllexport)
#elif defined(__GNUC__) && defined(ZZD_BUILDING_LIBRARY)
#define ZZD_API __attribute__((visibility("default")))
#else
#define ZZD_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results. Every function that can fail answers one of these. */
enum {
  ZZD_OK = 0,
  ZZD_ERR_ARGUMENT = 1,    /* a null pointer, or a flag the call does not know */
  ZZD_ERR_IO = 2,          /* the host could not open, examine, read or map the file */
  ZZD_ERR_NOT_PACKAGE = 3, /* neither a container nor an index image */
  ZZD_ERR_DAMAGED = 4,     /* a package, or an item, whose records do not hold together */
  ZZD_ERR_TOO_LARGE = 5,   /* more than ZZD_MAX_PACKAGE_SIZE bytes */
  ZZD_ERR_NO_MEMORY = 6,   /* no memory for the package or the library's records */
  ZZD_ERR_UNSUPPORTED = 7, /* a scrambling this library does not know, or a scrambled
                              package opened with ZZD_OPEN_MAP */
  ZZD_ERR_NOT_FOUND = 8,   /* no item of that name */
  ZZD_ERR_RANGE = 9        /* no item at that position */
};

/* Largest package accepted: 1 GiB. */
#define ZZD_MAX_PACKAGE_SIZE 1073741824ull

/* Flags of the open calls; 0 is the usual choice. */
#define ZZD_OPEN_COPY                                                            \
  0x1u                    /* read the package into the library's memory (or, for \
                             zzd_open_memory, copy the caller's bytes) */
#define ZZD_OPEN_MAP 0x2u /* a read-only mapping only: refuse what cannot be mapped */

/* Item kinds as stored; other values are handed out as stored. */
#define ZZD_KIND_FILE 1
#define ZZD_KIND_DIRECTORY 2

/* Why an open failed, with the details that the code alone does not give. */
typedef struct zzd_error {
  int code;                  /* a ZZD_ result */
  int host_code;             /* ZZD_ERR_IO: errno on POSIX, GetLastError() on Windows;
                                0 when the library found the fault itself */
  unsigned long long offset; /* ZZD_ERR_DAMAGED: where, from the package's first byte */
  unsigned long long size;   /* ZZD_ERR_TOO_LARGE: the package's size */
  char message[240];         /* the whole reason in words, UTF-8, NUL-terminated */
} zzd_error;

/* One item, as the package holds it. */
typedef struct zzd_item {
  uint32_t index;     /* position in name order: 0 to zzd_count() - 1 */
  uint32_t kind;      /* ZZD_KIND_FILE, ZZD_KIND_DIRECTORY, or as stored */
  const char* name;   /* the entry name; not NUL-terminated */
  size_t name_length; /* bytes of name */
  uint64_t size;      /* bytes of content */
  const void* data;   /* the content in place; NULL when the item has none */
} zzd_item;

typedef struct zzd_package zzd_package; /* opaque */

/* The library's version, "major.minor.patch". */
ZZD_API const char* zzd_version(void);

/* A short text for a ZZD_ result; never NULL, also for unknown values. */
ZZD_API const char* zzd_strerror(int code);

/* Opens the package at path. On ZZD_OK *package is the open package; otherwise it
 * is NULL and *error (when error is not NULL) says why. Without flags the file is
 * mapped read-only where it can be, and read into memory where not. */
ZZD_API int zzd_open(const char* path, unsigned flags, zzd_package** package, zzd_error* error);

/* As zzd_open, with a wide path: UTF-16 on Windows; elsewhere one code point per
 * unit, encoded to the host's bytes as UTF-8. */
ZZD_API int zzd_open_wide(const wchar_t* path, unsigned flags, zzd_package** package,
                          zzd_error* error);

/* Opens the package in the size bytes at data. Without flags the bytes are
 * borrowed: they must stay unchanged until zzd_close, and items point into them
 * (a scrambled container is the exception: it is unscrambled in a copy). With
 * ZZD_OPEN_COPY the library reads a copy and data may go at once. */
ZZD_API int zzd_open_memory(const void* data, size_t size, unsigned flags, zzd_package** package,
                            zzd_error* error);

/* Opens the package in the file open for reading at descriptor (on Windows a C
 * runtime descriptor), from its first byte whatever its position. The descriptor
 * stays the caller's, open: it may be closed as soon as this returns. */
ZZD_API int zzd_open_fd(int descriptor, unsigned flags, zzd_package** package, zzd_error* error);

/* As zzd_open_fd, given the host's own handle: a descriptor on POSIX, a HANDLE
 * (cast to intptr_t) on Windows. */
ZZD_API int zzd_open_handle(intptr_t handle, unsigned flags, zzd_package** package,
                            zzd_error* error);

/* Releases the package and everything its items point to. NULL is allowed. */
ZZD_API void zzd_close(zzd_package* package);

/* The number of items; 0 for NULL. */
ZZD_API uint32_t zzd_count(const zzd_package* package);

/* The item at position index in name order: ZZD_OK, ZZD_ERR_RANGE past the last
 * item, ZZD_ERR_DAMAGED for an item whose record is damaged (the items around it
 * stay readable). *item is written only on ZZD_OK. */
ZZD_API int zzd_item_at(const zzd_package* package, uint32_t index, zzd_item* item);

/* The item of exactly this NUL-terminated name: ZZD_OK, ZZD_ERR_NOT_FOUND or
 * ZZD_ERR_DAMAGED. *item is written only on ZZD_OK. */
ZZD_API int zzd_find(const zzd_package* package, const char* name, zzd_item* item);

/* As zzd_find, for a name of name_length bytes (NULs included). */
ZZD_API int zzd_find_n(const zzd_package* package, const char* name, size_t name_length,
                       zzd_item* item);

/* ZZD_OK while every byte handed out is the package's own; ZZD_ERR_IO once part of
 * a mapped file could not be read since it was opened (the file was cut short by
 * someone else), so that items from there may hold zeros. */
ZZD_API int zzd_intact(const zzd_package* package);

#ifdef __cplusplus
}
#endif

#endif /* ZO_ZAZU_DADE_ZO_ZAZU_DADE_H_ */
