// The UIL transport: the open sequence per OS kind, the channel requests and
// the single-channel functions over the process-wide slot.
#include "driverlink/uil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "driverlink/adapters.h"
#include "driverlink/os.h"
#include "driverlink/state.h"
#include "platform/clock.h"
#include "platform/registry.h"

// CheckCompatibility accepts a driver when a row has its variant and the row's range overlaps the
// range the driver reports.
const DriverRange AcceptedDriverRanges[5] = {
    {41, 1, 99}, {46, 1, 99}, {48, 1, 99}, {51, 1, 99}, {52, 1, 99},
};

namespace {

using driverlink::g_channelSlot;
using driverlink::g_enumVendor;
using driverlink::g_osKind;

// Tries are repeated only while the driver answers "in use". There are at most 10 tries, each
// followed by a 100 ms wait, so about one second in all.
constexpr int kOpenTries = 10;
// A busy driver is given 100 ms to finish with its other client.
constexpr win::DWORD kBusyWaitMs = 100;
// An answer must at least cover the block's fixed header (up to the type word).
constexpr win::DWORD kMinAnswerBytes = offsetof(UilRequestBlock, data);
// Number of 16-bit words from the length field to the end of the block. It is the most
// uil_channel_get_info copies back into the caller's record.
constexpr std::size_t kBlockWords = (sizeof(UilRequestBlock) - offsetof(UilRequestBlock, length)) / 2;
constexpr std::uint16_t kRangeRecord = 0x0827;

// A zeroed channel holds a null handle, and a closed one holds INVALID_HANDLE_VALUE; both count as
// no handle.
bool HoldsHandle(const UilChannel* channel) {
    return channel->handle != nullptr && channel->handle != INVALID_HANDLE_VALUE;
}

void CloseDevice(UilChannel* channel) {
    if (HoldsHandle(channel)) win::CloseHandle(channel->handle);
    // Marking the handle invalid after closing makes a repeated close harmless.
    channel->handle = INVALID_HANDLE_VALUE;
}

// The exact-match flag removes only the mapping of deviceName to this channel's NT device path.
void RemoveDosName(UilChannel* channel) {
    win::DefineDosDevice(win::DDD_RAW_TARGET_PATH | win::DDD_REMOVE_DEFINITION | win::DDD_EXACT_MATCH_ON_REMOVE,
                         channel->deviceName, channel->ntDevicePath);
}

/// One device control call carrying block to the driver. False when the
/// call fails, is not answered, or answers less than the block's header; the
/// block's context is then what it was before.
bool Exchange(UilChannel* channel, UilRequestBlock* block) {
    if (!HoldsHandle(channel)) return false;
    // Saved so that a failed exchange can restore the context the driver may have overwritten.
    const std::uint32_t context = block->context;
    // The OID lives in the channel because its address is the control call's input buffer.
    channel->oid = OID_UIL_REQUEST;
    win::DWORD returned = 0;
    const win::BOOL ok = win::DeviceIoControl(channel->handle, IOCTL_NDIS_QUERY_GLOBAL_STATS, &channel->oid,
                                              sizeof(channel->oid), block, sizeof(*block), &returned);
    channel->bytesReturned = returned;
    // An answer is accepted only when its size lies between the header size and the full block
    // size.
    if (ok && returned >= kMinAnswerBytes && returned <= sizeof(*block)) return true;
    block->context = context;
    return false;
}

/// Result word of block after an exchange, or UIL_ERR_NO_DRV when it failed.
int Transact(UilChannel* channel, UilRequestBlock* block) {
    return Exchange(channel, block) ? static_cast<int>(block->result) : static_cast<int>(UIL_ERR_NO_DRV);
}

/// Sends the open's connect on the connect block and counts it; true when
/// the control call itself succeeded.
bool SendOpenConnect(UilChannel* channel) {
    // A connect carries length 2 and no data of its own.
    channel->connectBlock.function = UIL_REQ_CONNECT;
    channel->connectBlock.length = 2;
    return Exchange(channel, &channel->connectBlock);
}

win::HANDLE OpenPath(const char* path) {
    return win::CreateFile(path, win::GENERIC_READ, win::FILE_SHARE_READ | win::FILE_SHARE_WRITE, win::OPEN_EXISTING,
                           0);
}

// True only when the whole text fit; truncated output counts as failure.
template <std::size_t N>
bool Format(char (&out)[N], const char* format, const char* text) {
    const int n = std::snprintf(out, N, format, text);
    return n >= 0 && static_cast<std::size_t>(n) < N;
}

/// Windows 95/98: the VxD file, else the same name with variant "51".
bool OpenVxd(UilChannel* channel) {
    // For example, "WUSKV48.VXD" becomes "\\.\WUSKV48.VXD". With a three-letter vendor code,
    // characters 9 and 10 are the variant digits, so the fallback opens "\\.\WUSKV51.VXD".
    if (!Format(channel->fileName, "\\\\.\\%s", channel->driverFile)) return false;
    win::HANDLE handle = OpenPath(channel->fileName);
    if (handle == INVALID_HANDLE_VALUE) {
        if (std::strlen(channel->fileName) <= 10) return false;
        channel->fileName[9] = '5';
        channel->fileName[10] = '1';
        handle = OpenPath(channel->fileName);
        if (handle == INVALID_HANDLE_VALUE) return false;
    }
    channel->handle = handle;
    // Unlike the NT opens, the connect is counted even if the control call failed; RunOpen then
    // judges the connect block's result.
    SendOpenConnect(channel);
    ++channel->connectsOutstanding;
    return true;
}

/// NT 4: the DOS devices "WL<vendor>52<digit>", defined on demand.
bool OpenNt4(UilChannel* channel) {
    // Tries instances 1 to 9, for example "WLSKV521" to "WLSKV529", and stops at the first that
    // opens and connects.
    for (char digit = '1'; digit <= '9'; ++digit) {
        const int n = std::snprintf(channel->deviceName, sizeof(channel->deviceName), "WL%s52%c", channel->vendor,
                                    digit);
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof(channel->deviceName)) return false;
        if (!Format(channel->ntDevicePath, "\\Device\\%s", channel->deviceName) ||
            !Format(channel->fileName, "\\\\.\\%s", channel->deviceName))
            return false;
        channel->dosDefinedThisTry = 0;
        // An existing DOS name is used as it is. Only a name that is not found is defined, and
        // dosDefinedThisTry marks that this try owns the definition.
        if (win::QueryDosDevice(channel->deviceName, channel->dosQuery, sizeof(channel->dosQuery)) == 0) {
            channel->lastError = win::GetLastError();
            if (channel->lastError != static_cast<win::DWORD>(win::ERROR_FILE_NOT_FOUND)) return false;
            if (!win::DefineDosDevice(win::DDD_RAW_TARGET_PATH, channel->deviceName, channel->ntDevicePath))
                return false;
            channel->dosDefinedThisTry = 1;
            // The second query confirms that the new definition is in place.
            if (win::QueryDosDevice(channel->deviceName, channel->dosQuery, sizeof(channel->dosQuery)) == 0) {
                RemoveDosName(channel);
                channel->dosDefinedThisTry = 0;
                return false;
            }
        }
        const win::HANDLE handle = OpenPath(channel->fileName);
        if (handle != INVALID_HANDLE_VALUE) {
            channel->handle = handle;
            if (SendOpenConnect(channel)) {
                ++channel->connectsOutstanding;
                return true;
            }
            // When the connect call fails, the device is closed and the next digit is tried.
            CloseDevice(channel);
        }
        if (channel->dosDefinedThisTry) RemoveDosName(channel);
        channel->dosDefinedThisTry = 0;
    }
    return false;
}

