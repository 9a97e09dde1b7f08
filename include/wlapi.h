/*
 * Skyvane Air configuration API (libcfgapi48.so, libcfgapi41.so,
 * libcfgapi52.so).
 *
 * Every function returns a WL_... result code. Call WLConnect before
 * parameter work and WLDisconnect at the end; a record read or write made
 * while not connected connects and disconnects around itself. The library
 * keeps process-wide state and has no locks: call it from one thread at a
 * time. Callers own every buffer they pass.
 *
 * Conventions: scalars pass by value as 32-bit signed ints; results and
 * buffers by pointer; sizes as a pointer to a 32-bit unsigned count (in: the
 * buffer's capacity, out: the bytes stored). Texts read into a caller's buffer
 * are NUL-terminated when the buffer has room after the text. Every typed
 * buffer begins with the header TS, whose Type and Size the caller sets.
 *
 * Tracing: with a file "wllog.txt" in the current directory when the first
 * call of the process logs, every call appends its trace to that file.
 */
#ifndef SKYVANE_WLAPI_H
#define SKYVANE_WLAPI_H

#include <stddef.h>
#include <stdint.h>

/* Calling convention of every export but WLLog: stdcall where the platform
 * has one (32-bit x86), the platform's own elsewhere. */
#if defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
#define WLAPI_CALL __attribute__((stdcall))
#define WLAPI_CDECL __attribute__((cdecl))
#else
#define WLAPI_CALL
#define WLAPI_CDECL
#endif

/* Marks the library's exports. */
#if defined(__GNUC__) || defined(__clang__)
#define WLAPI_EXPORT __attribute__((visibility("default")))
#define WLAPI_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))
#else
#define WLAPI_EXPORT
#define WLAPI_PRINTF_FORMAT
#endif

#if defined(__cplusplus)
#define WLAPI_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#define WLAPI_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* ---------------------------------------------------------------- codes */

/* Result codes. */
enum {
    WL_SUCCESS = 0,
    WL_GENERAL_ERROR = 9000,             /* a driver request failed */
    WL_INVALID_PARAMETER = 9001,         /* an argument check failed */
    WL_FUNCTION_NOT_SUPPORTED = 9002,    /* reserved */
    WL_FUNCTION_NOT_AVAILABLE = 9003,    /* reserved */
    WL_INPUT_BUFFER_INSUFFICIENT = 9004, /* the caller's buffer is too small */
    WL_DATA_NOT_AVAILABLE = 9005,        /* a read failed or came back empty */
    WL_DATA_NOT_WRITEABLE = 9006,        /* a write or its apply failed */
    WL_NO_MEMORY = 9007,                 /* no memory for a work buffer */
    WL_NOT_CONNECTED = 9008,             /* the call needs WLConnect first */
    WL_INCOMPATIBLE = 9009,              /* driver or versions do not fit */
    WL_COMPATIBLE = 9010,                /* compatibility verdict */
    WL_COMPATIBILITY_UNCHECKED = 9011    /* compatibility not checked yet */
};

/* Typed buffer kinds (TS.Type). */
enum {
    DownloadBufferType = 1,
    IdentityBufferType = 2,
    CompatibilityRangeBufferType = 3,
    CardProfileBufferType = 4,
    CommunicationsQualityBufferType = 5,
    ScaleThresholdBufferType = 6,
    AuthenticationAlgorithmBufferType = 7,
    SupportedDataRateBufferType = 8,
    KeyInfoBufferType = 9,
    ScanResultBufferType = 10,
    TalliesBufferType = 11,
    KeyBufferType = 12
};

/* Compatibility range roles and limits. */
enum { COMP_ROLE_SUPL = 0, COMP_ROLE_ACT = 1, MAX_NUM_VARIANTS = 20 };

/* Key formats of a KeyBuffer and the number of keys. */
enum { WL_KEYASC = 0, WL_KEYHEX = 1, MAX_NUM_KEYS = 4 };

/* -------------------------------------------------------- typed buffers */

/* Header of every typed buffer: the buffer's kind and its size in bytes. */
typedef struct WLBufferHeader {
    uint32_t Type;
    uint32_t Size;
} WLBufferHeader;

