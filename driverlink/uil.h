// The UIL transport: opening the adapter's driver and carrying the six UIL
// requests (connect, disconnect, action, diagnostic message, read record,
// write record) to it through one device control call.
//
// An LTV record is a sequence of little-endian 16-bit words: word 0 the
// length (words after it: the type and the data words), word 1 the type (the
// record identifier), then length - 1 data words. Functions taking a record
// take a pointer to its first word; the caller's buffer holds at least
// length + 1 words, and always the length and type words (a read of length 0
// still names its type).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "platform/device.h"

static_assert(std::endian::native == std::endian::little, "the request block is little-endian");

/// Device control code and object identifier of every UIL request.
inline constexpr std::uint32_t IOCTL_NDIS_QUERY_GLOBAL_STATS = 0x00170002;
inline constexpr std::uint32_t OID_UIL_REQUEST = 0xFF020401;

/// Request function codes.
enum : std::uint16_t {
    UIL_REQ_CONNECT = 0,
    UIL_REQ_DISCONNECT = 1,
    UIL_REQ_ACTION = 2,
    UIL_REQ_DIAG_MSG = 3,
    UIL_REQ_GET_INFO = 4,
    UIL_REQ_PUT_INFO = 5,
};

/// Action codes the driver link passes on (any other is refused).
enum : int {
    UIL_ACT_SCAN = 6,
    UIL_ACT_APPLY = 128,
};

/// UIL result codes.
enum : int {
    UIL_SUCCESS = 0,
    UIL_ERR_DIAG_1 = 3,
    UIL_ERR_TIME_OUT = 4,
    UIL_ERR_NO_NIC = 5,
    UIL_ERR_BUSY = 6,
    UIL_ERR_SEQ_BUG = 7,
    UIL_ERR_LEN = 8,
    UIL_ERR_PIF_CONFLICT = 64,
    UIL_ERR_INCOMP_DRV = 65,
    UIL_ERR_NO_DRV = 66,
    UIL_ERR_DOS_CALL = 67,
    UIL_ERR_IN_USE = 68,
    UIL_ERR_NSTL = 69,
    UIL_ERR_WRONG_IFB = 70,
    UIL_FAILURE = 255,
};

/// Largest LTV length word a request carries, and the data area in bytes.
inline constexpr std::uint16_t kUilMaxLtvLength = 4097;
inline constexpr std::size_t kUilDataBytes = 8192;

/// The 8204-byte block that carries a request to the driver and its answer
/// back. From offset 8 on it is an LTV record area.
struct UilRequestBlock {
    std::uint32_t context;   ///< the driver's connect context, carried by every request
    std::uint16_t result;    ///< UIL result, written by the driver
    std::uint16_t function;  ///< UIL_REQ_...
    std::uint16_t length;    ///< LTV length, 4097 for an action, byte count for a message
    std::uint16_t type;      ///< record identifier, action code or message type
    std::uint8_t data[kUilDataBytes];
};
static_assert(sizeof(UilRequestBlock) == 8204);
static_assert(offsetof(UilRequestBlock, length) == 8);

/// One opened adapter driver.
struct UilChannel {
    char deviceName[260];         ///< NT 4 DOS name tried last, or NetCfgInstanceId
    char ntDevicePath[260];       ///< `\Device\` + device name (NT 4)
    char fileName[260];           ///< `\\.\` + device name or driver file name: what is opened
    char dosQuery[260];           ///< scratch for QueryDosDevice
    std::uint8_t dosDefinedThisTry;
    std::uint32_t lastError;      ///< system error of a failed DOS device query
    std::uint32_t bytesReturned;  ///< scratch for the control call
    std::uint32_t oid;            ///< OID_UIL_REQUEST during every control call
    UilRequestBlock connectBlock; ///< connect and disconnect of the open and of connect/disconnect
    char driverFile[32];          ///< "WUSKV41.VXD", "WUSKV48.VXD", "WUSKV52.VXD"; empty on 2000/XP
    char adapterKey[128];         ///< the adapter parameter key (2000/XP)
    char vendor[4];               ///< "SKV"
    UilRequestBlock block;        ///< reads, writes, actions, messages, closing disconnect
    std::uint32_t openVariant;    ///< 41, 48 or 52 once open, 0 = not open
    win::HANDLE handle;           ///< the device, INVALID_HANDLE_VALUE when none
    std::uint32_t dosDefined;     ///< the DOS name was defined by this channel
    std::uint32_t connectsOutstanding;
    std::uint32_t openResult;     ///< UIL result of uil_channel_open
};

/// A row of the accepted driver ranges: a driver is accepted when its
/// supported range has the same variant and overlaps bottom..top.
struct DriverRange {
    std::uint16_t variant, bottom, top;
};
extern const DriverRange AcceptedDriverRanges[5];

// Channel functions; each returns a UIL result code.

/// Creates a channel in *slot and runs the open sequence. adapterKey must not
/// be null (may be empty outside 2000/XP). On UIL_ERR_NO_DRV the slot is
/// emptied; on other failures the channel stays with its open result.
/// The slot should be empty; a channel already in it is not released.
int uil_channel_open(const char* adapterKey, const char* vendor, UilChannel** slot);
/// Sends a connect; a failed open's result is returned without sending.
int uil_channel_connect(UilChannel* channel);
/// Sends a disconnect; UIL_FAILURE when no connect is outstanding.
int uil_channel_disconnect(UilChannel* channel);
/// Reads a record: in, ltv[0] is the caller's capacity in words and ltv[1]
/// the type; out, the driver's length, the type and the data words that fit
/// (only on UIL_SUCCESS or UIL_ERR_LEN; otherwise the record is untouched).
/// A failed or unanswered control call gives UIL_ERR_NO_DRV.
int uil_channel_get_info(UilChannel* channel, std::uint16_t* ltv);
/// Writes a record of at most 4097 length; ltv may be null (length 0).
int uil_channel_put_info(UilChannel* channel, const std::uint16_t* ltv);
/// Sends action 4, 6, 11, 12 or 128; any other code is UIL_FAILURE, unsent.
int uil_channel_action(UilChannel* channel, int code);
/// Sends at most 8192 bytes of message (none when message is null).
int uil_channel_send_diag_msg(UilChannel* channel, const void* message, int count, int type);
/// Tells an open driver goodbye, closes the device and removes a DOS name the
/// channel defined; the channel stays allocated with its open result.
int uil_channel_close(UilChannel* channel);
/// Disconnects an outstanding connect, gives back the device and a DOS name
/// the channel defined, releases the channel and empties the slot.
void uil_channel_free(UilChannel** slot);

// Single-channel functions over the process-wide slot.

/// Opens and connects the first adapter that gives a channel (releasing a
/// channel left in the slot); UIL_ERR_NO_NIC on 2000/XP when none does.
int uil_connect(const char* vendor);
/// Closes and frees the slot's channel; UIL_SUCCESS also without one.
int uil_disconnect();
int uil_action(int code);
int uil_get_info(std::uint16_t* ltv);
int uil_put_info(const std::uint16_t* ltv);
int uil_send_diag_msg(const void* message, int count, int type);
/// The channel in the process-wide slot (null when empty).
UilChannel* uil_current_channel();
