// Library state, result names, the exit line and the connection exports.
#include "frame.h"

#include <cstdio>
#include <cstring>

#include "driverlink/adapters.h"
#include "driverlink/os.h"
#include "driverlink/uil.h"

namespace wlapi {

bool Connected = false;
int CompatibilityStatus = WL_COMPATIBILITY_UNCHECKED;

namespace {

// Overwritten by every LogReturn, so it always holds the exit line of the most recent export;
// snprintf cuts a longer line to 255 characters plus the NUL.
char returnString[kLibraryTextSize] = "";
// Written only when a UIL call fails and never cleared on success, so it keeps naming the last
// low-level failure until ResetState.
char generalErrorString[kLibraryTextSize] = "";

// One row of a name table used by ResultName.
struct CodeName {
    int code;
    const char* name;
};

constexpr CodeName kWlNames[] = {
    {WL_SUCCESS, "WL_SUCCESS"},
    {WL_GENERAL_ERROR, "WL_GENERAL_ERROR"},
    {WL_INVALID_PARAMETER, "WL_INVALID_PARAMETER"},
    {WL_FUNCTION_NOT_SUPPORTED, "WL_FUNCTION_NOT_SUPPORTED"},
    {WL_FUNCTION_NOT_AVAILABLE, "WL_FUNCTION_NOT_AVAILABLE"},
    {WL_INPUT_BUFFER_INSUFFICIENT, "WL_INPUT_BUFFER_INSUFFICIENT"},
    {WL_DATA_NOT_AVAILABLE, "WL_DATA_NOT_AVAILABLE"},
    {WL_DATA_NOT_WRITEABLE, "WL_DATA_NOT_WRITEABLE"},
    {WL_NO_MEMORY, "WL_NO_MEMORY"},
    {WL_NOT_CONNECTED, "WL_NOT_CONNECTED"},
    {WL_INCOMPATIBLE, "WL_INCOMPATIBLE"},
    {WL_COMPATIBLE, "WL_COMPATIBLE"},
    {WL_COMPATIBILITY_UNCHECKED, "WL_COMPATIBILITY_UNCHECKED"},
};

constexpr CodeName kUilNames[] = {
    {UIL_ERR_DIAG_1, "UIL_ERR_DIAG_1"},
    {UIL_ERR_TIME_OUT, "UIL_ERR_TIME_OUT"},
    {UIL_ERR_NO_NIC, "UIL_ERR_NO_NIC"},
    {UIL_ERR_BUSY, "UIL_ERR_BUSY"},
    {UIL_ERR_SEQ_BUG, "UIL_ERR_SEQ_BUG"},
    {UIL_ERR_LEN, "UIL_ERR_LEN"},
    {UIL_ERR_PIF_CONFLICT, "UIL_ERR_PIF_CONFLICT"},
    {UIL_ERR_INCOMP_DRV, "UIL_ERR_INCOMP_DRV"},
    {UIL_ERR_NO_DRV, "UIL_ERR_NO_DRV"},
    {UIL_ERR_DOS_CALL, "UIL_ERR_DOS_CALL"},
    {UIL_ERR_IN_USE, "UIL_ERR_IN_USE"},
    {UIL_ERR_NSTL, "UIL_ERR_NSTL"},
    {UIL_ERR_WRONG_IFB, "UIL_ERR_WRONG_IFB"},
    {UIL_FAILURE, "UIL_FAILURE"},
};

// Codes with no symbolic constant in scope; these rows are the only place the numbers are tied to
// their names.
constexpr CodeName kHcfNames[] = {
    {9, "HCF_ERR_INCOMP_PRI"},      {10, "HCF_ERR_INCOMP_STA"},      {11, "HCF_ERR_INCOMP_FEATURE"},
    {12, "HCF_ERR_DCWA"},           {63, "HCF_ERR_MAX"},             {128, "HCF_ERR_DEFUNCT"},
    {129, "HCF_ERR_DEFUNCT_INI"},   {130, "HCF_ERR_DEFUNCT_AUX"},    {131, "HCF_ERR_DEFUNCT_TIMER"},
    {132, "HCF_ERR_DEFUNCT_TIME_OUT"}, {133, "HCF_ERR_DEFUNCT_ALLOC"}, {134, "HCF_ERR_DEFUNCT_CMD_SEQ"},
    {135, "HCF_ERR_DEFUNCT_DL"},    {136, "HCF_ERR_DEFUNCT_FREEZE"}, {256, "HCF_ERR_CMD"},
};

// Linear scan that returns the first row whose code matches, or nullptr so ResultName can fall
// through to the next table.
template <std::size_t N>
const char* FindName(const CodeName (&table)[N], int code) {
    for (const CodeName& row : table) {
        if (row.code == code) return row.name;
    }
    return nullptr;
}

// Maps one low-level result and records a failure in the general error string.
int MapUilResult(const char* function, int result) {
    // Every driver-link result is logged, successful or not, before it is mapped.
    WLLog("uil <%s> returned (0x%x, %d)\n", function, static_cast<unsigned>(result), result);
    if (result == UIL_SUCCESS) return WL_SUCCESS;
    std::snprintf(generalErrorString, sizeof generalErrorString, "low level error code [%s] (0x%x, %d)\n",
                  ResultName(result), static_cast<unsigned>(result), result);
    WLLog("GeneralErrorString <%s>\n", generalErrorString);
    // Only the incompatible-driver code keeps a distinct meaning; every other low-level failure
    // collapses to WL_GENERAL_ERROR, and the general error string is then the only record of which
    // code it was.
    return result == UIL_ERR_INCOMP_DRV ? WL_INCOMPATIBLE : WL_GENERAL_ERROR;
}

// Shared body of the two text exports: copies text with its NUL.
int CopyLibraryText(const char* name, const char* text, const char* sizeMessage, char* Val, unsigned int* Size) {
    ExportCall call(name);
    // Val is tested before Size, so a call with both null reports kValNull.
    if (Val == nullptr) return call.Return(WL_INVALID_PARAMETER, kValNull);
    if (Size == nullptr) return call.Return(WL_INVALID_PARAMETER, kSizeNull);
    std::size_t length = std::strlen(text);
    // The buffer must hold the text plus its NUL: a 10-character text needs *Size of at least 11.
    // *Size is not changed on any path.
    if (*Size < length + 1) return call.Return(WL_INPUT_BUFFER_INSUFFICIENT, sizeMessage);
    // For WLReturnStringGet this copies the previous export's exit line, because this call's own
    // Return rewrites the return string only afterwards.
    std::memcpy(Val, text, length + 1);
    return call.Return(WL_SUCCESS);
}

// Shared body of WLApply and WLGenericAction.
int ConnectedAction(const char* name, int code) {
    ExportCall call(name);
    // Without a connection the driver is never called.
    if (!Connected) return call.Return(WL_NOT_CONNECTED, kNotConnected);
    return call.Return(UILAction(code));
}

}  // namespace

const char* ReturnString() { return returnString; }
const char* GeneralErrorString() { return generalErrorString; }

const char* ResultName(int code) {
    // Zero is named before any table is searched, so it reads "WL_SUCCESS" whatever the
    // driver-link tables map it to.
    if (code == 0) return "WL_SUCCESS";
    // Tables are searched WL, then UIL, then HCF, so a value present in more than one gets its WL
    // name first.
    if (const char* name = FindName(kWlNames, code)) return name;
    if (const char* name = FindName(kUilNames, code)) return name;
    if (const char* name = FindName(kHcfNames, code)) return name;
    return "unrecognized error";
}

void LogEntry(const char* name) { WLLog("\n>>> entering %s ***\n", name); }

int LogReturn(const char* name, const char* message, int code) {
    std::snprintf(returnString, sizeof returnString, "\n<<< function <%s> returned [%s] (%s, 0x%x, %d)\n",
                  name != nullptr ? name : "ANY FUNCTION", message != nullptr ? message : "NORMAL RETURN",
                  ResultName(code), static_cast<unsigned>(code), code);
    WLLog("%s", returnString);
    return code;
}

std::string IntervalMessage(long long low, long long high, const char* what) {
    // For example IntervalMessage(1, 14, "Val") gives "!INTERVAL (1, <=, Val, <=, 14)".
    return "!INTERVAL (" + std::to_string(low) + ", <=, " + what + ", <=, " + std::to_string(high) + ")";
}

// SizeBelowMessage(6) gives "*Size < 6"; SizeAboveMessage(32) gives "Size > 32".
std::string SizeBelowMessage(unsigned minimum) { return "*Size < " + std::to_string(minimum); }

std::string SizeAboveMessage(unsigned maximum) { return "Size > " + std::to_string(maximum); }

int UILConnect(const char* vendor) { return MapUilResult("uil_connect", uil_connect(vendor)); }
int UILDisconnect() { return MapUilResult("uil_disconnect", uil_disconnect()); }
int UILAction(int code) { return MapUilResult("uil_action", uil_action(code)); }
int UILGetInfo(std::uint16_t* ltv) { return MapUilResult("uil_get_info", uil_get_info(ltv)); }
int UILPutInfo(const std::uint16_t* ltv) { return MapUilResult("uil_put_info", uil_put_info(ltv)); }
int UILSendDiagMsg(const void* message, int count) {
    // The trailing 0 is the diagnostic message type.
    return MapUilResult("uil_send_diag_msg", uil_send_diag_msg(message, count, 0));
}

namespace testing {

void ResetState() {
    // Calls the driver link directly rather than UILDisconnect, so a reset neither logs a result
    // nor writes the general error string.
    if (Connected) uil_disconnect();
    Connected = false;
    returnString[0] = '\0';
    generalErrorString[0] = '\0';
    CompatibilityStatus = WL_COMPATIBILITY_UNCHECKED;
}

}  // namespace testing

}  // namespace wlapi

