// The simulated Skyvane Air adapter: a model of the adapter's driver and of
// the radio world around it, installable into an emulated machine.
//
// One model (Simulator), two hosts: InProcessSim publishes the device
// objects in this process for unit tests; the daemon `wlsimd` serves them as
// sockets of the machine and is steered through `wlsim`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device.h"

namespace sim {

// ---------------------------------------------------------------------------
// Wire constants of the driver side of the request interface.

inline constexpr std::uint32_t kIoctlQueryGlobalStats = 0x00170002;
inline constexpr std::uint32_t kOidUilRequest = 0xFF020401;
/// Request block: u32 context, u16 result, u16 function, u16 length,
/// u16 type, 8192 data bytes.
inline constexpr std::size_t kBlockSize = 8204;
inline constexpr std::size_t kBlockDataSize = 8192;
/// Largest record length word (type word plus 4096 data words).
inline constexpr std::uint16_t kMaxRecordLength = 4097;

/// Request function codes.
enum Function : std::uint16_t {
    kFnConnect = 0,
    kFnDisconnect = 1,
    kFnAction = 2,
    kFnDiagMsg = 3,
    kFnGetInfo = 4,
    kFnPutInfo = 5,
};

/// Result codes the driver writes into the block.
enum Result : std::uint16_t {
    kResSuccess = 0,
    kResTimeOut = 4,
    kResBusy = 6,
    kResSeqBug = 7,
    kResLen = 8,
    kResNoDrv = 66,
    kResInUse = 68,
    kResWrongIfb = 70,
    kResFailure = 255,
};

/// Action codes the driver knows.
enum Action : std::uint16_t {
    kActScan = 6,
    kActApply = 128,
};

/// Record types with behaviour of their own.
enum RecordType : std::uint16_t {
    kRecPortType = 0xFC00,
    kRecOwnChannel = 0xFC03,
    kRecDesiredSsid = 0xFC02,
    kRecOwnSsid = 0xFC04,
    kRecCreateIbss = 0xFC81,
    kRecDefaultKeys = 0xFCB0,
    kRecTxKeyId = 0xFCB1,
    kRecPortStatus = 0xFD40,
    kRecCurrentSsid = 0xFD41,
    kRecCurrentBssid = 0xFD42,
    kRecCommsQuality = 0xFD43,
    kRecTxRate = 0xFD44,
    kRecCurrentChannel = 0xFDC1,
    kRecMailbox = 0x0820,
    kRecLinkTestAnswer = 0x0822,
    kRecDriverStatus = 0x0825,
    kRecDriverIdentity = 0x0826,
    kRecDriverRange = 0x0827,
    kRecKeyText = 0x0900,
    kRecApStatus = 0x0901,
    kRecRadioSwitch = 0x0902,
    kRecScanResults = 0xF101,
};

/// Bytes of one scan-results entry and of the link-test message.
inline constexpr std::size_t kScanEntrySize = 50;
inline constexpr std::size_t kLinkTestSize = 78;

/// The PC Card identifier of the Skyvane Air SV-410.
inline constexpr const char* kPcCardIdentifier = "Skyvane-Skyvane_Air_SV-410_Wireless_PC_Card-39FC";
/// The network adapter setup class.
inline constexpr const char* kNetClassGuid = "{4D36E972-E325-11CE-BFC1-08002BE10318}";

// ---------------------------------------------------------------------------
// Scenarios.

/// One access point (or independent network) in radio range.
struct AccessPoint {
    std::string ssid;  ///< empty: a hidden network
    std::array<std::uint8_t, 6> bssid{};
    int channel = 1;
    int signal = 100;  ///< level as the firmware reports it (dBm + 149)
    int noise = 40;
    int beaconInterval = 100;
    std::uint16_t capability = 0x0001;  ///< bit 0 ESS, bit 1 IBSS, bit 4 privacy
    std::string linkTestName;  ///< name a link test answers; empty: no answer
    bool inRange = true;
};

enum class Bus { PcCard, Usb, Pci };

/// Driver identity record (0x0826 and the firmware identities).
struct Identity {
    std::uint16_t componentId = 0;
    std::uint16_t variant = 0;
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
};

/// Compatibility range with one entry (0x0827 and the firmware ranges).
struct Range {
    std::uint16_t role = 0;
    std::uint16_t id = 0;
    std::uint16_t variant = 0;
    std::uint16_t bottom = 0;
    std::uint16_t top = 0;
};

/// Faults of one adapter's driver; all off by default.
struct Faults {
    bool hang = false;               ///< never answers (the caller times out)
    bool ioctlFailure = false;       ///< the device control call fails
    bool lengthBeyondBlock = false;  ///< record answers carry a length word beyond the block
    bool scanNotWhole = false;       ///< scan frames whose length is not whole entries
    bool scanOverflow = false;       ///< scan frames that claim more entries than fit
    bool zeroLength = false;         ///< record answers of length 0
    bool busyStorm = false;          ///< every connect answers in-use, every other request busy
    bool incompatibleRange = false;  ///< 0x0827 names a range no client accepts
    bool wrongIdentity = false;      ///< 0x0826 names another driver version
};
/// The flag of the fault with that name ("hang", "ioctlFailure", ...), or nullptr.
bool* FaultFlag(Faults& f, std::string_view name);

/// One installed adapter and how its driver behaves.
struct AdapterSpec {
    Bus bus = Bus::PcCard;
    /// Plug and Play identifier (USB "VID_xxxx&PID_xxxx", PCI
    /// "VEN_xxxx&DEV_xxxx&SUBSYS_xxxxxxxx&REV_xx", else the PC Card identifier).
    std::string identifier = kPcCardIdentifier;
    /// Enumeration instance subkey; empty: "0" on 9x, "1" on 2000/XP.
    std::string instance;
    /// Four-digit class instance (the "Driver" value's tail); empty: by position.
    std::string classInstance;
    /// NT 4 driver service instance 1..9 (service WLSKV52<n>).
    int nt4Instance = 1;
    std::array<std::uint8_t, 6> mac{0x00, 0x60, 0x1D, 0x12, 0x34, 0x56};
    std::string netCfgInstanceId;  ///< "{GUID}"; empty: derived from the position
    std::string deviceDesc = "Skyvane Air SV-410 Wireless PC Card";
    std::string friendlyName;
    std::string driverDesc = "Skyvane Air SV-410 Wireless PC Card";
    std::string vendorDescription = "Skyvane Air Wireless LAN Adapter";
    std::uint32_t driverVariant = 48;
    std::uint32_t driverMajor = 7;
    std::uint32_t driverMinor = 44;
    /// Numbers stored as decimal REG_SZ (as 9x installs do); default by OS kind.
    std::optional<bool> numbersAsText;
    Identity identity{48, 1, 7, 44};
    Range supportedRange{0, 3, 48, 1, 2};
    /// VxD files the 9x driver publishes (e.g. "WUSKV48.VXD"); empty: by OS kind.
    std::vector<std::string> vxdFiles;
    /// Records replacing the built-in values: type -> data words.
    std::map<std::uint16_t, std::vector<std::uint16_t>> records;
    int busyConnects = 0;  ///< the first N connects answer in-use
    bool zeroContext = false;  ///< connects answer a zero context
    bool removed = false;  ///< card not inserted at start
    /// Registry values the installation leaves out ("VendorDescription", "Driver",
    /// "NetCfgInstanceId", "DriverMajor", ...).
    std::vector<std::string> missingValues;
    Faults faults;
};

/// The Windows version the machine reports.
struct WindowsVersion {
    std::uint32_t platform = 2;  ///< 1 = 9x, 2 = NT
    std::uint32_t major = 5;
    std::uint32_t minor = 1;
    std::uint32_t build = 2600;
    std::string csd = "Service Pack 2";  ///< 9x: the sub-version text, e.g. " A "
};

/// OS kind a version installs as.
enum class OsKind { Win95, Win98, WinNT4, Win2000, WinXP };
OsKind KindOf(const WindowsVersion& v);

struct Scenario {
    std::string name;
    WindowsVersion windows;
    std::string computerName = "SKYVANE-PC";
    std::vector<AdapterSpec> adapters;
    std::vector<AccessPoint> accessPoints;
    std::uint32_t scanDelayMs = 200;  ///< a scan's results reach the mailbox this much later
};

/// A built-in name ("xp", "2000", "nt4", "98", "95", "xp-usb", "xp-pci",
/// "xp-two", "nt4-two") or the path of a JSON file. Errors read
/// "origin: field: what is wrong".
std::optional<Scenario> LoadScenario(const std::string& nameOrPath, std::string* error);
/// Parses a JSON scenario; origin names it in errors.
std::optional<Scenario> ParseScenario(std::string_view json, const std::string& origin,
                                      std::string* error);
std::vector<std::string> BuiltinScenarioNames();
/// Parses one access point in the scenario's JSON form.
std::optional<AccessPoint> ParseAccessPoint(std::string_view json, std::string* error);
/// Parses "00:60:1D:12:34:56" (or with '-').
std::optional<std::array<std::uint8_t, 6>> ParseMacText(std::string_view text);
/// The JSON text of a scenario (ParseScenario reads it back unchanged).
std::string ScenarioToJson(const Scenario& s);

// ---------------------------------------------------------------------------
// Key texts of record 0x0900.

inline constexpr std::size_t kKeyBlockSize = 76;
/// Decodes an encoded key text with the shared code; nullopt when the text
/// does not decode to a key block (wrong length, tag or record header).
std::optional<std::array<std::uint8_t, kKeyBlockSize>> DecodeKeyText(std::string_view text);
/// Encodes a key block with the shared code (102 characters).
std::string EncodeKeyBlock(const std::array<std::uint8_t, kKeyBlockSize>& block);

// ---------------------------------------------------------------------------
// The driver model.

/// One request as the driver saw it, with its answer.
struct TraceEntry {
    std::size_t adapter = 0;
    std::uint32_t ioctl = 0;
    std::uint16_t function = 0;
    std::uint16_t length = 0;
    std::uint16_t type = 0;
    std::uint32_t context = 0;
    std::vector<std::uint8_t> request;  ///< the output buffer as received
    std::vector<std::uint8_t> answer;   ///< the output buffer as answered (empty: no answer)
    std::uint32_t status = 0;           ///< Win32 status, or platform::kDeviceNoAnswer
    std::uint16_t result = 0;           ///< result word of the answer
};

/// What an adapter is doing, for status displays and tests.
struct AdapterStatus {
    bool present = true;
    bool radioOn = true;
    bool apMode = false;
    bool associated = false;
    std::string ssid;  ///< current network name
    std::array<std::uint8_t, 6> bssid{};
    int channel = 0;
    std::uint16_t portStatus = 0;  ///< as record 0xFD40: 1 disabled, 2 searching, 3 IBSS, 4 ESS
    int connects = 0;  ///< connects answered with success, minus disconnects
    std::size_t mailbox = 0;  ///< frames waiting (ready or not)
    std::map<std::uint16_t, std::vector<std::uint16_t>> pending;  ///< written, not yet applied
};

/// The driver of every adapter of a scenario and the radio world. Thread-safe.
class Simulator {
public:
    explicit Simulator(Scenario s);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    const Scenario& scenario() const { return scenario_; }
    std::size_t AdapterCount() const;

