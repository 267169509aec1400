#!/usr/bin/env bash
# Includes run one way. Between the folders of src/: from the higher folder
# to the lower only, never sideways between two folders of one level:
#   base < pc < host < capture < soundkit < images, display
#        < effects, engine3d < control
# A folder's subfolders (the host's backends: host/sdl, host/web) count as
# the folder, and their headers are private: only files of the same
# subfolder may include them. Within a folder: no loop, so that its units
# stand in an order from the higher to the lower. Prints each breach; exit
# code 1 if any.
#
#   check_includes.sh [SRC_DIR]   (default: the src/ beside this script)

set -euo pipefail
src=${1:-"$(dirname "$0")/../src"}
cd "$src"

level() {
  case $1 in
    base) echo 0 ;;
    pc) echo 1 ;;
    host) echo 2 ;;
    capture) echo 3 ;;
    soundkit) echo 4 ;;
    images | display) echo 5 ;;
    effects | engine3d) echo 6 ;;
    control) echo 7 ;;
    *) echo 99 ;;  # not a known folder: nothing in src may include it
  esac
}

status=0
for dir in */; do
  dir=${dir%/}
  if [ "$(level "$dir")" = 99 ]; then
    echo "src/$dir: a folder the include check does not rank; give it its level"
    status=1
    continue
  fi
  edges=""
  while IFS= read -r file; do
    unit=${file#"$dir"/}
    unit=${unit%.*}
    sub=$(dirname "$file")
    while read -r included; do
      [ -n "$included" ] || continue
      to=${included%%/*}
      inc_sub=$(dirname "$included")
      if [ "$inc_sub" != "$to" ] && [ "$inc_sub" != "$sub" ]; then
        echo "src/$file includes \"$included\": the headers of $inc_sub are its own"
        status=1
      fi
      if [ "$to" = "$dir" ]; then
        other=${included#"$dir"/}
        other=${other%.*}
        [ "$other" = "$unit" ] || edges+="$unit $other"$'\n'
      elif [ "$(level "$to")" -ge "$(level "$dir")" ]; then
        echo "src/$file includes \"$included\": $dir may include only folders below it"
        status=1
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done < <(find "$dir" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
  if ! loop=$(printf '%s' "$edges" | tsort 2>&1 >/dev/null); then
    echo "src/$dir: its units include each other in a loop:"
    echo "$loop"
    status=1
  fi
done
exit $status
