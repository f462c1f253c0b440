/* list_package: opens a zo_zazu_dade package through the C API, prints the bytes
 * of one entry, then lists every item with its kind, size and name.
 *
 * usage: list_package PACKAGE ENTRY-NAME
 *
 * The package is mapped where it can be; every name and every entry's bytes are
 * used where they lie, and nothing is copied.
 */
#include <stdio.h>

#include <zo_zazu_dade/zo_zazu_dade.h>

int main(int argc, char** argv) {
  zzd_package* package;
  zzd_error error;
  zzd_item item;
  uint32_t i;
  int code;

  if (argc != 3) {
    fprintf(stderr, "usage: %s PACKAGE ENTRY-NAME\n", argv[0]);
    return 2;
  }
  if (zzd_open(argv[1], 0, &package, &error) != ZZD_OK) {
    fprintf(stderr, "%s: %s\n", argv[1], error.message);
    return 1;
  }

  code = zzd_find(package, argv[2], &item);
  if (code != ZZD_OK) {
    fprintf(stderr, "%s: %s: %s\n", argv[1], argv[2], zzd_strerror(code));
    zzd_close(package);
    return 1;
  }
  if (item.kind == ZZD_KIND_DIRECTORY) {
    printf("%.*s is a directory\n", (int)item.name_length, item.name);
  } else if (item.size > 0) {
    fwrite(item.data, 1, (size_t)item.size, stdout);
  }

  printf("--- %u items\n", (unsigned)zzd_count(package));
  for (i = 0; i < zzd_count(package); ++i) {
    code = zzd_item_at(package, i, &item);
    if (code != ZZD_OK) {
      fprintf(stderr, "%s: item %u: %s\n", argv[1], (unsigned)i, zzd_strerror(code));
      continue;
    }
    printf("%s %10llu %.*s\n", item.kind == ZZD_KIND_DIRECTORY ? "d" : "f",
           (unsigned long long)item.size, (int)item.name_length, item.name);
  }
  zzd_close(package);
  return 0;
}