/* Download state of the adapter: the three words of its record, in order. */
typedef struct DownloadBuffer {
    WLBufferHeader TS;
    uint32_t Data[3];
} DownloadBuffer;

/* Identity of a component: what it is and its version. */
typedef struct IdentityBuffer {
    WLBufferHeader TS;
    uint32_t ComponentId;
    uint32_t Variant;
    uint32_t Major;
    uint32_t Minor;
} IdentityBuffer;

/* One variant's interface range. */
typedef struct WLVariantRange {
    int32_t Variant;
    int32_t Bottom;
    int32_t Top;
} WLVariantRange;

/* Interface versions a component supplies (COMP_ROLE_SUPL) or needs
 * (COMP_ROLE_ACT); Num entries of Vbt are used (1 to MAX_NUM_VARIANTS). */
typedef struct CompatibilityRangeBuffer {
    WLBufferHeader TS;
    uint32_t Role;
    uint32_t Id;
    uint32_t Num;
    WLVariantRange Vbt[MAX_NUM_VARIANTS];
} CompatibilityRangeBuffer;

/* Card profile: the three words of its record, in order. */
typedef struct CardProfileBuffer {
    WLBufferHeader TS;
    uint32_t Data[3];
} CardProfileBuffer;

/* Link quality; levels converted to dBm, QualityCategory 1 (worst) to 5. */
typedef struct CommunicationsQualityBuffer {
    WLBufferHeader TS;
    uint32_t Quality;
    int32_t SignalDbm;
    int32_t NoiseDbm;
    uint32_t QualityCategory;
    uint32_t Signal;
    uint32_t Noise;
} CommunicationsQualityBuffer;

/* Scale thresholds: the six words of their record, in order. */
typedef struct ScaleThresholdBuffer {
    WLBufferHeader TS;
    uint32_t Data[6];
} ScaleThresholdBuffer;

/* Authentication algorithms: the two words of their record, in order. */
typedef struct AuthenticationAlgorithmBuffer {
    WLBufferHeader TS;
    uint32_t Data[2];
} AuthenticationAlgorithmBuffer;

/* One supported data rate: Basic is 1 for a basic rate; Rate in Mbit/s. */
typedef struct WLDataRate {
    uint32_t Basic;
    uint32_t Reserved;
    double Rate;
} WLDataRate;

/* Supported data rates; Num of them (at most 8). */
typedef struct SupportedDataRateBuffer {
    WLBufferHeader TS;
    uint32_t Num;
    uint32_t Reserved;
    WLDataRate Rate[8];
} SupportedDataRateBuffer;

/* One key: Len characters (or bytes) of Data. */
typedef struct WLKeyData {
    uint32_t Len;
    char Data[32];
} WLKeyData;

/* The four default keys as bytes; each Len is 0, 5 or 13. */
typedef struct KeyInfoBuffer {
    WLBufferHeader TS;
    WLKeyData Key[MAX_NUM_KEYS];
} KeyInfoBuffer;

/* One network found by a scan. APName is "u n k n o w n" unless the access
 * point answered a link test. */
typedef struct ScanResultBuffer {
    WLBufferHeader TS;
    uint32_t Channel;
    int32_t NoiseDbm;
    int32_t SignalDbm;
    uint32_t NoiseLevel;
    uint32_t SignalLevel;
    uint8_t BSSID[6];
    uint8_t Reserved[2];
    uint32_t BeaconInterval;
    uint32_t Capability;
    char SSID[33];
    char APName[35];
} ScanResultBuffer;

/* Statistics counters, in the adapter's order. */
typedef struct TalliesBuffer {
    WLBufferHeader TS;
    uint32_t Counter[28];
} TalliesBuffer;

/* The current profile's keys: format (WL_KEYASC or WL_KEYHEX), transmit
 * key index (0 to MAX_NUM_KEYS - 1) and the four keys as characters. */
typedef struct KeyBuffer {
    WLBufferHeader TS;
    int32_t AsciiHex;
    uint32_t KeyId;
    WLKeyData Key[MAX_NUM_KEYS];
} KeyBuffer;

