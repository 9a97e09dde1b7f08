/*
 * A small client of the configuration API: connects to the adapter, reads
 * its MAC address, channel and network names, and disconnects. Uses nothing
 * but the public header and the shared library.
 */
#include <stdio.h>
#include <string.h>

#include "wlapi.h"

/* Connects through the configuration API, prints the adapter's MAC address, configured and current
   channel, and desired and current network names, then disconnects. Each read goes through report,
   which prints a failure line and returns 1 only on WL_SUCCESS, so a value is printed only after
   its call succeeded. A failed connect ends with exit code 1 before any read; after that, the exit
   code depends only on the disconnect. */
static int report(const char* what, int result) {
    if (result != WL_SUCCESS) printf("  %-22s failed with result %d\n", what, result);
    return result == WL_SUCCESS;
}

int main(void) {
    int result = WLConnect();
    if (result != WL_SUCCESS) {
        printf("WLConnect failed with result %d: no adapter to talk to\n", result);
        return 1;
    }
    printf("  %-22s %s\n", "WLConnect", "connected");

    unsigned char mac[6] = {0};
    if (report("WLOwnMACAddressGet", WLOwnMACAddressGet(mac))) {
        printf("  %-22s %02X:%02X:%02X:%02X:%02X:%02X\n", "WLOwnMACAddressGet", mac[0], mac[1],
               mac[2], mac[3], mac[4], mac[5]);
    }

    int channel = 0;
    if (report("WLChannelGet", WLChannelGet(&channel))) {
        printf("  %-22s %d\n", "WLChannelGet", channel);
    }
    int current = 0;
    if (report("WLCurrentChannelGet", WLCurrentChannelGet(&current))) {
        printf("  %-22s %d\n", "WLCurrentChannelGet", current);
    }

    char ssid[64];
    /* size goes in as the buffer's capacity and afterwards bounds how many bytes are printed, so
       the name need not be NUL-terminated. */
    unsigned int size = sizeof ssid;
    memset(ssid, 0, sizeof ssid);
    if (report("WLDesiredSSIDGet", WLDesiredSSIDGet(ssid, &size))) {
        printf("  %-22s \"%.*s\"\n", "WLDesiredSSIDGet", (int)size, ssid);
    }
    /* Both are reset because the previous call may have changed size and left bytes in ssid. */
    size = sizeof ssid;
    memset(ssid, 0, sizeof ssid);
    if (report("WLCurrentSSIDGet", WLCurrentSSIDGet(ssid, &size))) {
        printf("  %-22s \"%.*s\"\n", "WLCurrentSSIDGet", (int)size, ssid);
    }

    result = WLDisconnect();
    printf("  %-22s %s\n", "WLDisconnect", result == WL_SUCCESS ? "disconnected" : "failed");
    return result == WL_SUCCESS ? 0 : 1;
}
