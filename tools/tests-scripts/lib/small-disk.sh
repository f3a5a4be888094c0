# What the script tests of a disk that fills up share, sourced after `set -uo pipefail`:
# `small_disk SIZE` makes a work folder $tmp and mounts a tmpfs of SIZE at $mnt, both gone at
# exit; where mounting is refused the test is skipped (exit 77, which ctest reports as
# skipped). And `fail`.
small_disk() {
  tmp=$(mktemp -d)
  mnt=$(mktemp -d)
  if ! mount -t tmpfs -o "size=$1" tmpfs "$mnt" 2>/dev/null; then
    echo "skipped: cannot mount a tmpfs here"
    rm -rf "$tmp"; rmdir "$mnt"; exit 77
  fi
  trap 'umount "$mnt"; rmdir "$mnt"; rm -rf "$tmp"' EXIT
}
fail() { echo "FAIL: $*" >&2; exit 1; }
