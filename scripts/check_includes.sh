#!/usr/bin/env bash
# Includes run one way. Between the folders of src/: from the higher
# subsystem to the lower only (control; then effects and engine3d; then
# display and images; then platform), never sideways between two folders of
# one level. Within a folder: no loop, so that its units stand in an order
# from the higher to the lower. Prints each breach; exit code 1 if any.

set -euo pipefail
cd "$(dirname "$0")/../src"
UNTIED=""

level() {
  case $1 in
    platform) echo 0 ;;
    images | display) echo 1 ;;
    effects | engine3d) echo 2 ;;
    control) echo 3 ;;
    *) echo 9 ;;  # not a subsystem folder: nothing in src may include it
  esac
}

status=0
for dir in */; do
  dir=${dir%/}
  edges=""
  for file in "$dir"/*.h "$dir"/*.cpp; do
    [ -e "$file" ] || continue
    unit=$(basename "$file")
    unit=${unit%.*}
    while read -r included; do
      [ -n "$included" ] || continue
      to=${included%%/*}
      if [ "$to" = "$dir" ]; then
        other=$(basename "$included")
        other=${other%.*}
        [ "$other" = "$unit" ] || edges+="$unit $other"$'\n'
      elif [ "$(level "$to")" -ge "$(level "$dir")" ]; then
        echo "src/$file includes \"$included\": $dir may include only folders below it"
        status=1
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done
  case " $UNTIED " in *" $dir "*) continue ;; esac
  if ! loop=$(printf '%s' "$edges" | tsort 2>&1 >/dev/null); then
    echo "src/$dir: its units include each other in a loop:"
    echo "$loop"
    status=1
  fi
done
exit $status
