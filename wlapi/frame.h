// The frame every export of the configuration API library is built on: the
// library's process-wide state, the entry and exit lines, the argument-check
// texts, the record access functions over the driver link, and the trace
// dumps. Internal to the library; the public interface is wlapi.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/registry.h"
#include "wlapi.h"

namespace wlapi {

// ------------------------------------------------------------ library state

/// True between a successful WLConnect and a successful WLDisconnect.
extern bool Connected;

/// Compatibility status written in the log's status line; starts as
/// WL_COMPATIBILITY_UNCHECKED, changed by WLDAICompatibilityGet.
extern int CompatibilityStatus;

/// Component id of this build: 48, 41 or 52 (one small source per library).
extern const int kComponentId;

/// Size of the return string and of the general error string, NUL included.
inline constexpr std::size_t kLibraryTextSize = 256;

/// The exit line of the last export that returned ("" before the first).
const char* ReturnString();
/// The last "low level error code" line ("" before the first UIL failure).
const char* GeneralErrorString();

/// Name of a result: WL_ codes, UIL codes, HCF codes, else "unrecognized error".
const char* ResultName(int code);

// ---------------------------------------------------------------- trace log

/// 1 when each of the count bytes is printable (0x20 to 0x7E), else 0;
/// 1 for count 0.
int WLLogIsPrintString(const void* bytes, int count);

/// "Int has value <%d> (0x%08X) [bit text]".
void LogInt(int value);
/// "MACAddress at <address>" and, when not null, "has value <xx.xx.xx.xx.xx.xx>".
void LogMacAddress(const std::uint8_t* address);
/// The text with its size when printable, else the hex dump.
void LogText(const void* bytes, int count);
/// Hex dump, 16 bytes a line, with a column of the printable characters.
void LogHexDump(const void* bytes, int count);
/// The 32 bits of value, bit 31 first, a space after each group of four but
/// the last (39 characters).
std::string BitText(std::uint32_t value);
/// Stands in for LogText wherever the bytes are key material (key records,
/// the encoded key text): writes their size and a placeholder, never the
/// bytes. "String of size <%d> has value <(key material not logged)>".
void LogKeyMaterial(std::size_t count);
/// True for the records that carry keys or their encoded text (0x0900,
/// 0xFCB0), whose contents LogKeyMaterial replaces in the trace.
bool IsKeyRecord(std::uint16_t type);

// ------------------------------------------------------ entry and exit lines

/// Writes "\n>>> entering %s ***\n".
void LogEntry(const char* name);

/// Builds the exit line "\n<<< function <%s> returned [%s] (%s, 0x%x, %d)\n"
/// into the return string (name null: "ANY FUNCTION", message null:
/// "NORMAL RETURN"), writes it to the log and returns code.
int LogReturn(const char* name, const char* message, int code);

/// One call of an export: the constructor writes the entry line, Return the
/// exit line. Every path of an export leaves through Return.
class ExportCall {
public:
    explicit ExportCall(const char* name) : name_(name) { LogEntry(name); }
    ExportCall(const ExportCall&) = delete;
    ExportCall& operator=(const ExportCall&) = delete;

