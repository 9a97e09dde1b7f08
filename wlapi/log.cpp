// The trace log "wllog.txt" and the value dumps written into it.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "frame.h"

namespace wlapi {

namespace {

// A relative name, so the file is looked for in the current directory.
constexpr char kLogFileName[] = "wllog.txt";

// Decided at the first log call of the process: no file present means off
// for good; a file that cannot be opened for appending is tried again later.
struct LogState {
    // Opened once, unbuffered, and kept open until ResetLog.
    std::FILE* file = nullptr;
    // Once set, every later log call returns at once without touching the file system.
    bool off = false;
    // The compatibility status line is written once for each opening of the log.
    bool statusWritten = false;
};
LogState logState;

bool IsPrintable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

}  // namespace

int WLLogIsPrintString(const void* bytes, int count) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    // A count of zero or less checks no bytes and gives 1.
    for (int i = 0; i < count; ++i) {
        if (!IsPrintable(p[i])) return 0;
    }
    return 1;
}

std::string BitText(std::uint32_t value) {
    std::string text;
    text.reserve(39);
    for (int bit = 31; bit >= 0; --bit) {
        text += (value >> bit) & 1u ? '1' : '0';
        // For example 5 gives seven groups of "0000", each followed by a space, and then "0101".
        if (bit % 4 == 0 && bit != 0) text += ' ';
    }
    return text;
}

void LogInt(int value) {
    WLLog("Int has value <%d> (0x%08X) [%s]\n", value, static_cast<unsigned>(value),
          BitText(static_cast<std::uint32_t>(value)).c_str());
}

void LogMacAddress(const std::uint8_t* address) {
    WLLog("MACAddress at <0x%" PRIxPTR ">\n", reinterpret_cast<std::uintptr_t>(address));
    if (address != nullptr) {
        WLLog("has value <%02x.%02x.%02x.%02x.%02x.%02x>\n", address[0], address[1], address[2], address[3],
              address[4], address[5]);
    }
}

void LogText(const void* bytes, int count) {
    if (WLLogIsPrintString(bytes, count) == 1) {
        // The width and precision bound the output to count bytes, so the text needs no NUL.
        WLLog("String of size <%d> has value <%*.*s>\n", count, count, count, static_cast<const char*>(bytes));
    } else {
        LogHexDump(bytes, count);
    }
}

void LogHexDump(const void* bytes, int count) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    char column[17] = {};
    for (int i = 0; i < count; ++i) {
        // Each group of 16 bytes ends its line with the printable column; every 4 bytes within a
        // line get an extra gap.
        if (i > 0 && i % 16 == 0) {
            WLLog("  | %.*s\n", 16, column);
            // Clearing the column lets a short last line print only its own characters.
            std::memset(column, 0, sizeof column);
        } else if (i > 0 && i % 4 == 0) {
            WLLog("  ");
        }
        WLLog(" %02X", p[i]);
        column[i % 16] = IsPrintable(p[i]) ? static_cast<char>(p[i]) : '.';
    }
    // Also runs for count 0, writing a line with an empty column.
    WLLog("  | %.*s\n", 16, column);
}

void LogKeyMaterial(std::size_t count) {
    WLLog("String of size <%d> has value <%s>\n", static_cast<int>(count), "(key material not logged)");
}

bool IsKeyRecord(std::uint16_t type) { return type == 0x0900 || type == 0xFCB0; }

namespace testing {

void ResetLog() {
    if (logState.file != nullptr) std::fclose(logState.file);
    // Resetting to a default LogState clears the off and status flags as well, so the next WLLog
    // probes for the file again.
    logState = LogState{};
}

}  // namespace testing

}  // namespace wlapi

extern "C" int WLAPI_CDECL WLLog(const char* Format, ...) {
    using wlapi::logState;
    if (logState.off) return -1;
    if (logState.file == nullptr) {
        // Opening for reading only checks that the file exists; logging is never turned on by
        // creating the file.
        std::FILE* probe = std::fopen(wlapi::kLogFileName, "r");
        if (probe == nullptr) {
            logState.off = true;
            return -1;
        }
        std::fclose(probe);
        logState.file = std::fopen(wlapi::kLogFileName, "a");
        // A failed append open does not set off, so the next call tries again.
        if (logState.file == nullptr) return -1;
        std::setvbuf(logState.file, nullptr, _IONBF, 0);
        std::fputs("\n *** logfile opened *** \n", logState.file);
    }
    if (!logState.statusWritten) {
        logState.statusWritten = true;
        // Uses the status as it stands at the first logged line, not at the time of later changes.
        std::fprintf(logState.file, ">>> DAI COMPATIBILITY: current status is %s.\n",
                     wlapi::ResultName(wlapi::CompatibilityStatus));
    }
    // A null format still opens the file and writes the status line, then returns 0.
    if (Format == nullptr) return 0;
    va_list args;
    va_start(args, Format);
    std::vfprintf(logState.file, Format, args);
    va_end(args);
    return 0;
}