WLAPI_STATIC_ASSERT(sizeof(DownloadBuffer) == 20, "DownloadBuffer is 20 bytes");
WLAPI_STATIC_ASSERT(sizeof(IdentityBuffer) == 24, "IdentityBuffer is 24 bytes");
WLAPI_STATIC_ASSERT(sizeof(CompatibilityRangeBuffer) == 260, "CompatibilityRangeBuffer is 260 bytes");
WLAPI_STATIC_ASSERT(sizeof(CardProfileBuffer) == 20, "CardProfileBuffer is 20 bytes");
WLAPI_STATIC_ASSERT(sizeof(CommunicationsQualityBuffer) == 32, "CommunicationsQualityBuffer is 32 bytes");
WLAPI_STATIC_ASSERT(sizeof(ScaleThresholdBuffer) == 32, "ScaleThresholdBuffer is 32 bytes");
WLAPI_STATIC_ASSERT(sizeof(AuthenticationAlgorithmBuffer) == 16, "AuthenticationAlgorithmBuffer is 16 bytes");
WLAPI_STATIC_ASSERT(sizeof(SupportedDataRateBuffer) == 144, "SupportedDataRateBuffer is 144 bytes");
WLAPI_STATIC_ASSERT(offsetof(SupportedDataRateBuffer, Rate) == 16, "rates start at byte 16");
WLAPI_STATIC_ASSERT(offsetof(WLDataRate, Rate) == 8, "a rate's value is at byte 8 of its entry");
WLAPI_STATIC_ASSERT(sizeof(KeyInfoBuffer) == 152, "KeyInfoBuffer is 152 bytes");
WLAPI_STATIC_ASSERT(sizeof(ScanResultBuffer) == 112, "ScanResultBuffer is 112 bytes");
WLAPI_STATIC_ASSERT(offsetof(ScanResultBuffer, BeaconInterval) == 36, "beacon interval at byte 36");
WLAPI_STATIC_ASSERT(offsetof(ScanResultBuffer, SSID) == 44, "SSID at byte 44");
WLAPI_STATIC_ASSERT(offsetof(ScanResultBuffer, APName) == 77, "APName at byte 77");
WLAPI_STATIC_ASSERT(sizeof(TalliesBuffer) == 120, "TalliesBuffer is 120 bytes");
WLAPI_STATIC_ASSERT(sizeof(KeyBuffer) == 160, "KeyBuffer is 160 bytes");

/* ---------------------------------------------------------------- frame */

/* Opens the driver channel. 0, WL_GENERAL_ERROR (no driver),
 * WL_DATA_NOT_AVAILABLE (unknown OS), WL_INCOMPATIBLE (driver version). */
WLAPI_EXPORT int WLAPI_CALL WLConnect(void);
/* Closes the channel. 0 or WL_NOT_CONNECTED. */
WLAPI_EXPORT int WLAPI_CALL WLDisconnect(void);
/* Makes the records written so far take effect. Needs a connection. */
WLAPI_EXPORT int WLAPI_CALL WLApply(void);
/* Reads one LTV record: in, Val[0] is the capacity in words after Val[0] and
 * Val[1] the record type; the buffer holds Val[0] + 1 words. Out, the record
 * (Val[0] its real length). 0, WL_INVALID_PARAMETER, WL_DATA_NOT_AVAILABLE. */
WLAPI_EXPORT int WLAPI_CALL WLGenericGet(uint16_t* Val);
/* Writes one LTV record (followed by the apply action where the record needs
 * it). 0, WL_INVALID_PARAMETER, WL_DATA_NOT_WRITEABLE. */
WLAPI_EXPORT int WLAPI_CALL WLGenericSet(const uint16_t* Val);
/* Sends a driver action code (4, 6, 11, 12, 128). Needs a connection. */
WLAPI_EXPORT int WLAPI_CALL WLGenericAction(int Val);
/* Copies the exit line of the last call (with its NUL) into Val; *Size is
 * its capacity and stays unchanged. */
WLAPI_EXPORT int WLAPI_CALL WLReturnStringGet(char* Val, unsigned int* Size);
/* Copies the last low-level error line (with its NUL) into Val. */
WLAPI_EXPORT int WLAPI_CALL WLGeneralErrorStringGet(char* Val, unsigned int* Size);