    int Return(int code, const char* message = nullptr) const { return LogReturn(name_, message, code); }
    int Return(int code, const std::string& message) const { return LogReturn(name_, message.c_str(), code); }
    const char* Name() const { return name_; }

private:
    // Every registry read of one call sees one state of the store.
    platform::RegistrySnapshot snapshot_;
    const char* name_;
};

// ---------------------------------------------------- argument-check texts

inline constexpr char kValNull[] = "Val == NULL";
inline constexpr char kSizeNull[] = "Size == NULL";
inline constexpr char kGroupAddress[] = "(Val [0] & 1) == 1";
inline constexpr char kNotPrintable[] = "WLLogIsPrintString (Val, Size) != 1";
inline constexpr char kNotConnected[] = "!Connected";
inline constexpr char kOsUnknown[] = "GetOSType (NULL) == OS_UNKNOWN";
inline constexpr char kPortStatusUnavailable[] = "MACPortStatusGet () == WL_DATA_NOT_AVAILABLE";

/// True when low <= value <= high (signed).
inline bool InInterval(long long value, long long low, long long high) { return low <= value && value <= high; }
/// "!INTERVAL (low, <=, what, <=, high)".
std::string IntervalMessage(long long low, long long high, const char* what = "Val");
/// "*Size < minimum".
std::string SizeBelowMessage(unsigned minimum);
/// "Size > maximum".
std::string SizeAboveMessage(unsigned maximum);

// ------------------------------------------------------ UIL request wrappers
// Each calls the single-channel driver-link function of the same name, logs
// "uil <name> returned (0x%x, %d)" and maps the result: 0 to WL_SUCCESS,
// UIL_ERR_INCOMP_DRV to WL_INCOMPATIBLE, any other to WL_GENERAL_ERROR (the
// general error string then names the low-level code).

int UILConnect(const char* vendor);
int UILDisconnect();
int UILAction(int code);
/// ltv[0] is the capacity in words, ltv[1] the type; the buffer holds
/// ltv[0] + 1 words.
int UILGetInfo(std::uint16_t* ltv);
int UILPutInfo(const std::uint16_t* ltv);
/// Sends count bytes as a diagnostic message of type 0.
int UILSendDiagMsg(const void* message, int count);

// ------------------------------------------------------------- record access
// A read or write made while not connected runs WLConnect before and
// WLDisconnect after itself (their entry and exit lines appear in the log).

/// Reads the record ltv names (ltv[0] capacity in words, ltv[1] type). 0 when
/// the read succeeded with a nonzero length, WL_INVALID_PARAMETER for null,
/// else WL_DATA_NOT_AVAILABLE.
int RecordGet(std::uint16_t* ltv);
/// Writes the record, then the apply action when RecordNeedsApply (even when
/// the write failed). 0, WL_INVALID_PARAMETER, or WL_DATA_NOT_WRITEABLE.
int RecordSet(const std::uint16_t* ltv);
/// 0xFC00..0xFC7F except 0xFC02, and 0x0902.
bool RecordNeedsApply(std::uint16_t type);

/// One-word record; *result is the word zero-extended, dumped with LogInt.
int WordRecordGet(std::uint16_t type, int* result);
/// Dumps value with LogInt and writes its low 16 bits.
int WordRecordSet(std::uint16_t type, int value);
/// Three-word address record into 6 bytes, dumped with LogMacAddress.
int MacRecordGet(std::uint16_t type, std::uint8_t* address);
int MacRecordSet(std::uint16_t type, const std::uint8_t* address);
/// Counted-text record (count word and 32 text bytes). text null: 9004.
/// Failed read or empty text: text "" and *size 0 (when *size was not 0),
/// result of the read. Count above *size: 9004. Else copies count bytes,
/// NUL-terminates when count < *size, *size = count.
int StringRecordGet(std::uint16_t type, char* text, unsigned* size);
/// Dumps the text and writes it as a counted-text record of size bytes
/// (size at most 32; the caller checks).
int StringRecordSet(std::uint16_t type, const char* text, unsigned size);
/// Record read as raw bytes into buffer (*size bytes). 9007 without memory,
/// 9004 for a null buffer or a record longer than *size, 9005 for a failed
/// read (buffer "" and *size 0). On success *size is the byte count, a NUL
/// follows when there is room.
int BufferRecordGet(std::uint16_t type, void* buffer, unsigned* size);

/// Reads the port status through WLPortStatusGet; its result.
int MACPortStatusGet();
/// The port-status rule of the "current" reads: ends the call with 0 and
/// kPortStatusUnavailable when MACPortStatusGet gives WL_DATA_NOT_AVAILABLE,
/// else with readResult.
int ReturnWithPortStatusRule(const ExportCall& call, int readResult);

// ------------------------------------------------------------- test hooks

namespace testing {
/// Forgets the log decision and closes the log file, so the next log call
/// decides again (in the current directory).
void ResetLog();
/// Disconnects when connected and clears Connected, the return and general
/// error strings and the compatibility status.
void ResetState();
}  // namespace testing

}  // namespace wlapi
