#!/bin/sh
# make uninstall: removes what the last make install put, as its manifest
# BUILD/uninstall-manifest.txt lists it (packaging/install.sh): each file only
# where it still holds the bytes that were put there (a file that something
# else has put there since is kept), then each folder that the install
# created, where it is empty now. The manifest goes once everything listed
# has been dealt with.
#
# Usage: sh packaging/uninstall.sh BUILD
set -u

manifest=$1/uninstall-manifest.txt
# An install made before the list took this name left it as
# install_manifest.txt, where CMake's own list may have replaced it since.
old=$1/install_manifest.txt
if [ ! -f "$manifest" ] && [ -f "$old" ] && head -n 1 "$old" | grep -q '^# zazeduv install manifest'; then
  manifest=$old
fi
if [ ! -f "$manifest" ]; then
  echo "uninstall: no $manifest (make install writes it)" >&2
  exit 1
fi
case $(head -n 1 "$manifest") in
'# zazeduv install manifest'*) ;;
*)
  echo "uninstall: $manifest is not a manifest of make install; nothing removed" >&2
  exit 1
  ;;
esac

status=0
while IFS= read -r line; do
  case $line in
  '#'*) ;;
  'file '*)
    rest=${line#file }
    sum=${rest%% *}
    path=${rest#* }
    if [ -L "$path" ] || { [ -e "$path" ] && [ ! -f "$path" ]; }; then
      echo "kept $path: no longer the file that make install put"
    elif [ -f "$path" ]; then
      now=$(sha256sum <"$path") || {
        status=1
        continue
      }
      if [ "${now%% *}" != "$sum" ]; then
        echo "kept $path: changed since make install"
      elif rm -f -- "$path"; then
        echo "removed $path"
      else
        status=1
      fi
    fi
    ;;
  'folder '*)
    path=${line#folder }
    if [ -d "$path" ] && [ ! -L "$path" ] && rmdir -- "$path" 2>/dev/null; then
      echo "removed $path/"
    fi
    ;;
  *)
    echo "uninstall: a line of $manifest not understood: $line" >&2
    status=1
    ;;
  esac
done <"$manifest"

if [ $status -eq 0 ]; then rm -f -- "$manifest"; fi
exit $status
