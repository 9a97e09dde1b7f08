/*
 * Builds the two 21-row value tables, library and applet, that drive every read, write and default
 * of a profile record. Each row ties a registry value name to a record field through a member
 * pointer. The tables differ only in the ConfigName default and the InterruptNumber range. Lookup
 * by name is a linear, case-insensitive scan.
 */
#include "wlapi/store/profile_table.h"

#include <strings.h>

#include "wlapi/store/key_encoding.h"

namespace wlstore {

namespace {

using R = recVeloranInfo;

// Number rows always carry a range: a value read outside minimum..maximum falls back to
// defaultNumber. The text member pointer stays null.
constexpr ProfileValueRow Number(const char* name, std::uint32_t readScope,
                                 std::uint32_t writeScope, std::uint32_t R::*field,
                                 std::uint32_t minimum, std::uint32_t maximum,
                                 std::uint32_t defaultNumber, const char* importName = nullptr,
                                 int importConversion = 0) {
    return {kRowNumber, readScope, writeScope,    name,    nullptr,    field,           true,
            minimum,    maximum,   defaultNumber, nullptr, importName, importConversion};
}

// Text rows have no range, a null number pointer and zeroed numeric fields.
constexpr ProfileValueRow Text(const char* name, std::uint32_t readScope, std::uint32_t writeScope,
                               TextField R::*field, const char* defaultText,
                               const char* importName = nullptr, int importConversion = 0) {
    return {kRowText, readScope, writeScope, name,        field,      nullptr,         false,
            0,        0,         0,          defaultText, importName, importConversion};
}

// Each row lists its read scope first, then its write scope.
constexpr std::uint32_t P = VALUE_SCOPE_PROFILE;
constexpr std::uint32_t A = VALUE_SCOPE_ADAPTER;
constexpr std::uint32_t N = VALUE_SCOPE_NEVER;

// Rows are walked in this order. A scope of N skips the row in that direction: SoftexPcmcia is
// read from the adapter key but never written, and OwnName is written to the adapter key but never
// read. InterruptNumber accepts 3..15 in the applet and 0..31 in the library, and defaults to 10
// in both.
ProfileValueTable BuildTable(TableVariant variant) {
    const bool applet = variant == TableVariant::Applet;
    return {{
        Number("SystemScale", P, P, &R::SystemScale, 1, 3, 1, "AP_Density"),
        Number("RTSThreshold", P, P, &R::RTSThreshold, 1, 2347, 2347, "RTS-CTS_Medium_Reservation",
               2),
        Number("PMEnabled", P, P, &R::PMEnabled, 0, 1, 0, "Power_Management"),
        Number("MicroWaveRobustness", P, P, &R::MicroWaveRobustness, 0, 1, 0,
               "Interference_Robustness"),
        Number("CreateIBSS", P, P, &R::CreateIBSS, 0, 1, 0, "Create_IBSS"),
        Text("ConfigName", P, P, &R::szConfigName, applet ? "Default" : nullptr),
        Text("NetworkAddress", P, P, &R::NetworkAddress, nullptr, "MAC_Address"),
        Number("IoBaseAddress", A, A, &R::IoBaseAddress, 0x100, 0xFFC0, 0x400),
        Number("InterruptNumber", A, A, &R::InterruptNumber, applet ? 3 : 0, applet ? 15 : 31, 10),
        Number("Configured", A, A, &R::Configured, 0, 1, 0),
        Number("DriverEnable", A, A, &R::DriverEnable, 0, 1, 1),
        Number("SoftexPcmcia", A, N, &R::SoftexPcmcia, 0, 1, 0),
        Number("PortType", P, P, &R::PortType, 1, 3, 1, "Port_Type"),
        Number("APMode", P, P, &R::APMode, 0, 5, 0, "AP_Mode"),
        Number("NetworkType", P, P, &R::NetworkType, 0, 9, 0, "Network_Type"),
        Text("OwnSSID", P, P, &R::szOwnSSID, nullptr, "Own_Network_Name"),
        Text("OwnName", N, A, &R::szOwnName, nullptr),
        Text("DesiredSSID", P, P, &R::szDesiredSSID, nullptr, "Network_Name"),
        Text("Encryption", P, P, &R::szEncryption, DefaultEncryptionText(), "Key_Encrypt", 1),
        Number("TCPIPBehavior", P, P, &R::TCPIPBehavior, 0, 1, 0, "DHCP_Renew"),
        Number("OwnChannel", P, P, &R::OwnChannel, 0, 14, 10, "Own_Channel"),
    }};
}

}  // namespace

const ProfileValueTable& GetProfileValueTable(TableVariant variant) {
    // Both tables are built on the first call, which C++ makes thread-safe for function-local
    // statics, and live until exit; ProfileStore keeps a pointer to one of them.
    static const ProfileValueTable library = BuildTable(TableVariant::Library);
    static const ProfileValueTable applet = BuildTable(TableVariant::Applet);
    return variant == TableVariant::Applet ? applet : library;
}

const ProfileValueRow* FindProfileValueRow(const ProfileValueTable& table, const char* name) {
    if (name == nullptr) return nullptr;
    for (const ProfileValueRow& row : table) {
        // "configname" finds the ConfigName row. The first match wins, and a name with no match
        // returns null.
        if (::strcasecmp(row.name, name) == 0) return &row;
    }
    return nullptr;
}

}  // namespace wlstore
