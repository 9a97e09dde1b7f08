// Scanning for networks and asking the associated access point for its name.
#include <cstring>

#include "driverlink/os.h"
#include "driverlink/uil.h"
#include "frame.h"
#include "platform/clock.h"
#include "scan.h"
#include "scan_store.h"

namespace wlapi {

namespace {

// The driver answers within a few polls; an answer that never comes ends the
// wait after 8 whole seconds.
constexpr std::uint32_t kPollMs = 500;
// Compared with a strict > on whole seconds: with start at 100, the wait ends at the first check
// that reads 109.
constexpr std::time_t kDeadlineSeconds = 8;

std::time_t NowSeconds() { return platform::CurrentClock().Seconds(); }

// Connects for the length of a call when the library was not connected, and
// leaves the connection as it found it.
class CallConnection {
public:
    // Connected is sampled when the object is built, so it must be built before anything connects.
    CallConnection() : wasConnected_(Connected) {}
    // When already connected, returns true without calling WLConnect.
    bool Open() { return wasConnected_ || WLConnect() == WL_SUCCESS; }
    /// Disconnects when Open connected; WL_SUCCESS otherwise.
    int Close() {
        // Never disconnects a connection it found open, and disconnects at most once, so a second
        // Close returns WL_SUCCESS.
        if (wasConnected_ || closed_) return WL_SUCCESS;
        closed_ = true;
        return WLDisconnect();
    }

private:
    bool wasConnected_;
    bool closed_ = false;
};

// The result checks of WLScanNetworkResultGet and WLScanAPResultGet, in
// their order; nullptr when Val and Num pass.
const char* ResultArgumentFailure(const ScanResultBuffer* Val, unsigned Num) {
    // Num is 1-based and is checked first, against Scans().len; when len is 0, every Num fails.
    if (Num < 1 || Num > Scans().len) return "!INTERVAL (1, <=, Num, <=, APs.len)";
    if (Val == nullptr) return kValNull;
    if (Val->TS.Type != ScanResultBufferType) return "Val->TS.Type != ScanResultBufferType";
    if (Val->TS.Size != sizeof(ScanResultBuffer)) return "Val->TS.Size != sizeof (ScanResultBuffer)";
    return nullptr;
}

// Polls the mailbox for the scan-results frame after a scan action.
int PollScanResults(unsigned* Num) {
    // Results are cleared before the first poll; *Num is written only on success, from this scan's
    // store.
    ScanStore& store = Scans();
    store.Clear();
    const std::time_t start = NowSeconds();
    std::uint16_t words[kScanFrameWords];
    for (;;) {
        std::memset(words, 0, sizeof words);
        // Each poll asks for the mailbox record with kScanFrameRoom as the length; words[1] is
        // read back afterwards as the type of frame found.
        words[0] = kScanFrameRoom;
        words[1] = kMailboxRecord;
        // The sleep comes before every read, the first included, so the earliest answer is taken
        // after 500 ms.
        win::Sleep(kPollMs);
        if (UILGetInfo(words) != WL_SUCCESS) return WL_DATA_NOT_AVAILABLE;
        if (words[1] == kScanResultsFrame) {
            if (!store.Take(words)) return WL_DATA_NOT_AVAILABLE;
            *Num = store.len;
            return WL_SUCCESS;
        }
        // A type word still equal to kMailboxRecord ends the wait at once with
        // WL_DATA_NOT_AVAILABLE; any other frame is skipped and polling goes on until the
        // deadline.
        if (words[1] == kMailboxRecord) return WL_DATA_NOT_AVAILABLE;
        if (NowSeconds() - start > kDeadlineSeconds) return WL_DATA_NOT_AVAILABLE;
    }
}

}  // namespace

// Num indexes the scan results from 1, and the frame is built for the entry's BSSID from the
// adapter's own MAC. own starts zeroed, and WLOwnMACAddressGet's result is not checked.
int LinkTest(unsigned Num) {
    ExportCall call("LinkTest");
    if (Num < 1 || Num > Scans().len) return call.Return(WL_INVALID_PARAMETER, "!INTERVAL (1, <=, APNum, <=, APs.len)");
    std::uint8_t own[6] = {};
    WLOwnMACAddressGet(own);
    const ScanEntry entry = Scans().Entry(Num);
    const auto frame = BuildLinkTestFrame(entry.bssid, own);
    return call.Return(UILSendDiagMsg(frame.data(), static_cast<int>(frame.size())));
}

// Polling goes on after an answer until the mailbox reads empty, a read fails or the deadline
// passes, so the last answer's name wins. Once any answer arrives, the result stays WL_SUCCESS
// unless the disconnect fails.
int WLAPNameGet(char* name, unsigned Num) {
    ExportCall call("WLAPNameGet");
    CallConnection connection;
    if (!connection.Open()) return call.Return(WL_NOT_CONNECTED, "WLConnect () != WL_SUCCESS");
    if (LinkTest(Num) != WL_SUCCESS) {
        // The connection is closed before the failure is reported; this Close result is not
        // checked.
        connection.Close();
        return call.Return(WL_NOT_CONNECTED, "LinkTest (APNum) != WL_SUCCESS");
    }
    int result = WL_DATA_NOT_AVAILABLE;
    const std::time_t start = NowSeconds();
    std::uint16_t answer[kLinkAnswerWords];
    for (;;) {
        std::memset(answer, 0, sizeof answer);
        answer[0] = kLinkAnswerRoom;
        answer[1] = kMailboxRecord;
        win::Sleep(kPollMs);
        if (UILGetInfo(answer) != WL_SUCCESS) break;
        if (answer[1] == kLinkTestAnswerFrame) {
            LinkTestAnswerName(answer, name);
            result = WL_SUCCESS;
        } else if (answer[1] == kMailboxRecord) {
            break;
        }
        if (NowSeconds() - start > kDeadlineSeconds) break;
    }
    if (connection.Close() != WL_SUCCESS) return call.Return(WL_NOT_CONNECTED, "WLDisconnect () != WL_SUCCESS");
    return call.Return(result);
}

}  // namespace wlapi