/* Appends printf-style text to "wllog.txt" when tracing is on: 0 when
 * written, -1 when tracing is off or the file cannot be opened. */
WLAPI_EXPORT int WLAPI_CDECL WLLog(const char* Format, ...) WLAPI_PRINTF_FORMAT;

/* ------------------------------------------------------ scalar parameters */
/* Get: *Val receives the value (0 to 65535) on success; 0, WL_INVALID_PARAMETER,
 * WL_DATA_NOT_AVAILABLE. Set: the value is range-checked and written;
 * 0, WL_INVALID_PARAMETER, WL_DATA_NOT_WRITEABLE. */

WLAPI_EXPORT int WLAPI_CALL WLPortTypeGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLPortTypeSet(int Val); /* 1..3 */
WLAPI_EXPORT int WLAPI_CALL WLChannelGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLChannelSet(int Val); /* 0..14 */
WLAPI_EXPORT int WLAPI_CALL WLATIMWindowGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLATIMWindowSet(int Val); /* 0..100 */
WLAPI_EXPORT int WLAPI_CALL WLSystemScaleGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLSystemScaleSet(int Val); /* 1..3 */
WLAPI_EXPORT int WLAPI_CALL WLMaxDataLengthGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLMaxDataLengthSet(int Val); /* 350..2304 */
WLAPI_EXPORT int WLAPI_CALL WLPMEnabledGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLPMEnabledSet(int Val); /* 0..2 */
WLAPI_EXPORT int WLAPI_CALL WLPMEPSGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLPMEPSSet(int Val); /* 0..1 */
WLAPI_EXPORT int WLAPI_CALL WLMulticastReceiveGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLMulticastReceiveSet(int Val); /* 0..1 */
WLAPI_EXPORT int WLAPI_CALL WLMaxSleepDurationGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLMaxSleepDurationSet(int Val); /* 1..65535 */
WLAPI_EXPORT int WLAPI_CALL WLPMHoldoverDurationGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLPMHoldoverDurationSet(int Val); /* 1..1000 */
WLAPI_EXPORT int WLAPI_CALL WLEncryptionEnabledGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLEncryptionEnabledSet(int Val); /* 0..1 */
WLAPI_EXPORT int WLAPI_CALL WLAuthenticationGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLAuthenticationSet(int Val); /* 1..2 */
WLAPI_EXPORT int WLAPI_CALL WLMulticastRateGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLMulticastRateSet(int Val); /* 1..4 */
WLAPI_EXPORT int WLAPI_CALL WLMicrowaveRobustnessGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLMicrowaveRobustnessSet(int Val); /* 0..1 */
WLAPI_EXPORT int WLAPI_CALL WLLoadBalancingGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLLoadBalancingSet(int Val); /* 0..1 */
WLAPI_EXPORT int WLAPI_CALL WLMediumDistributionGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLMediumDistributionSet(int Val); /* 0..1 */
WLAPI_EXPORT int WLAPI_CALL WLCreateIBSSGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLCreateIBSSSet(int Val); /* 0..1 */
WLAPI_EXPORT int WLAPI_CALL WLRTSThresholdGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLRTSThresholdSet(int Val); /* 0..2347 */
WLAPI_EXPORT int WLAPI_CALL WLTXRateControlGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLTXRateControlSet(int Val); /* 1..7 */
WLAPI_EXPORT int WLAPI_CALL WLPromiscuousModeGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLPromiscuousModeSet(int Val); /* 0..1 */
WLAPI_EXPORT int WLAPI_CALL WLWakeOnLANGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLWakeOnLANSet(int Val); /* 0..1, same record as promiscuous mode */
WLAPI_EXPORT int WLAPI_CALL WLTXKeyIdGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLTXKeyIdSet(int Val); /* 0..3 */
WLAPI_EXPORT int WLAPI_CALL WLTickTimeGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLTickTimeSet(int Val); /* 0..65535 */
WLAPI_EXPORT int WLAPI_CALL WLAPModeGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLAPModeSet(int Val); /* 0..1 */
WLAPI_EXPORT int WLAPI_CALL WLRadioStatusGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLRadioStatusSet(int Val); /* 0..1; waits one second */
WLAPI_EXPORT int WLAPI_CALL WLAckTOGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLAckTOSet(int Val); /* 0..1000 */
WLAPI_EXPORT int WLAPI_CALL WLBcnIntGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLBcnIntSet(int Val); /* 64..65535 */

