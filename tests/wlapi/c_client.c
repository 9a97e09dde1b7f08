/* A C client of the configuration API, built only against the public header
 * and linked to libcfgapi48.so, as a customer program would be.
 *
 *   wlapi_c_client none   a machine without any adapter
 *   wlapi_c_client sim    a machine whose simulated adapter is running
 */
#include <stdio.h>
#include <string.h>

#include "wlapi.h"

/* Counts failed checks; every check runs even after one fails, so a single run reports them all. */
static int failures = 0;

#define CHECK(cond)                                                        \
    do {                                                                   \
        if (!(cond)) {                                                     \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                    \
        }                                                                  \
    } while (0)

/* The call is evaluated once into code_, so it runs only once even when it fails and its value is
   printed. */
#define CHECK_CODE(call, expected)                                                          \
    do {                                                                                    \
        int code_ = (call);                                                                 \
        if (code_ != (expected)) {                                                          \
            fprintf(stderr, "%s:%d: %s gave %d, expected %d\n", __FILE__, __LINE__, #call, code_, \
                    (int)(expected));                                                       \
            ++failures;                                                                     \
        }                                                                                   \
    } while (0)

/* The exports as function pointers of the declared convention. */
typedef int(WLAPI_CALL* GetFn)(int*);
typedef int(WLAPI_CALL* SetFn)(int);

static void NoAdapter(void) {
    char text[256];
    unsigned int size = sizeof text;
    /* value and address are filled in advance so the checks can prove that a failed get leaves its
       output untouched. */
    int value = 12345;
    unsigned char address[6] = {0xBD, 0xBD, 0xBD, 0xBD, 0xBD, 0xBD};
    /* These assignments compile only if the exports' types match the typedefs, and the calls below
       go through the pointers. */
    GetFn get = WLChannelGet;
    SetFn set = WLChannelSet;

    CHECK_CODE(WLConnect(), WL_GENERAL_ERROR);
    CHECK_CODE(WLGeneralErrorStringGet(text, &size), WL_SUCCESS);
    CHECK(strcmp(text, "low level error code [UIL_ERR_NO_NIC] (0x5, 5)\n") == 0);
    /* On success the size stays at the buffer size; it is not shortened to the string length. */
    CHECK(size == sizeof text);

    CHECK_CODE(get(&value), WL_DATA_NOT_AVAILABLE);
    CHECK(value == 12345);
    /* Without an adapter, 3 is in range and fails with WL_DATA_NOT_WRITEABLE, while 15 lies
       outside 0 to 14 and is reported as WL_INVALID_PARAMETER. */
    CHECK_CODE(set(3), WL_DATA_NOT_WRITEABLE);
    CHECK_CODE(set(15), WL_INVALID_PARAMETER);
    size = sizeof text;
    /* WLReturnStringGet hands back the exit line of the call before it, here the rejected
       WLChannelSet(15). */
    CHECK_CODE(WLReturnStringGet(text, &size), WL_SUCCESS);
    CHECK(strcmp(text, "\n<<< function <WLChannelSet> returned [!INTERVAL (0, <=, Val, <=, 14)] "
                       "(WL_INVALID_PARAMETER, 0x2329, 9001)\n") == 0);

    CHECK_CODE(WLOwnMACAddressGet(address), WL_DATA_NOT_AVAILABLE);
    CHECK(address[0] == 0xBD);
    /* Neither a disconnect nor an apply is allowed without a connection. */
    CHECK_CODE(WLDisconnect(), WL_NOT_CONNECTED);
    CHECK_CODE(WLApply(), WL_NOT_CONNECTED);
    /* With no log file, WLLog returns -1. */
    CHECK(WLLog("%s", "no log file here\n") == -1);
}

static void Simulated(void) {
    char text[40];
    unsigned int size = sizeof text;
    int value = 0;

    CHECK_CODE(WLConnect(), WL_SUCCESS);
    CHECK_CODE(WLChannelSet(6), WL_SUCCESS);
    CHECK_CODE(WLChannelGet(&value), WL_SUCCESS);
    CHECK(value == 6);
    CHECK_CODE(WLSSIDSet("customer", 8), WL_SUCCESS);
    /* Filling the buffer first makes the strcmp prove that the terminating NUL was written. */
    memset(text, 0xBD, sizeof text);
    CHECK_CODE(WLSSIDGet(text, &size), WL_SUCCESS);
    /* For the SSID the size is updated to the text length, 8, unlike the error string export
       above. */
    CHECK(size == 8 && strcmp(text, "customer") == 0);
    CHECK_CODE(WLDisconnect(), WL_SUCCESS);
    CHECK_CODE(WLChannelGet(&value), WL_SUCCESS); /* connects around itself */
}

int main(int argc, char** argv) {
    /* With no argument the client runs the no-adapter checks; the exit code is 0 when all checks
       pass, 1 when any fails and 2 for an unknown mode. */
    const char* mode = argc > 1 ? argv[1] : "none";
    if (strcmp(mode, "none") == 0) {
        NoAdapter();
    } else if (strcmp(mode, "sim") == 0) {
        Simulated();
    } else {
        fprintf(stderr, "usage: %s none|sim\n", argv[0]);
        return 2;
    }
    if (failures != 0) fprintf(stderr, "%d checks failed\n", failures);
    return failures == 0 ? 0 : 1;
}