    /// Writes the installation into the current machine's registry: Windows
    /// version, computer name, and the keys an installer leaves per adapter.
    bool Install(std::string* error);
    /// The device objects of an adapter (one per VxD file on 9x).
    std::vector<platform::DeviceObjectName> DeviceObjects(std::size_t adapter) const;
    /// DOS names the installation defines for an adapter: (name, target); empty on NT 4 and 9x.
    std::vector<std::pair<std::string, std::string>> DosNames(std::size_t adapter) const;

    /// Answers one device control call for an adapter (Win32 status or kDeviceNoAnswer).
    std::uint32_t Handle(std::size_t adapter, platform::DeviceRequest& r);

    std::vector<TraceEntry> Trace() const;
    void ClearTrace();

    // Radio world.
    void AddAccessPoint(const AccessPoint& ap);
    /// false when no access point has that BSSID.
    bool RemoveAccessPoint(const std::array<std::uint8_t, 6>& bssid);
    bool SetSignal(const std::array<std::uint8_t, 6>& bssid, int signal);
    bool SetInRange(const std::array<std::uint8_t, 6>& bssid, bool inRange);
    std::vector<AccessPoint> AccessPoints() const;

    // Card presence (the hosts add and remove the device objects).
    void SetPresent(std::size_t adapter, bool present);
    bool Present(std::size_t adapter) const;