/// Windows 2000/XP: the device named by the adapter key's NetCfgInstanceId.
bool OpenNt5(UilChannel* channel) {
    // Sized to the 259 bytes RegistryReadString requires.
    char instanceId[259];
    if (!RegistryReadString(win::HKEY_LOCAL_MACHINE, channel->adapterKey, "NetCfgInstanceId", instanceId))
        return false;
    if (!Format(channel->deviceName, "%s", instanceId) || !Format(channel->fileName, "\\\\.\\%s", instanceId))
        return false;
    const win::HANDLE handle = OpenPath(channel->fileName);
    if (handle == INVALID_HANDLE_VALUE) return false;
    channel->handle = handle;
    if (!SendOpenConnect(channel)) {
        CloseDevice(channel);
        return false;
    }
    ++channel->connectsOutstanding;
    return true;
}

// One row per OS kind: the driver file variant for VxD opens, the open routine, and the variant
// stored in openVariant after a successful connect.
struct OsOpen {
    std::uint32_t kind;
    const char* driverFileVariant;  ///< "WU<vendor><variant>.VXD"; null: none
    bool (*open)(UilChannel*);
    std::uint32_t variant;
};

// For example, OS_WIN98 opens "WU<vendor>48.VXD" and records 48. Windows 2000 and later open by
// instance id and also record 48.
constexpr OsOpen kOsOpens[] = {
    {OS_WIN95, "41", OpenVxd, 41},         {OS_WIN98, "48", OpenVxd, 48},
    {OS_WINNT, "52", OpenNt4, 52},         {OS_WIN2000, nullptr, OpenNt5, 48},
    {OS_WIN2001, nullptr, OpenNt5, 48},
};

