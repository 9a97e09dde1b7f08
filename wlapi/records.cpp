// Record access over the driver link: the automatic connect around a read or
// write, the apply rule, and the typed record forms (word, address, counted
// text, raw bytes).
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "driverlink/uil.h"
#include "frame.h"

namespace wlapi {

namespace {

// Length of a counted-text record: the count word and 16 words of text.
constexpr std::uint16_t kTextRecordLength = 18;
constexpr unsigned kTextBytes = 32;

// Runs request with a connection, connecting and disconnecting around it
// when the library is not connected. failure is the result when the connect
// fails.
template <typename Request>
int WithConnection(int failure, Request request) {
    if (Connected) return request();
    if (WLConnect() != WL_SUCCESS) return failure;
    int result = request();
    WLDisconnect();
    return result;
}

void LogBytes(std::uint16_t type, const void* bytes, unsigned count) {
    if (IsKeyRecord(type)) {
        LogKeyMaterial(count);
    } else {
        LogText(bytes, static_cast<int>(count));
    }
}

}  // namespace

bool RecordNeedsApply(std::uint16_t type) {
    if (type >= 0xFC00 && type <= 0xFC7F) return type != 0xFC02;
    return type == 0x0902;
}

int RecordGet(std::uint16_t* ltv) {
    if (ltv == nullptr) return WL_INVALID_PARAMETER;
    int result = WithConnection(WL_DATA_NOT_AVAILABLE, [ltv] { return UILGetInfo(ltv); });
    return result == WL_SUCCESS && ltv[0] != 0 ? WL_SUCCESS : WL_DATA_NOT_AVAILABLE;
}

int RecordSet(const std::uint16_t* ltv) {
    if (ltv == nullptr) return WL_INVALID_PARAMETER;
    return WithConnection(WL_DATA_NOT_WRITEABLE, [ltv] {
        int write = UILPutInfo(ltv);
        int apply = RecordNeedsApply(ltv[1]) ? UILAction(UIL_ACT_APPLY) : WL_SUCCESS;
        return write == WL_SUCCESS && apply == WL_SUCCESS ? WL_SUCCESS : WL_DATA_NOT_WRITEABLE;
    });
}

int WordRecordGet(std::uint16_t type, int* result) {
    std::uint16_t ltv[3] = {2, type, 0};
    int code = RecordGet(ltv);
    if (code == WL_SUCCESS) {
        *result = ltv[2];
        LogInt(*result);
    }
    return code;
}

int WordRecordSet(std::uint16_t type, int value) {
    LogInt(value);
    const std::uint16_t ltv[3] = {2, type, static_cast<std::uint16_t>(value)};
    return RecordSet(ltv);
}

int MacRecordGet(std::uint16_t type, std::uint8_t* address) {
    std::uint16_t ltv[5] = {4, type, 0, 0, 0};
    int code = RecordGet(ltv);
    if (code == WL_SUCCESS) {
        std::memcpy(address, &ltv[2], 6);
        LogMacAddress(address);
    }
    return code;
}

int MacRecordSet(std::uint16_t type, const std::uint8_t* address) {
    LogMacAddress(address);
    std::uint16_t ltv[5] = {4, type, 0, 0, 0};
    std::memcpy(&ltv[2], address, 6);
    return RecordSet(ltv);
}

int StringRecordGet(std::uint16_t type, char* text, unsigned* size) {
    if (text == nullptr) return WL_INPUT_BUFFER_INSUFFICIENT;
    std::uint16_t ltv[kTextRecordLength + 1] = {kTextRecordLength, type};
    int code = RecordGet(ltv);
    unsigned count = code == WL_SUCCESS ? ltv[2] : 0;
    // A count beyond the text area, or beyond the words the driver returned,
    // is cut to the bytes actually there.
    unsigned returned = std::min<unsigned>(ltv[0], kTextRecordLength);
    unsigned available = returned >= 2 ? (returned - 2) * 2 : 0;
    count = std::min({count, kTextBytes, available});
    if (count == 0) {
        if (*size != 0) {
            text[0] = '\0';
            *size = 0;
        }
        return code;
    }
    if (count > *size) return WL_INPUT_BUFFER_INSUFFICIENT;
    std::memcpy(text, &ltv[3], count);
    if (count < *size) text[count] = '\0';
    *size = count;
    LogBytes(type, text, count);
    return WL_SUCCESS;
}

int StringRecordSet(std::uint16_t type, const char* text, unsigned size) {
    LogBytes(type, text, size);
    std::uint16_t ltv[kTextRecordLength + 1] = {kTextRecordLength, type, static_cast<std::uint16_t>(size)};
    std::memcpy(&ltv[3], text, std::min(size, kTextBytes));
    return RecordSet(ltv);
}

int BufferRecordGet(std::uint16_t type, void* buffer, unsigned* size) {
    // No record is longer than the driver link carries, so the work record
    // never needs more than that.
    const std::size_t capacity = std::min<std::size_t>(*size / 2 + 1, kUilMaxLtvLength);
    std::unique_ptr<std::uint16_t[]> ltv(new (std::nothrow) std::uint16_t[capacity + 1]);
    if (!ltv) return WL_NO_MEMORY;
    if (buffer == nullptr) return WL_INPUT_BUFFER_INSUFFICIENT;
    std::fill_n(ltv.get(), capacity + 1, std::uint16_t{0});
    ltv[0] = static_cast<std::uint16_t>(capacity);
    ltv[1] = type;
    auto* bytes = static_cast<char*>(buffer);
    int code = RecordGet(ltv.get());
    if (code != WL_SUCCESS) {
        if (*size != 0) {
            bytes[0] = '\0';
            *size = 0;
        }
        return code;
    }
    if (ltv[0] > capacity) return WL_INPUT_BUFFER_INSUFFICIENT;
    unsigned count = (ltv[0] - 1u) * 2u;
    if (count > *size) return WL_INPUT_BUFFER_INSUFFICIENT;
    std::memcpy(bytes, &ltv[2], count);
    if (count < *size) bytes[count] = '\0';
    *size = count;
    LogBytes(type, bytes, count);
    return WL_SUCCESS;
}

int MACPortStatusGet() {
    int status = 0;
    return WLPortStatusGet(&status);
}

int ReturnWithPortStatusRule(const ExportCall& call, int readResult) {
    if (MACPortStatusGet() == WL_DATA_NOT_AVAILABLE) return call.Return(WL_SUCCESS, kPortStatusUnavailable);
    return call.Return(readResult);
}

}  // namespace wlapi
