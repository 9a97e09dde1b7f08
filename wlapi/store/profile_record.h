// The profile record and the registry layout of the profile store, shared by
// the API library, the Control Panel applet and the console utility.
//
// Everything lies below HKEY_LOCAL_MACHINE:
//   kProfileRoot                  Cur_conf (REG_DWORD), Config01..Config99
//                                 (REG_SZ directory of profile names),
//                                 Encryption (console utility, no adapter)
//   kProfileRoot\ConfigNN         the profile-scope values of one profile
//   adapter parameter key         ConfigType (REG_DWORD), the adapter-scope
//                                 values and, after an apply, a full copy
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace wlstore {

/// Root key of the profile store.
inline constexpr char kProfileRoot[] = "Software\\Skyvane Air\\Driver";

/// Profiles are numbered 1 to kMaxProfile; kNoProfile stands for none.
inline constexpr std::uint32_t kMaxProfile = 99;
inline constexpr std::uint32_t kNoProfile = 100;

/// Bytes of every text field of the record (at most 255 characters + NUL).
inline constexpr std::size_t kTextFieldSize = 256;
using TextField = char[kTextFieldSize];

/// Scopes of ProfileValueTable rows and masks of ProfileValuesRead/Write.
inline constexpr std::uint32_t VALUE_SCOPE_NEVER = 0;
inline constexpr std::uint32_t VALUE_SCOPE_ADAPTER = 1;
inline constexpr std::uint32_t VALUE_SCOPE_PROFILE = 2;
inline constexpr std::uint32_t VALUE_SCOPE_APPLY = 0x80;
/// Both scopes plus apply: every row goes into the adapter parameter key.
inline constexpr std::uint32_t VALUE_SCOPE_ALL_APPLY =
    VALUE_SCOPE_ADAPTER | VALUE_SCOPE_PROFILE | VALUE_SCOPE_APPLY;

/// The current-profile record, fields in their fixed order. Every text field
/// is kept NUL-terminated within its 256 bytes. DriverEnable doubles as the
/// profile's radio status.
struct recVeloranInfo {
    TextField szEncryption;  ///< encoded key text (102 characters)
    TextField szDesiredSSID;
    TextField szOwnSSID;
    TextField szOwnName;
    std::uint32_t SystemScale;
    std::uint32_t MicroWaveRobustness;
    std::uint32_t RTSThreshold;
    std::uint32_t PMEnabled;
    std::uint32_t CreateIBSS;
    std::uint32_t APMode;
    std::uint32_t PortType;
    std::uint32_t OwnChannel;
    TextField NetworkAddress;
    std::uint32_t NetworkType;
    TextField szConfigName;
    std::uint32_t Configured;
    std::uint32_t DriverEnable;
    std::uint32_t IoBaseAddress;
    std::uint32_t InterruptNumber;
    std::uint32_t DriverVariant;
    std::uint32_t DriverMajor;
    std::uint32_t DriverMinor;
    std::uint32_t SoftexPcmcia;
    std::uint32_t TCPIPBehavior;
};

/// "kProfileRoot\ConfigNN" for profile n (1..99; other numbers are formatted
/// the same way with at least two digits).
std::string ProfileKeyPath(std::uint32_t n);
/// "ConfigNN": the name of profile n's directory value under kProfileRoot.
std::string DirectoryValueName(std::uint32_t n);

/// Copies text into a field: at most 255 characters, the rest zero-filled.
void CopyText(TextField& field, const char* text);
/// Length of a field's text, never reading past its 256 bytes.
std::size_t TextLength(const TextField& field);

}  // namespace wlstore
