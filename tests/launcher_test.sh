#!/usr/bin/env bash
# launcher_test.sh BUILD   fails unless run-in-wine passes on a program's verdict and its output
set -euo pipefail
tests=$(dirname "$0")
linger=$1/linger.so
gcc -shared -fPIC "$tests/support/wine/linger.c" -o "$linger"

for preload in '' "$linger"; do
  for row in 0:0 3:3 256:1 crash:29 kill:1; do
    ending=${row%:*}
    status=0
    output=$(LD_PRELOAD=$preload "$tests/../cmake/run-in-wine" "$1/ending.exe" "$ending" 'a "b\' '') ||
      status=$?
    if [[ $status != "${row#*:}" || $output != "[$ending]"'[a "b\][]' ]]; then
      echo "Ending and status $row, preload '$preload': got status $status and output $output"
      exit 1
    fi
  done
done
