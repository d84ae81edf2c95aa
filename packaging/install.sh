#!/bin/sh
# make install: installs the program built in BUILD under PREFIX (below
# DESTDIR, from the environment, where it is set) and writes the manifest
# that make uninstall reads, BUILD/uninstall-manifest.txt:
#
#   file SHA256 PATH   a file that was put, and its bytes' checksum then
#   folder PATH        a folder that the install created, deepest first
#
# PATH is absolute, DESTDIR included, and is the rest of the line.
#
# Usage: sh packaging/install.sh BUILD PREFIX
set -eu

build=$(cd "$1" && pwd)
prefix=$2
destdir=${DESTDIR:-}
case $prefix in /*) ;; *) prefix=$(pwd)/$prefix ;; esac
case $destdir in '' | /*) ;; *) destdir=$(pwd)/$destdir ;; esac
case $prefix$destdir in
*'
'*)
  echo "install: PREFIX and DESTDIR must not hold a line end" >&2
  exit 1
  ;;
esac
# Not install_manifest.txt: cmake --install (also the one that make package
# runs) writes its own list under that name.
manifest=$build/uninstall-manifest.txt
stage=$build/install-stage
list=$build/install-files

# A first install into a staging folder lists the files, so that the folders
# the real install is going to create are known before it creates them.
rm -rf "$stage"
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
(cd "$stage" && find . ! -type d | sed 's|^\.||' | LC_ALL=C sort) >"$list"
rm -rf "$stage"

# Each missing folder on the way to a file, walking up to one that exists.
folders=$(while IFS= read -r path; do
  folder=$destdir${path%/*}
  while [ -n "$folder" ] && [ ! -e "$folder" ] && [ ! -L "$folder" ]; do
    printf '%s\n' "$folder"
    folder=${folder%/*}
  done
done <"$list" | LC_ALL=C sort -u -r)

DESTDIR=$destdir cmake --install "$build" --prefix "$prefix"

# A path is a prefix of the paths below it, so the reverse order puts every
# folder before the one that holds it.
{
  echo "# zazeduv install manifest: make uninstall removes what is listed"
  while IFS= read -r path; do
    sum=$(sha256sum <"$destdir$path")
    printf 'file %s %s\n' "${sum%% *}" "$destdir$path"
  done <"$list"
  if [ -n "$folders" ]; then
    printf '%s\n' "$folders" | while IFS= read -r folder; do printf 'folder %s\n' "$folder"; done
  fi
} >"$manifest.new"
mv -f "$manifest.new" "$manifest"
rm -f "$list"
echo "install: the list of what was put is in $manifest"