using namespace wlapi;

extern "C" {

// Order: connect if needed, read the desired SSID, on OS_WIN2001 copy it to the scan SSID, start
// the scan, poll, disconnect, then record the current BSSID. A disconnect or BSSID failure
// replaces the poll's result even when the poll succeeded.
WLAPI_EXPORT int WLAPI_CALL WLScanAPGet(unsigned int* Num) {
    ExportCall call("WLScanAPGet");
    if (Num == nullptr) return call.Return(WL_INVALID_PARAMETER, "Num == NULL");
    CallConnection connection;
    if (!connection.Open()) return call.Return(WL_NOT_CONNECTED, "WLConnect () != WL_SUCCESS");
    // Every failure after Open goes through fail, so the connection is left as it was found.
    auto fail = [&](int code, const char* message) {
        connection.Close();
        return call.Return(code, message);
    };

    // 33 zeroed bytes with sz 32 keep a NUL after a full-length SSID.
    char ssid[33] = {};
    unsigned int sz = 32;
    if (WLDesiredSSIDGet(ssid, &sz) != WL_SUCCESS)
        return fail(WL_DATA_NOT_AVAILABLE, "WLDesiredSSIDGet (ssid, &sz) != WL_SUCCESS");
    // The XP driver scans for the scan name, so it must carry the desired one.
    if (CurrentOSKind() == OS_WIN2001 && WLScanSSIDSet(ssid, sz) != WL_SUCCESS)
        return fail(WL_DATA_NOT_WRITEABLE, "WLScanSSIDSet (ssid, sz) != WL_SUCCESS");
    if (UILAction(UIL_ACT_SCAN) != WL_SUCCESS) return fail(WL_NOT_CONNECTED, "UILAction (UIL_ACT_SCAN) != WL_SUCCESS");

    const int result = PollScanResults(Num);

    if (connection.Close() != WL_SUCCESS) return call.Return(WL_NOT_CONNECTED, "WLDisconnect () != WL_SUCCESS");
    // Read after the disconnect; WLScanAPResultGet compares entries with this BSSID to choose the
    // one to name.
    if (WLCurrentBSSIDGet(Scans().currentBssid) != WL_SUCCESS)
        return call.Return(WL_DATA_NOT_AVAILABLE, "WLCurrentBSSIDGet (ScanCurrentBSSID) != WL_SUCCESS");
    return call.Return(result);
}

// Saves the desired SSID, blanks it for the scan and restores it afterwards whatever the scan
// returned; a failed restore replaces the scan's result. If blanking fails, no scan runs.
WLAPI_EXPORT int WLAPI_CALL WLScanNetworkGet(unsigned int* Num) {
    ExportCall call("WLScanNetworkGet");
    if (Num == nullptr) return call.Return(WL_INVALID_PARAMETER, "Num == NULL");
    char ssid[33] = {};
    unsigned int sz = 32;
    if (WLDesiredSSIDGet(ssid, &sz) != WL_SUCCESS)
        return call.Return(WL_DATA_NOT_AVAILABLE, "WLDesiredSSIDGet (ssid, &sz) != WL_SUCCESS");
    if (WLDesiredSSIDSet("", 0) != WL_SUCCESS)
        return call.Return(WL_DATA_NOT_WRITEABLE, "WLDesiredSSIDSet (\"\", 0) != WL_SUCCESS");
    const int result = WLScanAPGet(Num);
    if (WLDesiredSSIDSet(ssid, sz) != WL_SUCCESS)
        return call.Return(WL_DATA_NOT_WRITEABLE, "WLDesiredSSIDSet (ssid, sz) != WL_SUCCESS");
    return call.Return(result);
}

// Copies entry Num, counted from 1, into Val; until a scan has filled Scans(), every Num is
// refused.
WLAPI_EXPORT int WLAPI_CALL WLScanNetworkResultGet(ScanResultBuffer* Val, unsigned int Num) {
    ExportCall call("WLScanNetworkResultGet");
    if (const char* failure = ResultArgumentFailure(Val, Num)) return call.Return(WL_INVALID_PARAMETER, failure);
    FillScanResult(Scans().Entry(Num), *Val);
    return call.Return(WL_SUCCESS);
}

// Val is filled for every valid entry. Only the entry whose BSSID equals the one recorded by the
// last WLScanAPGet gets an APName lookup, and that lookup's result is returned.
WLAPI_EXPORT int WLAPI_CALL WLScanAPResultGet(ScanResultBuffer* Val, unsigned int Num) {
    ExportCall call("WLScanAPResultGet");
    if (const char* failure = ResultArgumentFailure(Val, Num)) return call.Return(WL_INVALID_PARAMETER, failure);
    if (WLScanNetworkResultGet(Val, Num) != WL_SUCCESS)
        return call.Return(WL_DATA_NOT_AVAILABLE, "WLScanNetworkResultGet (Val, Num) != WL_SUCCESS");
    if (std::memcmp(Val->BSSID, Scans().currentBssid, sizeof Val->BSSID) != 0) return call.Return(WL_SUCCESS);
    return call.Return(WLAPNameGet(Val->APName, Num));
}

}  // extern "C"