/* Read-only scalars. */
WLAPI_EXPORT int WLAPI_CALL WLMaxLoadTimeGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLChannelListGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLTempTypeGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLPortStatusGet(int* Val);
/* 0 also when the port status cannot be read. */
WLAPI_EXPORT int WLAPI_CALL WLCurrentTXRateGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLCurrentBeaconIntervalGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLProtocolRspTimeGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLCurrentShortRetryLimitGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLCurrentLongRetryLimitGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLMaxTransmitLifetimeGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLMaxReceiveLifetimeGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLCFPollableGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLPrivacyOptionImplementedGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLCurrentRemoteRatesGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLCurrentUsedRatesGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLCurrentSystemScaleGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLPHYTypeGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLCurrentChannelGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLCurrentPowerStateGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLCCAModeGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLClkCtlGet(int* Val);
WLAPI_EXPORT int WLAPI_CALL WLMemCtlGet(int* Val);

/* -------------------------------------------- text and address parameters */
/* Text get: Val is a buffer of *Size bytes (at least 32; 10 for the
 * regulatory domains); on success *Size is the text's length. Text set: Size
 * bytes of Val, at most 32. Addresses are 6 bytes, byte 0 first on the wire. */

WLAPI_EXPORT int WLAPI_CALL WLSSIDGet(char* Val, unsigned int* Size);
WLAPI_EXPORT int WLAPI_CALL WLSSIDSet(const char* Val, unsigned int Size);
WLAPI_EXPORT int WLAPI_CALL WLOwnNameGet(char* Val, unsigned int* Size);
/* Printable characters only. */
WLAPI_EXPORT int WLAPI_CALL WLOwnNameSet(const char* Val, unsigned int Size);
WLAPI_EXPORT int WLAPI_CALL WLDesiredSSIDGet(char* Val, unsigned int* Size);
WLAPI_EXPORT int WLAPI_CALL WLDesiredSSIDSet(const char* Val, unsigned int Size);
WLAPI_EXPORT int WLAPI_CALL WLScanSSIDGet(char* Val, unsigned int* Size);
WLAPI_EXPORT int WLAPI_CALL WLScanSSIDSet(const char* Val, unsigned int Size);
WLAPI_EXPORT int WLAPI_CALL WLRegulatoryDomainsGet(char* Val, unsigned int* Size);
/* 0 with the text read so far also when the port status cannot be read. */
WLAPI_EXPORT int WLAPI_CALL WLCurrentSSIDGet(char* Val, unsigned int* Size);

/* The set functions of the own MAC address and the WDS address refuse a
 * group address (lowest bit of byte 0 set). */
WLAPI_EXPORT int WLAPI_CALL WLOwnMACAddressGet(unsigned char* Val);
WLAPI_EXPORT int WLAPI_CALL WLOwnMACAddressSet(const unsigned char* Val);
WLAPI_EXPORT int WLAPI_CALL WLWDSAddressGet(unsigned char* Val);
WLAPI_EXPORT int WLAPI_CALL WLWDSAddressSet(const unsigned char* Val);
WLAPI_EXPORT int WLAPI_CALL WLOwnMACAdrGet(unsigned char* Val);
WLAPI_EXPORT int WLAPI_CALL WLOwnMACAdrSet(const unsigned char* Val);
WLAPI_EXPORT int WLAPI_CALL WLCurrentBSSIDGet(unsigned char* Val);

/* Byte blocks: *Size at least 512 (ReadSP) or 30 (FileName); on success
 * *Size is the byte count. */
WLAPI_EXPORT int WLAPI_CALL WLReadSPGet(unsigned char* Val, unsigned int* Size);
WLAPI_EXPORT int WLAPI_CALL WLFileNameGet(char* Val, unsigned int* Size);

