/* A C client of libcfgapi48.so that stores profiles 1..PROFILES over and over:
 *
 *   stress_profile_writer ROUNDS PROFILES
 *
 * Round r stores profile n = 1 + r % PROFILES whole: name "P<n>", desired and
 * own network name "ssid-<n>-<r>", channel 1 + r % 14, power management
 * r % 2. A reader checks that every stored profile is one such whole.
 * Exit code 0 when every call answered WL_SUCCESS, 1 otherwise. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wlapi.h"

static int Store(unsigned n, unsigned round) {
    char name[16], ssid[32];
    unsigned current = 0, made = 0, slot = 0, size = sizeof name;
    char stored[256];
    int ok = WLInitializeProfiles() == WL_SUCCESS;
    /* Profile n exists when its directory slot is named. */
    size = sizeof stored;
    if (WLConfigNameGet(n, stored, &size) == WL_SUCCESS && stored[0] != '\0') {
        ok = ok && WLCurrentProfileGet(n) == WL_SUCCESS;
    } else {
        ok = ok && WLProfileIns(&made) == WL_SUCCESS;
        slot = made;
    }
    WLCurrentProfileNumberGet(&current);
    if (current != n) {
        fprintf(stderr, "round %u: profile %u is not current (%u, inserted %u)\n", round, n,
                current, slot);
        return 0;
    }
    snprintf(name, sizeof name, "P%u", n);
    snprintf(ssid, sizeof ssid, "ssid-%u-%u", n, round);
    ok = ok && WLCurrentProfileNameSet(name, (unsigned)strlen(name)) == WL_SUCCESS;
    ok = ok && WLCurrentProfileDesiredSSIDSet(ssid, (unsigned)strlen(ssid)) == WL_SUCCESS;
    ok = ok && WLCurrentProfileSSIDSet(ssid, (unsigned)strlen(ssid)) == WL_SUCCESS;
    ok = ok && WLCurrentProfileChannelSet((int)(1 + round % 14)) == WL_SUCCESS;
    ok = ok && WLCurrentProfilePMEnabledSet((int)(round % 2)) == WL_SUCCESS;
    ok = ok && WLCurrentProfileSet() == WL_SUCCESS;
    if (!ok) fprintf(stderr, "round %u: a call failed\n", round);
    return ok;
}

int main(int argc, char** argv) {
    if (argc != 3) return 1;
    const unsigned rounds = (unsigned)strtoul(argv[1], NULL, 10);
    const unsigned profiles = (unsigned)strtoul(argv[2], NULL, 10);
    if (profiles < 1 || profiles > 99) return 1;
    int failures = 0;
    for (unsigned r = 0; r < rounds; ++r) {
        if (!Store(1 + r % profiles, r)) ++failures;
    }
    return failures == 0 ? 0 : 1;
}
