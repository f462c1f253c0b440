#!/usr/bin/env bash
# mount_test.sh CASE TOOL MOUNT_TOOL [TREE]
#
# End-to-end tests of zo_zazu_dade-mount: each CASE packs a tree with TOOL, mounts
# the package with MOUNT_TOOL in a scratch directory, checks what the mount shows,
# and unmounts. Exits 0 when the case holds, 1 when it does not, and 77 (skipped)
# with the reason when this host cannot mount FUSE file systems (no /dev/fuse, no
# fusermount3, or mounting is not permitted here).
#
# Cases:
#   real-tree    a copy of TREE (default: a subtree of /usr/include): diff -r, and
#                find and stat against the tool's -l and the source
#   generated    a generated tree: odd names, empty files and directories, files
#                sharing bytes, deep nesting, a large file; diff -r and -l
#   concurrent   16 readers at once, each over every file, all bytes correct
#   damaged      one item's record damaged: EIO for it, the rest readable
#   refused      a package that cannot be read is refused with the reason
#   scrambled    a scrambled container is served like the bare package
#   replaced     the package file replaced, then truncated, while it is mounted:
#                the first changes nothing, the second gives EIO, never a crash
#   signals      SIGTERM and SIGINT unmount and leave no mount behind, also while
#                a tree is being read for the first time; fusermount3 -u too
#   prefill      a listed directory's files are in the page cache before they
#                are read (not those over 1 MiB, none with --no-prefill); with
#                --no-list-ahead, so that only the test's listing counts
#   list-ahead   right after mounting, every directory is listed once in the
#                background: a walk then asks for no listing, files of
#                directories nobody listed are in the page cache, and the mount is
#                never busy because of it (fusermount3 -u right after mounting)
set -uo pipefail

