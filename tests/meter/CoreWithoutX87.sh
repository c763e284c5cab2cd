#!/bin/sh
# CoreWithoutX87.sh OBJDUMP LIBRARY: fails when the meter core of the 32-bit
# build does arithmetic on the x87, and names the functions that do. SSE2 is
# the floor of that build; a double that a library function returns still
# comes back on the x87 stack (the calling convention's), and the store that
# takes it off (fstp) is no arithmetic, so it is let through.
objdump=$1; library=$2
"$objdump" -d --no-show-raw-insn -C "$library" > /dev/null || { echo "cannot disassemble $library" >&2; exit 1; }
found=$("$objdump" -d --no-show-raw-insn -C "$library" | awk '
  /^[0-9a-f]+ </ { fn = $0 }
  /\tf(add|sub|mul|div|i?ld|ist|sqrt|abs|chs|u?comi?|cmov|xch|rndint|scale|prem)[a-z]*[ \t]/ { n[fn]++ }
  END { for (f in n) print n[f], f }')
if [ -n "$found" ]; then
  echo "x87 arithmetic in $library (count, function):" >&2
  echo "$found" >&2
  exit 1
fi
echo "no x87 arithmetic in $library"