// OS_UNKNOWN or any kind without a row gives null, and RunOpen reports UIL_ERR_NO_DRV.
const OsOpen* OpenFor(std::uint32_t kind) {
    for (const OsOpen& entry : kOsOpens)
        if (entry.kind == kind) return &entry;
    return nullptr;
}

/// Reads the driver's supported range and matches it against the accepted rows.
int CheckCompatibility(UilChannel* channel) {
    // The request has word 0 as length 6, word 1 as the record type, and zero data. After the
    // answer, words 4 to 6 hold the variant and the bottom and top of the driver's range. For
    // example, variant 48 with range 2 to 7 overlaps {48, 1, 99} and is accepted, while variant 47
    // matches no row.
    std::uint16_t ltv[7] = {6, kRangeRecord, 0, 0, 0, 0, 0};
    const int result = uil_channel_get_info(channel, ltv);
    if (result != UIL_SUCCESS) return result;
    const std::uint16_t variant = ltv[4], bottom = ltv[5], top = ltv[6];
    for (const DriverRange& row : AcceptedDriverRanges)
        if (row.variant == variant && row.bottom <= top && row.top >= bottom) return UIL_SUCCESS;
    return UIL_ERR_INCOMP_DRV;
}

/// Runs the tries of the open; the result is recorded by the caller.
int RunOpen(UilChannel* channel) {
    // Relies on GetOSType having set the process-wide kind.
    const OsOpen* os = OpenFor(g_osKind);
    if (os == nullptr) return UIL_ERR_NO_DRV;
    if (os->driverFileVariant != nullptr)
        std::snprintf(channel->driverFile, sizeof(channel->driverFile), "WU%s%s.VXD", channel->vendor,
                      os->driverFileVariant);
    for (int attempt = 0; attempt < kOpenTries; ++attempt) {
        // Reset on each try so that a retried try leaves no stale context or DOS-name ownership
        // behind.
        channel->block.context = 0;
        channel->dosDefined = 0;
        channel->dosDefinedThisTry = 0;
        // An open that fails outright ends all tries at once; only an "in use" answer is retried.
        if (!os->open(channel)) return UIL_ERR_NO_DRV;
        const std::uint16_t result = channel->connectBlock.result;
        if (result == UIL_SUCCESS) {
            // Later requests on the data block carry the context the successful connect returned.
            channel->block.context = channel->connectBlock.context;
            channel->dosDefined = channel->dosDefinedThisTry;
            channel->openVariant = os->variant;
            break;
        }
        if (result != UIL_ERR_IN_USE) {
            // The channel keeps this try's device, so it owns its DOS name too.
            channel->dosDefined = channel->dosDefinedThisTry;
            break;
        }
        // Busy: this try's device and DOS name are given back before the wait.
        CloseDevice(channel);
        if (channel->dosDefinedThisTry) RemoveDosName(channel);
        channel->dosDefinedThisTry = 0;
        win::Sleep(kBusyWaitMs);
    }
    // After ten busy tries this returns UIL_ERR_IN_USE with no device held.
    if (channel->connectBlock.result != UIL_SUCCESS) return channel->connectBlock.result;
    // A successful connect that returns context 0 is treated as no driver.
    if (channel->block.context == 0) {
        channel->openVariant = 0;
        return UIL_ERR_NO_DRV;
    }
    return CheckCompatibility(channel);
}

