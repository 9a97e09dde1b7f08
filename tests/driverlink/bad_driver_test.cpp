// A driver that answers badly: failed, unanswered, short and malformed
// answers, unknown result codes, a connection that goes away. A small fake
// device on an NT 4 machine stands in for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "driverlink/adapters.h"
#include "driverlink/os.h"
#include "driverlink/uil.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "support/temp_machine.h"

namespace {

// The context the fake returns on connect. Later requests must carry it, which shows the channel
// was not reopened.
constexpr std::uint32_t kContext = 0xC0DE0001;
constexpr std::uint16_t kRecord = 0xFD41;
// Guard value filling record words the code under test must not write.
constexpr std::uint16_t kSentinel = 0xBDBD;

// Request buffer layout as these helpers use it: a 32-bit context at 0, result at 4, function at
// 6, record length at 8, record type at 10, record words from 12. Out-of-range offsets read 0.
std::uint16_t Get16(const platform::DeviceRequest& r, std::size_t offset) {
    std::uint16_t v = 0;
    if (offset + 2 <= r.output.size()) std::memcpy(&v, r.output.data() + offset, 2);
    return v;
}
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t offset) {
    std::uint32_t v = 0;
    if (offset + 4 <= b.size()) std::memcpy(&v, b.data() + offset, 4);
    return v;
}
// Writes that would not fit are skipped, so answers on short buffers stay within the buffer.
void Put16(platform::DeviceRequest& r, std::size_t offset, std::uint16_t v) {
    if (offset + 2 <= r.output.size()) std::memcpy(r.output.data() + offset, &v, 2);
}
void Put32(platform::DeviceRequest& r, std::size_t offset, std::uint32_t v) {
    if (offset + 4 <= r.output.size()) std::memcpy(r.output.data() + offset, &v, 4);
}

/// What a sound driver answers: a context to a connect, an accepted range,
/// and for any other read the record's words 0x5000 + i.
std::uint32_t SaneAnswer(platform::DeviceRequest& r) {
    // The length word counts the type word plus the data words: 6 for the five-word answer to type
    // 0x0827, and 20 for the 19 words given to any other type.
    const std::uint16_t function = Get16(r, 6);
    if (function == UIL_REQ_CONNECT) Put32(r, 0, kContext);
    if (function == UIL_REQ_GET_INFO) {
        if (Get16(r, 10) == 0x0827) {
            const std::uint16_t range[5] = {0, 3, 52, 1, 2};
            Put16(r, 8, 6);
            for (std::size_t i = 0; i < 5; ++i) Put16(r, 12 + 2 * i, range[i]);
        } else {
            Put16(r, 8, 20);
            for (std::size_t i = 0; i < 19; ++i) Put16(r, 12 + 2 * i, static_cast<std::uint16_t>(0x5000 + i));
        }
    }
    Put16(r, 4, UIL_SUCCESS);
    // The whole output buffer is reported as returned.
    r.bytesReturned = static_cast<std::uint32_t>(r.output.size());
    return 0;
}

using Answer = std::function<std::uint32_t(platform::DeviceRequest&)>;

/// An NT 4 machine with a fake driver behind the device WLSKV52<digit>.
class FakeDriverTest : public ::testing::Test {
protected:
    // An NT 4 machine makes the connect look for the WLSKV52<digit> device.
    void SetUp() override {
        ASSERT_TRUE(RegistryWriteString(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                        "CurrentVersion", "4.0"));
        ASSERT_EQ(GetOSType(nullptr), OS_WINNT);
    }
    // Disconnecting keeps an open channel from carrying into the next test.
    void TearDown() override { uil_disconnect(); }

    // Every request is copied into received_ before it is answered, so received_ holds requests as
    // sent. Overrides are tried in insertion order; the first one with a matching function and a
    // non-empty answer wins, and anything else gets SaneAnswer.
    void Publish(char digit = '1') {
        device_ = std::make_unique<platform::InProcessDevice>(
            platform::DeviceObjectName{platform::DeviceObjectName::Kind::NtDevice, std::string("WLSKV52") + digit},
            [this](platform::DeviceRequest& r) {
                received_.emplace_back(r.output.begin(), r.output.end());
                for (auto& [function, answer] : overrides_)
                    if (function == Get16(r, 6) && answer) return answer(r);
                return SaneAnswer(r);
            });
    }
    /// Answers every request of function with answer from now on.
    void Override(std::uint16_t function, Answer answer) { overrides_.emplace_back(function, std::move(answer)); }