    // Faults and behaviours.
    Faults GetFaults(std::size_t adapter) const;
    void SetFaults(std::size_t adapter, const Faults& f);
    /// Sets one fault by its scenario name ("hang", "ioctlFailure", ...); false when unknown.
    bool SetFault(std::size_t adapter, std::string_view name, bool on);
    static std::vector<std::string> FaultNames();
    void SetBusyConnects(std::size_t adapter, int n);
    void SetZeroContext(std::size_t adapter, bool on);

    // Records (data words, without length and type).
    /// The active value of a record; nullopt when the driver has no such record.
    std::optional<std::vector<std::uint16_t>> Record(std::size_t adapter, std::uint16_t type) const;
    /// The written value waiting for the apply action, if any.
    std::optional<std::vector<std::uint16_t>> Pending(std::size_t adapter, std::uint16_t type) const;
    /// Sets the active value of a stored record, or pins a record the driver
    /// computes (association, status, tallies) or does not know; association
    /// is recomputed.
    void SetRecord(std::size_t adapter, std::uint16_t type, std::vector<std::uint16_t> words);

    AdapterStatus Status(std::size_t adapter) const;
    /// Status of every adapter and the world as JSON (for wlsim status).
    std::string StatusJson() const;
    /// The trace as JSON lines (for wlsim trace).
    std::string TraceJson() const;

private:
    struct Adapter;
    struct Frame;
    void Associate(Adapter& a);
    std::optional<std::vector<std::uint16_t>> Read(const Adapter& a, std::uint16_t type) const;
    std::uint16_t Write(Adapter& a, std::uint16_t type, const std::vector<std::uint16_t>& data,
                        const std::uint8_t* bytes, std::size_t byteCount);
    std::uint16_t Request(Adapter& a, std::size_t index, std::uint8_t* block, std::size_t size);
    void QueueScan(Adapter& a);
    void Enqueue(Adapter& a, Frame f);
    void LinkTest(Adapter& a, const std::uint8_t* msg, std::size_t n);

