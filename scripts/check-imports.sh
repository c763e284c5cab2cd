#!/usr/bin/env bash
# check-imports.sh OBJDUMP BINARY ALLOWED.dll...
# Lists the DLLs a PE binary imports and fails on any not in the allowed set.
set -euo pipefail
objdump=$1; binary=$2; shift 2
allowed=" $(printf '%s ' "$@" | tr '[:upper:]' '[:lower:]')"
imports=$("$objdump" -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]')
if [ -z "$imports" ]; then
  echo "no import table found in $binary" >&2
  exit 1
fi
status=0
for dll in $imports; do
  case "$allowed" in
    *" $dll "*) echo "ok: $dll" ;;
    *) echo "NOT ALLOWED: $dll (imported by $(basename "$binary"))" >&2; status=1 ;;
  esac
done
exit $status