if [ $# -lt 3 ]; then
  echo "usage: $0 CASE TOOL MOUNT_TOOL [TREE]" >&2
  exit 2
fi
case_name=$1
tool=$2
mount_tool=$3
source_tree=${4:-}

skip() {
  echo "skipped: $*"
  exit 77
}
fail() {
  echo "FAILED: $*"
  status=1
}

[ -c /dev/fuse ] || skip "/dev/fuse is missing"
command -v fusermount3 >/dev/null 2>&1 || skip "fusermount3 is not installed (Debian: fuse3)"
[ -r /dev/fuse ] && [ -w /dev/fuse ] || skip "/dev/fuse may not be opened by this user"

work=$(mktemp -d "${TMPDIR:-/tmp}/zzd_mount_test.XXXXXX")
mounts=()
pids=()
cleanup() {
  for m in "${mounts[@]}"; do
    if grep -qF " $m " /proc/self/mounts; then fusermount3 -u "$m" 2>/dev/null || umount -l "$m"; fi
  done
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
status=0

is_mounted() { grep -qF " $1 fuse.zo_zazu_dade " /proc/self/mounts; }

wait_unmounted() {
  for _ in $(seq 100); do
    is_mounted "$1" || return 0
    sleep 0.1
  done
  return 1
}

# mount_package PACKAGE MOUNT_POINT [OPTION...]: mounts in the background of this script (the
# server in the foreground, so that its process id is known) and waits for it.
# The server's standard error goes to MOUNT_POINT.err.
mount_package() {
  mkdir -p "$2"
  # A command started with & by a script ignores SIGINT; the server gets the
  # default back, as it has when started from a terminal.
  perl -e '$SIG{INT} = "DEFAULT"; exec @ARGV or die' "$mount_tool" "$1" "$2" -f "${@:3}" 2>"$2.err" &
  server=$!
  pids+=("$server")
  mounts+=("$2")
  for _ in $(seq 100); do
    is_mounted "$2" && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  if ! is_mounted "$2"; then
    if grep -qi 'permission\|not permitted\|fusermount' "$2.err"; then
      skip "mounting is not permitted here: $(head -c 300 "$2.err")"
    fi
    echo "mount failed: $(cat "$2.err")"
    exit 1
  fi
}

unmount() {
  fusermount3 -u "$1" || fail "fusermount3 -u $1"
  wait_unmounted "$1" || fail "$1 still mounted after fusermount3 -u"
}

pack() {
  if ! "$tool" -c -i "$1" -o "$2" >"$2.log"; then
    echo "pack of $1 failed:"
    cat "$2.log"
    exit 1
  fi
}

# What `-l` lists, one "[f]: name" or "[d]: name" line per item, in name order.
listing() { "$tool" -l -i "$1" | grep -a '^\[[fd]\]: '; }

# The same lines made from a tree on disk (find's %y is f or d for these trees),
# in name order: byte by byte, a proper prefix first.
tree_listing() {
  (cd "$1" && find . -mindepth 1 -printf '%y%P\0') |
    perl -e 'local $/ = "\0"; my @e = map { chomp; $_ } <STDIN>;
             print "[", substr($_, 0, 1), "]: ", substr($_, 1), "\n"
               for sort { substr($a, 1) cmp substr($b, 1) } @e;'
}

# "name size" for every file, in name order.
tree_sizes() { (cd "$1" && find . -mindepth 1 -type f -printf '%P %s\n' | LC_ALL=C sort); }

# Checks the mount at $2 against the source tree $1 and the package $3.
check_tree() {
  local src=$1 mnt=$2 package=$3
  diff -r "$src" "$mnt" >"$work/diff.txt" 2>&1 || fail "diff -r differs: $(head -c 2000 "$work/diff.txt")"
  [ "$(listing "$package")" = "$(tree_listing "$mnt")" ] ||
    fail "find over the mount does not agree with -l"
  [ "$(tree_sizes "$src")" = "$(tree_sizes "$mnt")" ] || fail "stat sizes differ from the source"
  # Files 0444, directories 0555, the owner of the package file.
  local owner
  owner=$(stat -c '%u:%g' "$package")
  local modes
  modes=$(cd "$mnt" && find . -mindepth 1 -printf '%y %m %U:%G\n' | sort -u)
  local expected="d 555 $owner"$'\n'"f 444 $owner"
  [ -n "$(find "$src" -mindepth 1 -type d -print -quit)" ] || expected="f 444 $owner"
  [ "$modes" = "$expected" ] || fail "modes and owners: got '$modes', expected '$expected'"
  [ "$(stat -c %Y "$mnt")" = "$(stat -c %Y "$package")" ] || fail "time of the root"
  local file
  file=$(cd "$mnt" && find . -type f | head -1)
  if [ -n "$file" ]; then
    [ "$(stat -c %Y "$mnt/$file")" = "$(stat -c %Y "$package")" ] || fail "time of $file"
  fi
  # statfs: a node for every item and the root, blocks for the package's bytes.
  local items
  items=$(listing "$package" | wc -l)
  [ "$(stat -f -c %c "$mnt")" = $((items + 1)) ] || fail "statfs nodes: $(stat -f -c %c "$mnt")"
  [ "$(stat -f -c %b "$mnt")" = $((($(stat -c %s "$package") + 4095) / 4096)) ] ||
    fail "statfs blocks: $(stat -f -c %b "$mnt")"
  # Writes are refused.
  if (echo x >"$mnt/zzd_new_file") 2>/dev/null; then fail "a file could be created"; fi
}

# A tree whose every oddity a package can hold and a directory can show.
generate_tree() {
  local t=$1
  mkdir -p "$t/empty_dir" "$t/a/b/c/d/e/f/g/h" "$t/names" "$t/shared"
  : >"$t/empty_file"
  printf 'deep\n' >"$t/a/b/c/d/e/f/g/h/leaf"
  # Names that sort around the separator: a directory's entries need not follow it.
  mkdir -p "$t/x" "$t/x/y"
  printf 1 >"$t/x-1"
  printf 2 >"$t/x.2"
  printf 3 >"$t/x0"
  printf 4 >"$t/x/y-z"
  printf 5 >"$t/x/y/z"
  printf 6 >"$t/xy"
  for name in ' lead' 'trail ' 'tab	in' 'quote"s' 'back\slash' 'star*' 'ünïcødé' $'\x01ctl' \
    '-dash' '.hidden' '..dots' '...' '#hash'; do
    printf '%s\n' "$name" >"$t/names/$name"
  done
  mkdir "$t/names/$'\xff'" 2>/dev/null || true
  printf 'latin-1 name\n' >"$t/names/caf$(printf '\xe9')"
  # Shared bytes: the same content, and one file the middle of another.
  head -c 100000 /dev/urandom >"$t/shared/one"
  cp "$t/shared/one" "$t/shared/two"
  tail -c +5001 "$t/shared/one" | head -c 20000 >"$t/shared/middle"
  # Many siblings, and a large file spanning many reads.
  for i in $(seq 1 300); do printf '%s\n' "$i" >"$t/names/n$i"; done
  head -c 5000000 /dev/urandom >"$t/large"
}

case $case_name in
  real-tree)
    [ -n "$source_tree" ] || source_tree=/usr/include/linux
    [ -d "$source_tree" ] || skip "no tree at $source_tree"
    cp -rL "$source_tree" "$work/src" 2>/dev/null || true
    pack "$work/src" "$work/p.qvlib"
    mount_package "$work/p.qvlib" "$work/mnt"
    check_tree "$work/src" "$work/mnt" "$work/p.qvlib"
    # A name looked up twice, and one that is not there.
    file=$(cd "$work/src" && find . -type f | head -1)
    cmp "$work/src/$file" "$work/mnt/$file" || fail "second read of $file"
    [ ! -e "$work/mnt/no such name" ] || fail "a missing name exists"
    unmount "$work/mnt"
    ;;

  generated)
    generate_tree "$work/src"
    pack "$work/src" "$work/p.qvlib"
    mount_package "$work/p.qvlib" "$work/mnt"
    check_tree "$work/src" "$work/mnt" "$work/p.qvlib"
    # Reads at odd offsets and lengths agree with the source.
    for range in "0 1" "1 4095" "4095 2" "131071 131073" "4999990 100" "5000000 10"; do
      set -- $range
      a=$(tail -c +$(($1 + 1)) "$work/src/large" | head -c "$2" | od -An -tx1 | tr -d ' \n')
      b=$(tail -c +$(($1 + 1)) "$work/mnt/large" | head -c "$2" | od -An -tx1 | tr -d ' \n')
      [ "$a" = "$b" ] || fail "bytes $range of large"
    done
    # ls of a directory with many entries lists each once.
    [ "$(ls -A "$work/mnt/names" | wc -l)" = "$(ls -A "$work/src/names" | wc -l)" ] ||
      fail "ls -A of names"
    [ -z "$(cat "$work/mnt/empty_file")" ] || fail "empty file not empty"
    [ -d "$work/mnt/empty_dir" ] && [ -z "$(ls -A "$work/mnt/empty_dir")" ] || fail "empty dir"
    unmount "$work/mnt"
    ;;

  concurrent)
    generate_tree "$work/src"
    for i in $(seq 1 40); do head -c $((i * 37011)) /dev/urandom >"$work/src/r$i"; done
    pack "$work/src" "$work/p.qvlib"
    mount_package "$work/p.qvlib" "$work/mnt"
    (cd "$work/src" && find . -type f -print0 | xargs -0 md5sum | LC_ALL=C sort -k2) >"$work/expected"
    readers=()
    for r in $(seq 1 16); do
      # Each reader walks the files in its own order.
      (cd "$work/mnt" && find . -type f -print0 | shuf -z --random-source=<(yes "$r") |
        xargs -0 -P 1 md5sum | LC_ALL=C sort -k2) >"$work/got.$r" &
      readers+=($!)
    done
    for p in "${readers[@]}"; do wait "$p" || fail "reader $p failed"; done
    for r in $(seq 1 16); do
      cmp -s "$work/expected" "$work/got.$r" || fail "reader $r saw other bytes"
    done
    unmount "$work/mnt"
    ;;

  damaged)
    mkdir -p "$work/src/dir"
    printf 'good one\n' >"$work/src/dir/a"
    printf 'the damaged one\n' >"$work/src/dir/b"
    printf 'good three\n' >"$work/src/dir/c"
    printf 'top\n' >"$work/src/top"
    pack "$work/src" "$work/p.qvlib"
    # Items in name order: dir, dir/a, dir/b, dir/c, top. Point the content of
    # dir/b (item 2) past the end of the content section.
    perl -e '
      open(my $f, "+<:raw", $ARGV[0]) or die; local $/; my $image = <$f>;
      my $count = unpack("v", substr($image, 36, 2));
      my ($items, $content_size);
      for my $i (0 .. $count - 1) {
        my $entry = substr($image, 38 + 64 * $i, 64);
        my ($name, $offset, $size) = unpack("Z32 V V", $entry);
        $items = $offset if $name eq "items";
        $content_size = $size if $name eq "content";
      }
      seek($f, $items + 64 * 2, 0); print $f pack("V", $content_size); close $f;
    ' "$work/p.qvlib" || { echo "could not damage the package"; exit 1; }
    mount_package "$work/p.qvlib" "$work/mnt"
    grep -q 'damaged' "$work/mnt.err" || fail "no warning about the damaged item: $(cat "$work/mnt.err")"
    err=$(cat "$work/mnt/dir/b" 2>&1 >/dev/null)
    case $err in
      *"Input/output error"*) ;;
      *) fail "reading the damaged item: '$err'" ;;
    esac
    [ "$(cat "$work/mnt/dir/a")" = "good one" ] || fail "dir/a"
    [ "$(cat "$work/mnt/dir/c")" = "good three" ] || fail "dir/c"
    [ "$(cat "$work/mnt/top")" = "top" ] || fail "top"
    [ "$(cd "$work/mnt/dir" && ls)" = $'a\nc' ] || fail "listing of dir: $(ls "$work/mnt/dir")"
    unmount "$work/mnt"
    ;;

  refused)
    mkdir -p "$work/src" "$work/mnt"
    printf 'x' >"$work/src/f"
    pack "$work/src" "$work/p.qvlib"
    head -c 100 "$work/p.qvlib" >"$work/cut.qvlib"
    printf 'not a package at all' >"$work/text.qvlib"
    for bad in cut.qvlib text.qvlib missing.qvlib; do
      if "$mount_tool" "$work/$bad" "$work/mnt" -f 2>"$work/err"; then
        fail "$bad was mounted"
        fusermount3 -u "$work/mnt"
      fi
      grep -q "cannot open $work/$bad: " "$work/err" || fail "no reason for $bad: $(cat "$work/err")"
      is_mounted "$work/mnt" && fail "$bad left a mount"
    done
    grep -q 'No such file' "$work/err" || fail "reason for a missing file: $(cat "$work/err")"
    ;;

  scrambled)
    generate_tree "$work/src"
    pack "$work/src" "$work/p.qvlib"
    # A container: the 80-byte header, then the image with every byte XOR 0x5A.
    perl -e '
      local $/; open(my $in, "<:raw", $ARGV[0]) or die; my $image = <$in>;
      my $n = length($image);
      my $header = "HLVQ" . pack("V Q< V V V V V V V V C", 80, 0, 0x1234, 1, $n + 80, 0, 0,
                                 80, $n, 1, 0x5A);
      $header .= "\0" x (80 - length($header));
      open(my $out, ">:raw", $ARGV[1]) or die;
      print $out $header, ($image ^ (chr(0x5A) x $n));
    ' "$work/p.qvlib" "$work/c.qvlib" || { echo "could not make a container"; exit 1; }
    mount_package "$work/c.qvlib" "$work/mnt"
    check_tree "$work/src" "$work/mnt" "$work/c.qvlib"
    unmount "$work/mnt"
    ;;

  replaced)
    generate_tree "$work/src"
    pack "$work/src" "$work/p.qvlib"
    mount_package "$work/p.qvlib" "$work/mnt"
    cat "$work/mnt/names/n1" >/dev/null
    # Another package put in its place: the mount keeps the one it opened.
    mkdir "$work/other"
    printf 'other\n' >"$work/other/only"
    pack "$work/other" "$work/other.qvlib"
    mv "$work/other.qvlib" "$work/p.qvlib"
    diff -r "$work/src" "$work/mnt" >/dev/null || fail "the mount changed with the file replaced"
    unmount "$work/mnt"

    # The file that is mounted cut short in place: reads of what was not read
    # before give EIO, and the server survives. Listed ahead (by default), a file
    # may be in the page cache already, whole and right; nothing read is wrong.
    for args in --no-list-ahead ""; do
      pack "$work/src" "$work/p.qvlib"
      # shellcheck disable=SC2086
      mount_package "$work/p.qvlib" "$work/mnt" $args
      truncate -s 1000 "$work/p.qvlib"
      out=$(cat "$work/mnt/large" 2>&1 >"$work/large.read")
      case $out in
        *"Input/output error"*) ;;
        "")
          [ -z "$args" ] || fail "reading past the end of a cut package gave no error"
          cmp -s "$work/src/large" "$work/large.read" ||
            fail "reading past the end of a cut package gave wrong bytes"
          ;;
        *) fail "reading past the end of a cut package $args: '$out'" ;;
      esac
      cat "$work/mnt/names/n2" >/dev/null 2>&1
      kill -0 "$server" 2>/dev/null || fail "the server ended when the package was cut short"
      is_mounted "$work/mnt" || fail "the mount went away"
      unmount "$work/mnt"
      wait "$server"
      code=$?
      [ "$code" -lt 128 ] || fail "the server ended by signal $((code - 128))"
    done
    ;;

  prefill)
    command -v fincore >/dev/null 2>&1 || skip "fincore is not installed (Debian: util-linux-extra)"
    mkdir -p "$work/src/d/sub"
    for i in $(seq 1 40); do head -c $((i * 3001)) /dev/urandom >"$work/src/d/f$i"; done
    head -c 1500000 /dev/urandom >"$work/src/d/big"
    printf 'below\n' >"$work/src/d/sub/below"
    pack "$work/src" "$work/p.qvlib"
    # Bytes of the file $1 in the page cache, and what a whole file takes there.
    resident() { fincore --bytes --noheadings --output RES "$1" | tr -d " "; }
    pages_of() { echo $((($(stat -c %s "$1") + 4095) / 4096 * 4096)); }

    # Whether every small file of d is whole in the page cache.
    all_pushed() {
      for i in $(seq 1 40); do
        [ "$(resident "$work/mnt/d/f$i")" = "$(pages_of "$work/mnt/d/f$i")" ] || return 1
      done
    }
    mount_package "$work/p.qvlib" "$work/mnt" --no-list-ahead
    ls "$work/mnt/d" >/dev/null
    last=$work/mnt/d/f40
    # Up to four threads push, so the last file listed may be whole before an
    # earlier one is: the pushes are waited for all together.
    for _ in $(seq 100); do
      all_pushed && break
      sleep 0.1
    done
    for i in $(seq 1 40); do
      f=$work/mnt/d/f$i
      [ "$(resident "$f")" = "$(pages_of "$f")" ] ||
        fail "f$i listed, not read: $(resident "$f") of $(pages_of "$f") bytes in the page cache"
    done
    [ "$(resident "$work/mnt/d/big")" = 0 ] || fail "a file over 1 MiB was pushed"
    [ "$(resident "$work/mnt/d/sub/below")" = 0 ] || fail "a file of a directory not listed was pushed"
    diff -r "$work/src" "$work/mnt" >/dev/null || fail "diff -r differs after the push"
    unmount "$work/mnt"
    wait "$server"

    mount_package "$work/p.qvlib" "$work/mnt" --no-prefill --no-list-ahead
    ls "$work/mnt/d" >/dev/null
    sleep 1
    [ "$(resident "$last")" = 0 ] || fail "--no-prefill: f40 in the page cache unread"
    cat "$last" >/dev/null
    [ "$(resident "$last")" = "$(pages_of "$last")" ] || fail "--no-prefill: f40 not cached once read"
    diff -r "$work/src" "$work/mnt" >/dev/null || fail "--no-prefill: diff -r differs"
    unmount "$work/mnt"
    ;;

  list-ahead)
    command -v fincore >/dev/null 2>&1 || skip "fincore is not installed (Debian: util-linux-extra)"
    # Depth first, many directories, a file in the last one, files of 1.5 MB and
    # 17 MB (pushed when listed ahead, not when listed by a reader). Then, in
    # walk order, files that take the budget of pushing ahead (at most 256 MiB, and
    # a sixteenth of the memory): one of half of it (pushed), one of all of it
    # (passed over: it no longer fits), and a small one (pushed).
    for a in 1 2 3 4 5; do
      for b in 1 2 3 4 5 6; do
        mkdir -p "$work/src/a$a/b$b/c"
        for i in 1 2 3; do head -c $((a * b * i * 100)) /dev/urandom >"$work/src/a$a/b$b/c/f$i"; done
      done
    done
    mkdir -p "$work/src/z/last"
    printf 'the last file\n' >"$work/src/z/last/file"
    head -c 1500000 /dev/urandom >"$work/src/a3/mid"
    head -c 17000000 /dev/urandom >"$work/src/a3/huge"
    memory=$(($(getconf _PHYS_PAGES) * $(getconf PAGESIZE)))
    budget=$((256 << 20))
    [ $((memory / 16)) -lt $budget ] && budget=$((memory / 16))
    mkdir -p "$work/src/y"
    head -c $((budget / 2)) /dev/zero >"$work/src/y/1half"
    head -c "$budget" /dev/zero | tr '\0' '\1' >"$work/src/y/2whole"
    printf 'small\n' >"$work/src/y/3small"
    pack "$work/src" "$work/p.qvlib"
    resident() { fincore --bytes --noheadings --output RES "$1" | tr -d " "; }
    pages_of() { echo $((($(stat -c %s "$1") + 4095) / 4096 * 4096)); }

    if [ "$(id -u)" != 0 ]; then
      skip "listing ahead copies the mount, which needs root"
    fi
    mount_package "$work/p.qvlib" "$work/mnt" -d
    # Nothing below is listed or read by the test until the last file is cached:
    # fincore opens the file by its path, which looks up its directories without
    # listing them.
    last=$work/mnt/z/last/file
    whole() { [ "$(resident "$1")" = "$(pages_of "$1")" ]; }
    for _ in $(seq 100); do
      whole "$last" && whole "$work/mnt/a3/huge" && whole "$work/mnt/y/1half" && break
      sleep 0.1
    done
    [ "$(resident "$last")" = "$(pages_of "$last")" ] ||
      fail "the last directory's file not in the page cache 10 s after mounting"
    [ "$(resident "$work/mnt/a3/mid")" = "$(pages_of "$work/mnt/a3/mid")" ] ||
      fail "a 1.5 MB file listed ahead not in the page cache"
    [ "$(resident "$work/mnt/a3/huge")" = "$(pages_of "$work/mnt/a3/huge")" ] ||
      fail "a 17 MB file listed ahead not in the page cache"
    [ "$(resident "$work/mnt/y/1half")" = "$(pages_of "$work/mnt/y/1half")" ] ||
      fail "a file of half the budget not in the page cache"
    [ "$(resident "$work/mnt/y/2whole")" = 0 ] || fail "a file past the budget was pushed"
    [ "$(resident "$work/mnt/y/3small")" = "$(pages_of "$work/mnt/y/3small")" ] ||
      fail "a small file after one past the budget not in the page cache"
    # Every directory was listed: a walk now asks for no listing at all.
    listings_before=$(grep -c 'opcode: READDIR' "$work/mnt.err")
    [ "$listings_before" -gt 0 ] || fail "no listing request came from listing ahead"
    find "$work/mnt" >/dev/null
    ls -R "$work/mnt" >/dev/null
    listings_after=$(grep -c 'opcode: READDIR' "$work/mnt.err")
    [ "$listings_after" = "$listings_before" ] ||
      fail "a walk after listing ahead asked for $((listings_after - listings_before)) listings"
    diff -r "$work/src" "$work/mnt" >/dev/null || fail "diff -r differs after listing ahead"
    unmount "$work/mnt"
    wait "$server"

    # Unmounted at once, while the tree is being listed: fusermount3 -u finds the
    # mount free, and the server ends.
    for round in 1 2 3 4 5; do
      mount_package "$work/p.qvlib" "$work/mnt"
      fusermount3 -u "$work/mnt" || fail "round $round: fusermount3 -u right after mounting"
      for _ in $(seq 100); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
      kill -0 "$server" 2>/dev/null && fail "round $round: server running 10 s after fusermount3 -u"
      wait "$server"
      code=$?
      [ "$code" = 0 ] || fail "round $round: server exit status $code"
    done
    ;;

  signals)
    mkdir -p "$work/src"
    printf 'x' >"$work/src/f"
    pack "$work/src" "$work/p.qvlib"
    # Ended while a tree is being read for the first time: requests in flight and
    # files being pushed into the page cache must not keep the server from ending.
    for d in 1 2 3; do
      mkdir -p "$work/busy/d$d"
      for i in $(seq 1 200); do head -c $((i * 500)) /dev/urandom >"$work/busy/d$d/f$i"; done
    done
    pack "$work/busy" "$work/busy.qvlib"
    for sig in TERM INT TERM INT; do
      for args in "" "-s"; do
        # shellcheck disable=SC2086
        mount_package "$work/busy.qvlib" "$work/mnt" $args
        (cd "$work/mnt" && tar cf - . 2>/dev/null | wc -c >/dev/null) &
        reader=$!
        sleep 0.0$((RANDOM % 10))
        kill -s "$sig" "$server"
        for _ in $(seq 200); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
        if kill -0 "$server" 2>/dev/null; then
          fail "server $args still running 20 s after SIG$sig during a read"
          kill -9 "$server"
        fi
        wait "$server"
        code=$?
        [ "$code" = 0 ] || fail "server $args exit status $code after SIG$sig during a read"
        wait "$reader"
        wait_unmounted "$work/mnt" || fail "still mounted after SIG$sig during a read"
      done
    done
    for sig in TERM INT; do
      mount_package "$work/p.qvlib" "$work/mnt"
      kill -s "$sig" "$server"
      wait "$server"
      code=$?
      [ "$code" = 0 ] || fail "server exit status $code after SIG$sig"
      is_mounted "$work/mnt" && fail "still mounted after SIG$sig"
      grep -F " $work/mnt " /proc/self/mounts && fail "a stale mount after SIG$sig"
      ls "$work/mnt" >/dev/null 2>&1 || fail "mount point unusable after SIG$sig"
    done
    # "rw" asked for: the mount stays read-only.
    mkdir -p "$work/rw"
    "$mount_tool" "$work/p.qvlib" "$work/rw" -o rw || fail "mount with -o rw"
    mounts+=("$work/rw")
    grep -F " $work/rw fuse.zo_zazu_dade ro," /proc/self/mounts >/dev/null || fail "-o rw made it writable"
    if (echo y >>"$work/rw/f") 2>/dev/null; then fail "a file of the mount could be written"; fi
    unmount "$work/rw"

    # A mount point named relative to the directory the server starts in.
    mkdir "$work/rel"
    (cd "$work" && exec perl -e '$SIG{INT} = "DEFAULT"; exec @ARGV or die' \
      "$mount_tool" p.qvlib rel -f 2>"$work/rel.err") &
    server=$!
    mounts+=("$work/rel")
    for _ in $(seq 100); do is_mounted "$work/rel" && break; sleep 0.1; done
    is_mounted "$work/rel" || fail "no mount at a relative mount point: $(cat "$work/rel.err")"
    kill -s TERM "$server"
    wait "$server" || fail "server exit status $? after SIGTERM, relative mount point"
    grep -F " $work/rel " /proc/self/mounts && fail "a stale mount at the relative mount point"

    # In the background (daemonised), ended by fusermount3 -u.
    "$mount_tool" "$work/p.qvlib" "$work/mnt" || fail "mount in the background"
    mounts+=("$work/mnt")
    is_mounted "$work/mnt" || fail "not mounted in the background"
    [ "$(cat "$work/mnt/f")" = x ] || fail "read in the background"
    unmount "$work/mnt"
    for _ in $(seq 50); do pgrep -f "zo_zazu_dade-mount $work/p.qvlib" >/dev/null || break; sleep 0.1; done
    pgrep -f "zo_zazu_dade-mount $work/p.qvlib" >/dev/null && fail "server still running after unmount"
    ;;

  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac

[ $status = 0 ] && echo "passed: $case_name"
exit $status