/// Releases a channel: a handle it holds is closed, a DOS name it defined removed.
void Release(UilChannel* channel) {
    CloseDevice(channel);
    if (channel->dosDefined) RemoveDosName(channel);
    delete channel;
}

}  // namespace

int uil_channel_open(const char* adapterKey, const char* vendor, UilChannel** slot) {
    if (adapterKey == nullptr || slot == nullptr) return UIL_FAILURE;
    auto* channel = new (std::nothrow) UilChannel;
    if (channel == nullptr) return UIL_FAILURE;
    // Every field starts at zero; only the handle is then set to INVALID_HANDLE_VALUE.
    std::memset(channel, 0, sizeof(*channel));
    channel->handle = INVALID_HANDLE_VALUE;
    std::snprintf(channel->adapterKey, sizeof(channel->adapterKey), "%s", adapterKey);
    std::snprintf(channel->vendor, sizeof(channel->vendor), "%s", vendor != nullptr ? vendor : "");
    *slot = channel;

    const int result = RunOpen(channel);
    channel->openResult = static_cast<std::uint32_t>(result);
    // On success the open's connect is undone at once, so the caller connects again with
    // uil_channel_connect. Only UIL_ERR_NO_DRV frees the channel and clears the slot. Other
    // failures stay in the slot with openResult recorded, and the caller must free them.
    if (result == UIL_SUCCESS) {
        uil_channel_disconnect(channel);
    } else if (result == UIL_ERR_NO_DRV) {
        Release(channel);
        *slot = nullptr;
    }
    return result;
}

int uil_channel_connect(UilChannel* channel) {
    if (channel == nullptr) return UIL_FAILURE;
    if (channel->openResult != UIL_SUCCESS) return static_cast<int>(channel->openResult);
    // The preset value is what the caller sees unless the driver's answer overwrites it.
    channel->connectBlock.result = UIL_ERR_NSTL;
    channel->connectBlock.function = UIL_REQ_CONNECT;
    channel->connectBlock.length = 2;
    Exchange(channel, &channel->connectBlock);
    // Counted even when the exchange fails, so uil_channel_disconnect will still try to
    // disconnect.
    ++channel->connectsOutstanding;
    return channel->connectBlock.result;
}

int uil_channel_disconnect(UilChannel* channel) {
    // Without an outstanding connect, nothing is sent to the driver.
    if (channel == nullptr || channel->connectsOutstanding == 0) return UIL_FAILURE;
    // The connect context is kept across the disconnect. A single disconnect clears the count
    // however many connects were made.
    const std::uint32_t context = channel->connectBlock.context;
    channel->connectBlock.result = UIL_ERR_NSTL;
    channel->connectBlock.function = UIL_REQ_DISCONNECT;
    Exchange(channel, &channel->connectBlock);
    channel->connectBlock.context = context;
    channel->connectsOutstanding = 0;
    return channel->connectBlock.result;
}