using namespace wlapi;

extern "C" {

int WLAPI_CALL WLConnect(void) {
    ExportCall call("WLConnect");
    // A second connect is a no-op success; the driver link is not connected twice.
    if (Connected) return call.Return(WL_SUCCESS);
    // An unknown OS ends the call before the driver link is touched.
    if (GetOSType(nullptr) == OS_UNKNOWN) return call.Return(WL_DATA_NOT_AVAILABLE, kOsUnknown);
    int result = UILConnect(kVendorCode);
    // Connected follows the mapped result, so a failed connect leaves the library disconnected.
    Connected = result == WL_SUCCESS;
    return call.Return(result);
}

int WLAPI_CALL WLDisconnect(void) {
    ExportCall call("WLDisconnect");
    if (!Connected) return call.Return(WL_NOT_CONNECTED, kNotConnected);
    int result = UILDisconnect();
    // When the disconnect fails, Connected stays true and a later WLDisconnect can try again.
    if (result == WL_SUCCESS) Connected = false;
    return call.Return(result);
}

int WLAPI_CALL WLApply(void) { return ConnectedAction("WLApply", UIL_ACT_APPLY); }

int WLAPI_CALL WLGenericAction(int Val) { return ConnectedAction("WLGenericAction", Val); }

int WLAPI_CALL WLGenericGet(uint16_t* Val) {
    ExportCall call("WLGenericGet");
    if (Val == nullptr) return call.Return(WL_INVALID_PARAMETER, kValNull);
    // RecordGet connects and disconnects around the read when the library is not connected, so
    // this export works in either state.
    return call.Return(RecordGet(Val));
}

int WLAPI_CALL WLGenericSet(const uint16_t* Val) {
    ExportCall call("WLGenericSet");
    if (Val == nullptr) return call.Return(WL_INVALID_PARAMETER, kValNull);
    // Like WLGenericGet, the write runs under a temporary connection when needed, and RecordSet
    // also applies the record types that RecordNeedsApply selects.
    return call.Return(RecordSet(Val));
}

int WLAPI_CALL WLReturnStringGet(char* Val, unsigned int* Size) {
    return CopyLibraryText("WLReturnStringGet", returnString, "*Size < (strlen (ReturnString) + 1)", Val, Size);
}

int WLAPI_CALL WLGeneralErrorStringGet(char* Val, unsigned int* Size) {
    return CopyLibraryText("WLGeneralErrorStringGet", generalErrorString,
                           "*Size < (strlen (GeneralErrorString) + 1)", Val, Size);
}

}  // extern "C"