/* ------------------------------------------ identities and compatibility */

WLAPI_EXPORT int WLAPI_CALL WLPRIIdentityGet(IdentityBuffer* Val);
WLAPI_EXPORT int WLAPI_CALL WLNICIdentityGet(IdentityBuffer* Val);
WLAPI_EXPORT int WLAPI_CALL WLSTAIdentityGet(IdentityBuffer* Val);
WLAPI_EXPORT int WLAPI_CALL WLDRVIdentityGet(IdentityBuffer* Val);
/* The library's own identity; no driver access. */
WLAPI_EXPORT int WLAPI_CALL WLDAIIdentityGet(IdentityBuffer* Val);
/* The installed driver's identity as the registry records it; ComponentId
 * is left as the caller set it. */
WLAPI_EXPORT int WLAPI_CALL WLREGIdentityGet(IdentityBuffer* Val);

WLAPI_EXPORT int WLAPI_CALL WLPRISupRangeGet(CompatibilityRangeBuffer* Val);
WLAPI_EXPORT int WLAPI_CALL WLCFIActRangesPRIGet(CompatibilityRangeBuffer* Val);
WLAPI_EXPORT int WLAPI_CALL WLMFISupRangeGet(CompatibilityRangeBuffer* Val);
WLAPI_EXPORT int WLAPI_CALL WLCFISupRangeGet(CompatibilityRangeBuffer* Val);
WLAPI_EXPORT int WLAPI_CALL WLSTASupRangeGet(CompatibilityRangeBuffer* Val);
WLAPI_EXPORT int WLAPI_CALL WLMFIActRangesGet(CompatibilityRangeBuffer* Val);
WLAPI_EXPORT int WLAPI_CALL WLCFIActRangesSTAGet(CompatibilityRangeBuffer* Val);
WLAPI_EXPORT int WLAPI_CALL WLDRVSupRangeGet(CompatibilityRangeBuffer* Val);
/* The library's own supplier range; no driver access. */
WLAPI_EXPORT int WLAPI_CALL WLDAISupRangeGet(CompatibilityRangeBuffer* Val);
/* Checks the caller's actor range, the running driver and the installed
 * driver against the library: WL_COMPATIBLE, WL_INCOMPATIBLE or a failure. */
WLAPI_EXPORT int WLAPI_CALL WLDAICompatibilityGet(const CompatibilityRangeBuffer* Val);

/* --------------------------------------------------- information buffers */

WLAPI_EXPORT int WLAPI_CALL WLSupportedDataRatesGet(SupportedDataRateBuffer* Val);
WLAPI_EXPORT int WLAPI_CALL WLDownloadGet(DownloadBuffer* Val);
WLAPI_EXPORT int WLAPI_CALL WLCardProfileGet(CardProfileBuffer* Val);
WLAPI_EXPORT int WLAPI_CALL WLCommunicationsQualityGet(CommunicationsQualityBuffer* Val);
WLAPI_EXPORT int WLAPI_CALL WLScaleThresholdGet(ScaleThresholdBuffer* Val);
WLAPI_EXPORT int WLAPI_CALL WLAuthenticationAlgorithmGet(AuthenticationAlgorithmBuffer* Val);
WLAPI_EXPORT int WLAPI_CALL WLTalliesGet(TalliesBuffer* Val);
/* Writes the four default keys (lengths 0, 5 or 13). */
WLAPI_EXPORT int WLAPI_CALL WLDefaultKeysSet(const KeyInfoBuffer* Val);
/* *Size at least 12. */
WLAPI_EXPORT int WLAPI_CALL WLNICSerialNumberGet(unsigned char* Val, unsigned int* Size);
/* *Size at least 480. */
WLAPI_EXPORT int WLAPI_CALL WLCISGet(unsigned char* Val, unsigned int* Size);
/* Sends an encoded key text of Size bytes (at least 1) to the driver. */
WLAPI_EXPORT int WLAPI_CALL WLEncryptionSet(const char* Val, unsigned int Size);

/* ------------------------------------------------ scanning and link test */