    testsupport::TempMachine machine_;
    platform::VirtualClock clock_;
    platform::ScopedClock scopedClock_{clock_};
    std::vector<std::pair<std::uint16_t, Answer>> overrides_;
    std::vector<std::vector<std::uint8_t>> received_;
    std::unique_ptr<platform::InProcessDevice> device_;
};

// copiedWords is how many leading words of the caller's record may change, and lengthWord is the
// value word 0 must then hold.
struct ReadCase {
    const char* name;
    Answer answer;
    int result;
    std::size_t copiedWords;  ///< 0: the caller's record stays untouched
    std::uint16_t lengthWord;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class BadReadTest : public FakeDriverTest, public ::testing::WithParamInterface<ReadCase> {};

// The connect runs sanely and only later reads get the bad answer. The caller's record has length
// 5 (type plus four data words), so at most six words may be written. Afterwards one APPLY request
// must go out carrying kContext, which shows the bad read did not reopen the channel.
TEST_P(BadReadTest, CallerRecordGetsOnlyWhatFits) {
    const ReadCase& c = GetParam();
    Publish();
    ASSERT_EQ(uil_connect(kVendorCode), UIL_SUCCESS);
    Override(UIL_REQ_GET_INFO, c.answer);

    // 14 words: length, type, four data words, then eight sentinel guards.
    std::vector<std::uint16_t> record(6 + 8, kSentinel);  // length 5, then guard words
    record[0] = 5;
    record[1] = kRecord;
    for (std::size_t i = 2; i < 6; ++i) record[i] = static_cast<std::uint16_t>(0x7000 + i);
    const auto before = record;
    EXPECT_EQ(uil_get_info(record.data()), c.result);
    for (std::size_t i = 0; i < record.size(); ++i) {
        if (i < c.copiedWords) continue;
        EXPECT_EQ(record[i], before[i]) << "word " << i << " must stay";
    }
    if (c.copiedWords > 0) {
        EXPECT_EQ(record[0], c.lengthWord);
        EXPECT_EQ(record[2], 0x5000);
    }

    // The channel is unchanged: the next request carries the first context.
    overrides_.clear();
    received_.clear();
    EXPECT_EQ(uil_action(UIL_ACT_APPLY), UIL_SUCCESS);
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(Get32(received_[0], 0), kContext);
}

std::uint32_t Sane(platform::DeviceRequest& r) { return SaneAnswer(r); }

INSTANTIATE_TEST_SUITE_P(
    Answers, BadReadTest,
    ::testing::Values(
        ReadCase{"ControlCallFails",
                 [](platform::DeviceRequest& r) {
                     Sane(r);
                     // The context is zeroed and the call fails, so neither the result word nor
                     // the data can be used.
                     Put32(r, 0, 0);
                     return static_cast<std::uint32_t>(win::ERROR_GEN_FAILURE);
                 },
                 UIL_ERR_NO_DRV, 0, 0},
        ReadCase{"NeverAnswers", [](platform::DeviceRequest&) { return platform::kDeviceNoAnswer; }, UIL_ERR_NO_DRV,
                 0, 0},
        ReadCase{"ReturnsNothing",
                 [](platform::DeviceRequest& r) {
                     Sane(r);
                     r.bytesReturned = 0;
                     return 0u;
                 },
                 UIL_ERR_NO_DRV, 0, 0},
        ReadCase{"ReturnsLessThanTheHeader",
                 [](platform::DeviceRequest& r) {
                     Sane(r);
                     // One byte short of the 12-byte header.
                     r.bytesReturned = 11;
                     return 0u;
                 },
                 UIL_ERR_NO_DRV, 0, 0},
        ReadCase{"ReturnsTheHeader",
                 [](platform::DeviceRequest& r) {
                     Sane(r);
                     // Exactly the header and no record words. The read still succeeds, and six
                     // words come from the answer buffer with length 20.
                     r.bytesReturned = 12;
                     return 0u;
                 },
                 UIL_SUCCESS, 6, 20},
        ReadCase{"UnknownResultCode",
                 [](platform::DeviceRequest& r) {
                     Sane(r);
                     // An unknown result code is passed back unchanged and nothing is copied.
                     Put16(r, 4, 0x1234);
                     return 0u;
                 },
                 0x1234, 0, 0},
        ReadCase{"LengthError",
                 [](platform::DeviceRequest& r) {
                     Sane(r);
                     // A length error is returned, but the six words that fit are still copied.
                     Put16(r, 4, UIL_ERR_LEN);
                     return 0u;
                 },
                 UIL_ERR_LEN, 6, 20},
        ReadCase{"ShorterRecord",
                 [](platform::DeviceRequest& r) {
                     Sane(r);
                     // Length 2 means type plus one data word, so only words 0 to 2 change.
                     Put16(r, 8, 2);
                     return 0u;
                 },
                 UIL_SUCCESS, 3, 2},
        ReadCase{"LengthWordBeyondTheBlock",
                 [](platform::DeviceRequest& r) {
                     Sane(r);
                     // The copy stops at the caller's six words, while word 0 takes the answer's
                     // 0xFFFF.
                     Put16(r, 8, 0xFFFF);
                     return 0u;
                 },
                 UIL_SUCCESS, 6, 0xFFFF}),
    [](const auto& info) { return std::string(info.param.name); });

// Both the caller's length and the answer's length are 0xFFFF. The sent length word must be 4097,
// and record words are written up to index 4097, filled with 0x11 bytes (0x1111); everything from
// 4098 onward stays sentinel.
TEST_F(FakeDriverTest, HugeCallerLengthAndHugeAnswerStopAtTheBlock) {
    Publish();
    ASSERT_EQ(uil_connect(kVendorCode), UIL_SUCCESS);
    Override(UIL_REQ_GET_INFO, [](platform::DeviceRequest& r) {
        Sane(r);
        Put16(r, 8, 0xFFFF);
        for (std::size_t i = 12; i < r.output.size(); ++i) r.output[i] = 0x11;
        return 0u;
    });
    std::vector<std::uint16_t> record(0x10000 + 8, kSentinel);
    record[0] = 0xFFFF;
    record[1] = kRecord;
    EXPECT_EQ(uil_get_info(record.data()), UIL_SUCCESS);
    // The open itself sends at least three requests, so the last request received is this read.
    ASSERT_GT(received_.size(), 3u);
    std::uint16_t sentLength = 0;
    std::memcpy(&sentLength, received_.back().data() + 8, 2);
    EXPECT_EQ(sentLength, 4097);
    EXPECT_EQ(record[0], 0xFFFF);
    EXPECT_EQ(record[4097], 0x1111) << "the last word the block holds";
    EXPECT_TRUE(std::all_of(record.begin() + 4098, record.end(), [](std::uint16_t w) { return w == kSentinel; }));
}

// channelKept means the open left a channel in the slot holding its failure code.
struct OpenCase {
    const char* name;
    std::uint16_t function;  ///< the request answered badly
    Answer answer;
    int result;
    bool channelKept;  ///< the channel stays in the slot with its open result
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class BadOpenTest : public FakeDriverTest, public ::testing::WithParamInterface<OpenCase> {};

// The override is installed before connecting, so the open itself meets the bad answer. A kept
// channel must refuse a reconnect with the same code and send nothing. It also keeps its WLSKV521
// DOS name until disconnect removes it.
TEST_P(BadOpenTest, OpenEndsWithTheRightCode) {
    const OpenCase& c = GetParam();
    Publish();
    Override(c.function, c.answer);
    EXPECT_EQ(uil_connect(kVendorCode), c.result);
    UilChannel* channel = uil_current_channel();
    ASSERT_EQ(channel != nullptr, c.channelKept);
    if (channel != nullptr) {
        EXPECT_EQ(channel->openResult, static_cast<std::uint32_t>(c.result));
        const std::size_t sent = received_.size();
        EXPECT_EQ(uil_channel_connect(channel), c.result);
        EXPECT_EQ(received_.size(), sent) << "a failed open refuses connects without sending";
    }
    char target[260];
    EXPECT_EQ(win::QueryDosDevice("WLSKV521", target, sizeof(target)) != 0, c.channelKept)
        << "a kept channel keeps the DOS name it defined";
    EXPECT_EQ(uil_disconnect(), UIL_SUCCESS);
    EXPECT_EQ(win::QueryDosDevice("WLSKV521", target, sizeof(target)), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, BadOpenTest,
    ::testing::Values(
        OpenCase{"ConnectNeverAnswered", UIL_REQ_CONNECT,
                 [](platform::DeviceRequest&) { return platform::kDeviceNoAnswer; }, UIL_ERR_NO_DRV, false},
        OpenCase{"ConnectAnswerTooShort", UIL_REQ_CONNECT,
                 [](platform::DeviceRequest& r) {
                     Sane(r);
                     // Four bytes carry only the context, not the result word.
                     r.bytesReturned = 4;
                     return 0u;
                 },
                 UIL_ERR_NO_DRV, false},
        OpenCase{"ConnectZeroContext", UIL_REQ_CONNECT,
                 [](platform::DeviceRequest& r) {
                     Sane(r);
                     // A zero context is treated as no driver.
                     Put32(r, 0, 0);
                     return 0u;
                 },
                 UIL_ERR_NO_DRV, false},
        OpenCase{"ConnectUnknownResult", UIL_REQ_CONNECT,
                 [](platform::DeviceRequest& r) {
                     Sane(r);
                     Put16(r, 4, 0x0077);
                     return 0u;
                 },
                 0x77, true},
        OpenCase{"RangeReadFails", UIL_REQ_GET_INFO,
                 [](platform::DeviceRequest&) { return static_cast<std::uint32_t>(win::ERROR_GEN_FAILURE); },
                 UIL_ERR_NO_DRV, false},
        OpenCase{"RangeReadRefused", UIL_REQ_GET_INFO,
                 [](platform::DeviceRequest& r) {
                     Sane(r);
                     Put16(r, 4, UIL_FAILURE);
                     return 0u;
                 },
                 UIL_FAILURE, true},
        OpenCase{"RangeRecordTooShort", UIL_REQ_GET_INFO,
                 [](platform::DeviceRequest& r) {
                     Sane(r);
                     // A range record shorter than the five words sane drivers send yields
                     // UIL_ERR_INCOMP_DRV.
                     Put16(r, 8, 2);
                     return 0u;
                 },
                 UIL_ERR_INCOMP_DRV, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Only digit 3 answers. When its connects arrive, the DOS names tried for digits 1 and 2 must
// already be gone.
TEST_F(FakeDriverTest, DosNamesOfSilentDigitsAreGoneBeforeTheAnsweringOne) {
    Publish('3');
    std::vector<bool> earlierDefined;
    Override(UIL_REQ_CONNECT, [&](platform::DeviceRequest& r) {
        char target[260];
        earlierDefined.push_back(win::QueryDosDevice("WLSKV521", target, sizeof(target)) != 0 ||
                                 win::QueryDosDevice("WLSKV522", target, sizeof(target)) != 0);
        return Sane(r);
    });
    ASSERT_EQ(uil_connect(kVendorCode), UIL_SUCCESS);
    EXPECT_EQ(earlierDefined, std::vector<bool>({false, false}));  // the open's connect and the one after it
    EXPECT_STREQ(uil_current_channel()->deviceName, "WLSKV523");
}

// Once the device is destroyed, reads and writes report no driver, but disconnect still succeeds
// and clears the current channel.
TEST_F(FakeDriverTest, ConnectionThatGoesAwayIsNoDriver) {
    Publish();
    ASSERT_EQ(uil_connect(kVendorCode), UIL_SUCCESS);
    device_.reset();
    std::uint16_t record[3] = {2, kRecord, 0};
    EXPECT_EQ(uil_get_info(record), UIL_ERR_NO_DRV);
    EXPECT_EQ(uil_put_info(record), UIL_ERR_NO_DRV);
    EXPECT_EQ(uil_disconnect(), UIL_SUCCESS);
    EXPECT_EQ(uil_current_channel(), nullptr);
}

// Connect contexts count up: the open's connect stores kContext in block, and the next connect
// stores kContext + 1 in connectBlock. The 0xBAD context in the disconnect answer must not reach
// connectBlock, and a second disconnect fails.
TEST_F(FakeDriverTest, DisconnectKeepsTheConnectContext) {
    Publish();
    std::uint32_t next = kContext;
    Override(UIL_REQ_CONNECT, [&](platform::DeviceRequest& r) {
        Sane(r);
        Put32(r, 0, next++);
        return 0u;
    });
    Override(UIL_REQ_DISCONNECT, [](platform::DeviceRequest& r) {
        Sane(r);
        Put32(r, 0, 0xBAD);
        return 0u;
    });
    ASSERT_EQ(uil_connect(kVendorCode), UIL_SUCCESS);
    UilChannel* channel = uil_current_channel();
    EXPECT_EQ(channel->block.context, kContext);
    EXPECT_EQ(channel->connectBlock.context, kContext + 1) << "later connects answer into the connect block";
    EXPECT_EQ(uil_channel_disconnect(channel), UIL_SUCCESS);
    EXPECT_EQ(channel->connectBlock.context, kContext + 1);
    EXPECT_EQ(uil_channel_disconnect(channel), UIL_FAILURE);
}

}  // namespace