    Scenario scenario_;
    mutable std::mutex mu_;
    std::vector<std::unique_ptr<Adapter>> adapters_;
    std::vector<AccessPoint> aps_;
    std::vector<TraceEntry> trace_;
};

/// Hosts a Simulator in this process: installs it into the current machine
/// and publishes one platform::InProcessDevice per device object (and the DOS
/// names on 2000/XP). Everything published is withdrawn on destruction; the
/// registry stays as installed.
class InProcessSim {
public:
    static std::unique_ptr<InProcessSim> Start(Scenario s, std::string* error);
    static std::unique_ptr<InProcessSim> Start(const std::string& nameOrPath, std::string* error);
    ~InProcessSim();
    InProcessSim(const InProcessSim&) = delete;
    InProcessSim& operator=(const InProcessSim&) = delete;

    Simulator& sim() { return *sim_; }
    /// Card removal: the device objects vanish, open handles fail.
    void RemoveCard(std::size_t adapter);
    void InsertCard(std::size_t adapter);

private:
    InProcessSim() = default;
    bool Publish(std::size_t adapter, std::string* error);
    void Withdraw(std::size_t adapter);
    std::unique_ptr<Simulator> sim_;
    std::vector<std::vector<std::unique_ptr<platform::InProcessDevice>>> devices_;
    std::vector<std::vector<std::pair<std::string, std::string>>> dosNames_;
};

}  // namespace sim
