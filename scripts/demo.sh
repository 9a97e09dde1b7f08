#!/usr/bin/env bash
# The walkthrough run.sh shows on the default machine (or $SKYVANE_MACHINE):
# the simulated adapter is started (Windows XP with one PC Card), the console
# utility answers a setup script's questions and changes the adapter's
# settings, a small client of the configuration API reads a few values, and
# the adapter is stopped again (also when a step fails).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${SKYVANE_BUILD:-build/default}
tool=$bin/regtool/cfgtool48
wlsimd=$bin/sim/wlsimd
wlsim=$bin/sim/wlsim
wlreg=$bin/tools/wlreg
client=$bin/examples/wlapi_demo
root='HKLM\Software\Skyvane Air\Driver'

for program in "$tool" "$wlsimd" "$wlsim" "$wlreg"; do
    if [ ! -x "$program" ]; then
        echo "demo: $program is missing; build the default preset first" >&2
        exit 1
    fi
done

work=$(mktemp -d)
daemon=
stop_adapter() {
    if [ -n "$daemon" ] && kill -0 "$daemon" 2>/dev/null; then
        kill -TERM "$daemon" 2>/dev/null || true
        wait "$daemon" 2>/dev/null || true
        echo
        echo "== The simulated adapter is stopped."
    fi
    daemon=
    rm -rf "$work"
}
trap stop_adapter EXIT
trap 'exit 130' INT TERM

echo "== Starting the simulated adapter (scenario xp: Windows XP, one Skyvane Air PC Card)"
"$wlsimd" --scenario xp >"$work/wlsimd.out" 2>"$work/wlsimd.err" &
daemon=$!
for _ in $(seq 100); do
    grep -q '^ready' "$work/wlsimd.out" 2>/dev/null && break
    if ! kill -0 "$daemon" 2>/dev/null; then
        echo "demo: the simulated adapter did not start:" >&2
        cat "$work/wlsimd.err" >&2
        daemon=
        exit 1
    fi
    sleep 0.1
done
if ! grep -q '^ready' "$work/wlsimd.out"; then
    echo "demo: the simulated adapter did not get ready" >&2
    exit 1
fi
echo "   $(head -n 1 "$work/wlsimd.out")"

# run_tool EXPLANATION ARGS...: runs the console utility and shows its answer.
run_tool() {
    local explanation=$1
    shift
    local out rc=0
    out=$("$tool" "$@") || rc=$?
    printf '\n   $ cfgtool48'
    local arg
    for arg in "$@"; do
        if [[ -z $arg || $arg =~ [[:space:]] ]]; then printf " '%s'" "$arg"; else printf ' %s' "$arg"; fi
    done
    printf '\n     exit status %d' "$rc"
    if [ -n "$out" ]; then printf ', printed "%s"' "$out"; fi
    printf '\n     %s\n' "$explanation"
}

# value KEY NAME: the data of a registry value, or "(none)".
value() {
    local data
    data=$("$wlreg" query "$1" /v "$2" 2>/dev/null | sed -n "s/^ *$2  *REG_[A-Z_]*  *//Ip" | head -n 1)
    echo "${data:-(none)}"
}

radio() {
    "$wlsim" status | grep -m1 '"radio"' | tr -d ' ,' | cut -d: -f2
}

# The adapter parameter key: the class key the card's enumeration key names.
card='HKLM\System\CurrentControlSet\Enum\PCMCIA\Skyvane-Skyvane_Air_SV-410_Wireless_PC_Card-39FC\1'
adapter_key="HKLM\\System\\CurrentControlSet\\Control\\Class\\$(value "$card" Driver)"

echo
echo "== The console utility, as a setup script uses it"
run_tool "its name, variant and version" V
run_tool "one adapter installed: 301 reaches the shell as 301 mod 256 = 45; the atom is the answer a script reads" '#'
printf '     global atoms now: %s\n' "$("$wlreg" atoms | sed 's/^0x[0-9A-F]* *[0-9]* *//' | paste -sd, -)"
run_tool "the adapter's own MAC address, read from the running driver" M

run_tool "radio off: DriverEnable = 0 stored and sent to the driver" R 0
printf '     adapter parameter key: DriverEnable = %s; driver radio on: %s\n' \
    "$(value "$adapter_key" DriverEnable)" "$(radio)"
run_tool "stored switch reported as 200 + DriverEnable" R 2
run_tool "radio on again" R 1
printf '     adapter parameter key: DriverEnable = %s; driver radio on: %s\n' \
    "$(value "$adapter_key" DriverEnable)" "$(radio)"
run_tool "stored switch reported as 200 + DriverEnable" R 2

echo
echo "   A setup program leaves a profile named \"Office\" in the profile store:"
"$wlreg" add "$root\\Config01" /v ConfigName /d Office /f >/dev/null
"$wlreg" add "$root\\Config01" /v DesiredSSID /d Skyvane-Office /f >/dev/null
echo "     $root\\Config01: ConfigName = Office, DesiredSSID = Skyvane-Office"
run_tool "keys for profile 1 built from the arguments (transmit key 2) and stored" \
    K 2 officekey0001 0x0A0B0C0D0E "" ""
printf '     Config01 Encryption = %s (the keys in their encoded form)\n' "$(value "$root\\Config01" Encryption)"
run_tool "key 1 of profile \"Office\" set from ten hexadecimal digits; the driver got it too" \
    w 1122334455 Office
printf '     Config01 Encryption = %s\n' "$(value "$root\\Config01" Encryption)"
printf '     requests the driver received for it: %s\n' \
    "$("$wlsim" trace | grep -c '"type":2304') write of the key record 0x0900"

run_tool "the desired network name of profile 1" H 1
run_tool "the desired network name the running driver holds (empty: any network)" H
run_tool "a malformed command line: nothing printed, nothing changed" W abcdef

echo
if [ -x "$client" ]; then
    echo "== A C client of the configuration API (examples/wlapi_demo.c, libcfgapi48.so)"
    "$client" || echo "   the client ended with status $?"
else
    echo "== The C client of the configuration API is not built ($client)."
fi