/* Scans with the current desired network name; *Num = networks found. */
WLAPI_EXPORT int WLAPI_CALL WLScanAPGet(unsigned int* Num);
/* Scans for every network (empty desired name, restored afterwards). */
WLAPI_EXPORT int WLAPI_CALL WLScanNetworkGet(unsigned int* Num);
/* Fills Val from result Num (1 to the count of the last scan). */
WLAPI_EXPORT int WLAPI_CALL WLScanNetworkResultGet(ScanResultBuffer* Val, unsigned int Num);
/* As WLScanNetworkResultGet, plus the access point's name when Num is the
 * access point the adapter is associated with. */
WLAPI_EXPORT int WLAPI_CALL WLScanAPResultGet(ScanResultBuffer* Val, unsigned int Num);

/* --------------------------------------------------------- profile store */
/* Profiles are numbered 1 to 99 (the handle is the number). Field accessors
 * work on the current profile in memory; WLCurrentProfileSet stores it. */

WLAPI_EXPORT int WLAPI_CALL WLInitializeProfiles(void);
WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileNumberGet(unsigned int* Val);
WLAPI_EXPORT int WLAPI_CALL WLFirstProfileHandleGet(unsigned int* Val);
WLAPI_EXPORT int WLAPI_CALL WLNextProfileHandleGet(unsigned int Cur, unsigned int* Val);
/* *Size at least 256; copies the 256-byte name of profile Cur. */
WLAPI_EXPORT int WLAPI_CALL WLConfigNameGet(unsigned int Cur, char* Val, unsigned int* Size);
WLAPI_EXPORT int WLAPI_CALL WLProfileIns(unsigned int* Val);
WLAPI_EXPORT int WLAPI_CALL WLProfileDel(unsigned int Cur);
WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileGet(unsigned int Cur);
WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileSet(void);
/* Loads the adapter's live settings into the current profile; *Val = 99. */
WLAPI_EXPORT int WLAPI_CALL WLActiveProfileGet(unsigned int* Val);
/* Sends the current profile to the adapter; *Val = 99. */
WLAPI_EXPORT int WLAPI_CALL WLActiveProfileSet(unsigned int* Val);

/* Text fields of 256 bytes: Get needs *Size >= 256 and sets it to 256; Set
 * takes at most 256 bytes. */
WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileNameGet(char* Val, unsigned int* Size);
WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileNameSet(const char* Val, unsigned int Size);
WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileOwnNameGet(char* Val, unsigned int* Size);
WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileOwnNameSet(const char* Val, unsigned int Size);
WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileSSIDGet(char* Val, unsigned int* Size);
WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileSSIDSet(const char* Val, unsigned int Size);
WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileDesiredSSIDGet(char* Val, unsigned int* Size);
WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileDesiredSSIDSet(const char* Val, unsigned int Size);
WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileEncryptedGet(char* Val, unsigned int* Size);
WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileEncryptedSet(const char* Val, unsigned int Size);

/* Number fields. */
WLAPI_EXPORT int WLAPI_CALL WLCurrentProfilePortTypeGet(unsigned int* Val);
WLAPI_EXPORT int WLAPI_CALL WLCurrentProfilePortTypeSet(int Val); /* 1..3 */
WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileChannelGet(unsigned int* Val);
WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileChannelSet(int Val); /* 1..14 */
WLAPI_EXPORT int WLAPI_CALL WLCurrentProfilePMEnabledGet(unsigned int* Val);
WLAPI_EXPORT int WLAPI_CALL WLCurrentProfilePMEnabledSet(int Val); /* 0..2 */
WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileRadioStatusGet(unsigned int* Val);
WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileRadioStatusSet(int Val); /* 0..1 */
WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileCreateIBSSGet(unsigned int* Val);
WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileCreateIBSSSet(int Val); /* 0..1 */

/* The current profile's keys; read back with the characters masked. */
WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileEncryptionGet(KeyBuffer* Val);
WLAPI_EXPORT int WLAPI_CALL WLCurrentProfileEncryptionSet(const KeyBuffer* Val);

#if defined(__cplusplus)
}
#endif

#endif /* SKYVANE_WLAPI_H */
