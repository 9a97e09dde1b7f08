#!/usr/bin/env bash
# The walkthrough run.sh shows, on the default machine (or $SKYVANE_MACHINE).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/default
wlreg=$bin/tools/wlreg
echo "== The machine"
"$wlreg" machine
echo
echo "== Windows version and computer name, as the registry keeps them"
"$wlreg" query 'HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion' || true
"$wlreg" query 'HKLM\SYSTEM\CurrentControlSet\Control\ComputerName\ComputerName' || true