int uil_channel_get_info(UilChannel* channel, std::uint16_t* ltv) {
    if (channel == nullptr || ltv == nullptr) return UIL_FAILURE;
    UilRequestBlock& block = channel->block;
    // An LTV record has word 0 as length (type plus data words), word 1 as type, then data. At
    // most 10 data words are sent. The reply copies min(length, reply length) + 1 words from the
    // length field. For example, length 6 sends 5 data words and can overwrite ltv[0..6], so the
    // caller's buffer needs length + 1 words. Length 0 sends no data and gets back only the length
    // word. A UIL_ERR_LEN answer is copied too, cut to the request length.
    const std::uint16_t length = ltv[0];
    block.function = UIL_REQ_GET_INFO;
    block.length = std::min(length, kUilMaxLtvLength);
    block.type = ltv[1];
    if (length != 0) std::memcpy(block.data, ltv + 2, std::min<std::size_t>(length - 1u, 10) * 2);
    block.result = UIL_SUCCESS;
    const int result = Transact(channel, &block);
    if (result == UIL_SUCCESS || result == UIL_ERR_LEN) {
        const std::size_t words = std::min<std::size_t>(std::min(length, block.length) + 1u, kBlockWords);
        std::memcpy(ltv, &block.length, words * 2);
    }
    return result;
}

int uil_channel_put_info(UilChannel* channel, const std::uint16_t* ltv) {
    if (channel == nullptr) return UIL_FAILURE;
    // Put, action and diagnostic requests need openVariant, which is set only when an open's
    // connect succeeded; get_info has no such check.
    if (channel->openVariant == 0) return UIL_ERR_NO_DRV;
    UilRequestBlock& block = channel->block;
    block.function = UIL_REQ_PUT_INFO;
    // A null record sends length 0 and type 0. Length 1 sends the type with no data.
    block.length = ltv != nullptr ? std::min(ltv[0], kUilMaxLtvLength) : 0;
    block.type = ltv != nullptr ? ltv[1] : 0;
    if (block.length > 1) std::memcpy(block.data, ltv + 2, (block.length - 1u) * 2);
    block.result = UIL_SUCCESS;
    return Transact(channel, &block);
}

int uil_channel_action(UilChannel* channel, int code) {
    if (channel == nullptr) return UIL_FAILURE;
    if (channel->openVariant == 0) return UIL_ERR_NO_DRV;
    // Codes outside this set fail without contacting the driver.
    if (code != 4 && code != UIL_ACT_SCAN && code != 11 && code != 12 && code != UIL_ACT_APPLY) return UIL_FAILURE;
    UilRequestBlock& block = channel->block;
    block.function = UIL_REQ_ACTION;
    block.length = kUilMaxLtvLength;
    block.type = static_cast<std::uint16_t>(code);
    block.result = UIL_SUCCESS;
    return Transact(channel, &block);
}

int uil_channel_send_diag_msg(UilChannel* channel, const void* message, int count, int type) {
    if (channel == nullptr) return UIL_FAILURE;
    if (channel->openVariant == 0) return UIL_ERR_NO_DRV;
    UilRequestBlock& block = channel->block;
    // Here the length field counts bytes, not words. count is clamped to 0 through kUilDataBytes,
    // so a negative count sends no data.
    const std::size_t bytes = std::min<std::size_t>(static_cast<std::size_t>(std::max(count, 0)), kUilDataBytes);
    block.function = UIL_REQ_DIAG_MSG;
    block.length = static_cast<std::uint16_t>(bytes);
    block.type = static_cast<std::uint16_t>(type);
    // With a null message, the data area is sent as it already stands.
    if (message != nullptr) std::memcpy(block.data, message, bytes);
    block.result = UIL_SUCCESS;
    return Transact(channel, &block);
}

int uil_channel_close(UilChannel* channel) {
    if (channel == nullptr) return UIL_FAILURE;
    // Only a channel whose open reached a connect gets a disconnect on its data block. The channel
    // stays allocated until uil_channel_free.
    if (channel->openVariant != 0) {
        channel->block.result = UIL_ERR_NSTL;
        channel->block.function = UIL_REQ_DISCONNECT;
        channel->block.length = 0;
        channel->block.type = 0;
        Exchange(channel, &channel->block);
        channel->connectsOutstanding = 0;
    }
    // A channel whose open failed may still hold a device and a DOS name;
    // they are given back too rather than leaked.
    CloseDevice(channel);
    if (channel->dosDefined) RemoveDosName(channel);
    // Clearing the block and openVariant makes later put, action and diagnostic requests return
    // UIL_ERR_NO_DRV. The cleared dosDefined keeps Release from removing the name again.
    std::memset(&channel->block, 0, sizeof(channel->block));
    channel->openVariant = 0;
    channel->dosDefined = 0;
    channel->connectsOutstanding = 0;
    return UIL_SUCCESS;
}

void uil_channel_free(UilChannel** slot) {
    if (slot == nullptr || *slot == nullptr) return;
    UilChannel* channel = *slot;
    // Any outstanding connect is disconnected before the channel is released and the slot cleared.
    if (channel->connectsOutstanding != 0) uil_channel_disconnect(channel);
    Release(channel);
    *slot = nullptr;
}

// Replaces any channel already in the slot. The 9x and NT 4 opens do not use the adapter key, so
// an empty key is passed.
int uil_connect(const char* vendor) {
    if (g_channelSlot != nullptr) uil_channel_free(&g_channelSlot);
    const std::uint32_t kind = g_osKind;
    if (kind == OS_WIN95 || kind == OS_WIN98 || kind == OS_WINNT) {
        const int result = uil_channel_open("", vendor, &g_channelSlot);
        if (result == UIL_SUCCESS) uil_channel_connect(g_channelSlot);
        return result;
    }
    g_channelSlot = nullptr;
    std::snprintf(g_enumVendor, sizeof(g_enumVendor), "%s", vendor != nullptr ? vendor : "");
    // On Windows 2000 and later, each reported adapter is opened until one leaves a channel in the
    // slot. The callback reads the vendor from g_enumVendor. A channel kept after a busy or
    // incompatible open also stops further opens, and its openResult is returned.
    const int found = EnumAdapters(
        [](const char* settingsKey, const char*, int) {
            if (g_channelSlot != nullptr) return;
            if (uil_channel_open(settingsKey, g_enumVendor, &g_channelSlot) == UIL_SUCCESS)
                uil_channel_connect(g_channelSlot);
        },
        DeviceIdList, vendor);
    // No adapter found, or every open freed its channel, gives UIL_ERR_NO_NIC.
    if (found == 0 || g_channelSlot == nullptr) return UIL_ERR_NO_NIC;
    return static_cast<int>(g_channelSlot->openResult);
}

int uil_disconnect() {
    // With no channel there is nothing to close, and success is returned.
    if (g_channelSlot == nullptr) return UIL_SUCCESS;
    const int result = uil_channel_close(g_channelSlot);
    uil_channel_free(&g_channelSlot);
    return result;
}

// The single-channel forms pass the slot, so with no channel each returns UIL_FAILURE.
int uil_action(int code) { return uil_channel_action(g_channelSlot, code); }
int uil_get_info(std::uint16_t* ltv) { return uil_channel_get_info(g_channelSlot, ltv); }
int uil_put_info(const std::uint16_t* ltv) { return uil_channel_put_info(g_channelSlot, ltv); }
int uil_send_diag_msg(const void* message, int count, int type) {
    return uil_channel_send_diag_msg(g_channelSlot, message, count, type);
}
UilChannel* uil_current_channel() { return g_channelSlot; }
