// The trace log: the once-per-process switch, the head lines, entry and exit
// lines of nested exports, the dumps, and the key-material placeholder.
// Each test runs in its own temporary current directory.
#include <unistd.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "fixture.h"

namespace wlapi_test {
namespace {

// Reads the whole file as raw bytes, so embedded NULs survive. A missing file gives an empty
// string rather than an error, which is what the first test relies on.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LogTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        previous_ = std::filesystem::current_path();
        // mkdtemp rewrites the trailing XXXXXX of this buffer in place, so the pattern must be a
        // writable std::string. It returns null on failure, and the ASSERT then stops SetUp.
        std::string pattern = (std::filesystem::temp_directory_path() / "wlapi-log-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // The tests expect the library's log at dir_/wllog.txt, so the working directory must
        // point here before any log call.
        std::filesystem::current_path(dir_);
        // Runs after the directory change, so the test's first log call checks for wllog.txt in
        // the fresh directory.
        wlapi::testing::ResetLog();
    }
    void TearDown() override {
        // TearDown runs in the reverse order of SetUp. The working directory is restored before
        // the temporary one is deleted, and the error_code form keeps remove_all from throwing out
        // of TearDown.
        wlapi::testing::ResetLog();
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        LibraryTest::TearDown();
    }

    // Creates an empty wllog.txt, truncating any earlier content. The library writes only if this
    // file exists when the first log call is made.
    void CreateLog() { std::ofstream(dir_ / "wllog.txt").flush(); }
    std::string Log() const { return ReadFile(dir_ / "wllog.txt"); }
    /// The log with memory addresses replaced by "ADDRESS" (null stays 0x0).
    std::string MaskedLog() const {
        // At least one hex digit must be nonzero. So "<0x7ffd10>" becomes "<ADDRESS>", while
        // "<0x0>" and "<0x0000>" stay as they are.
        return std::regex_replace(Log(), std::regex("MACAddress at <0x[0-9a-f]*[1-9a-f][0-9a-f]*>"),
                                  "MACAddress at <ADDRESS>");
    }
    static std::string Golden(const char* name) {
        return ReadFile(std::filesystem::path(WLAPI_GOLDEN_DIR) / name);
    }

    std::filesystem::path previous_;
    std::filesystem::path dir_;
};

TEST_F(LogTest, WithoutTheFileNothingIsWrittenForTheRestOfTheProcess) {
    // The first log call finds no file, so logging stays off. Both the direct WLLog and the
    // out-of-range setter leave no file behind.
    EXPECT_EQ(WLLog("x"), -1);
    EXPECT_EQ(WLChannelSet(99), WL_INVALID_PARAMETER);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "wllog.txt"));
    CreateLog();
    // The file now exists, but the earlier decision still holds for this process.
    EXPECT_EQ(WLLog("late"), -1) << "decided at the first log call";
    EXPECT_EQ(WLChannelSet(99), WL_INVALID_PARAMETER);
    EXPECT_EQ(Log(), "");
}

TEST_F(LogTest, ExitLinesAreBuiltEvenWhenLoggingIsOff) {
    // 15 is one above the channel range 0..14. The exit line is still built, and it shows the code
    // in both hex and decimal (0x2329 is 9001).
    EXPECT_EQ(WLChannelSet(15), WL_INVALID_PARAMETER);
    EXPECT_STREQ(wlapi::ReturnString(),
                 "\n<<< function <WLChannelSet> returned [!INTERVAL (0, <=, Val, <=, 14)] "
                 "(WL_INVALID_PARAMETER, 0x2329, 9001)\n");
}

TEST_F(LogTest, ANestedConnectShowsItsOwnEntryAndExitLines) {
    StartSim();
    CreateLog();
    ASSERT_EQ(WLChannelSet(11), WL_SUCCESS);
    ASSERT_EQ(WLChannelSet(-1), WL_INVALID_PARAMETER);
    EXPECT_EQ(Log(), Golden("channel_set_not_connected.txt"));
}

// No StartSim here, so there is no adapter. The connect fails, and the read after it reports no
// data.
TEST_F(LogTest, AFailedConnectLogsTheLowLevelCode) {
    CreateLog();
    EXPECT_EQ(WLConnect(), WL_GENERAL_ERROR);
    int value = 0;
    EXPECT_EQ(WLChannelGet(&value), WL_DATA_NOT_AVAILABLE);
    EXPECT_EQ(Log(), Golden("connect_no_adapter.txt"));
}

TEST_F(LogTest, ReadsAndWritesDumpTheirValues) {
    auto& sim = StartSim();
    sim.SetRecord(0, 0xFC04, TextWords("home", 4));
    CreateLog();

    ASSERT_EQ(WLConnect(), WL_SUCCESS);
    char text[32];
    unsigned size = sizeof text;
    ASSERT_EQ(WLSSIDGet(text, &size), WL_SUCCESS);
    const unsigned char station[6] = {0x02, 0x60, 0x1D, 0xAB, 0xCD, 0xEF};
    ASSERT_EQ(WLOwnMACAddressSet(station), WL_SUCCESS);
    int flag = 0;
    ASSERT_EQ(WLAPModeGet(&flag), WL_SUCCESS);
    // Masking is needed because the MAC-address dump prints the pointer value, which changes from
    // run to run.
    EXPECT_EQ(MaskedLog(), Golden("text_get_connected.txt"));
}

TEST_F(LogTest, Dumps) {
    CreateLog();
    wlapi::LogInt(3);
    wlapi::LogInt(-1);
    wlapi::LogText("hello", 5);
    // The count of 3 covers the embedded NUL, so the text dump must not stop at it.
    wlapi::LogText("A\0B", 3);
    wlapi::LogHexDump("Skyvane\0Air\nWLAN7.44", 20);
    const std::uint8_t address[6] = {0x00, 0x60, 0x1D, 0xAB, 0xCD, 0xEF};
    wlapi::LogMacAddress(address);
    wlapi::LogMacAddress(nullptr);
    EXPECT_EQ(MaskedLog(), Golden("dumps.txt"));
}

TEST_F(LogTest, TheStatusLineShowsTheCompatibilityStatusOfTheMoment) {
    CreateLog();
    // The status is set before the first log call. The head line then shows WL_INCOMPATIBLE
    // instead of the unchecked status in EveryProcessRunAppendsItsOwnHead.
    wlapi::CompatibilityStatus = WL_INCOMPATIBLE;
    EXPECT_EQ(WLLog("%s %d\n", "first", 1), 0);
    EXPECT_EQ(WLLog("second\n"), 0);
    EXPECT_EQ(Log(), "\n *** logfile opened *** \n>>> DAI COMPATIBILITY: current status is WL_INCOMPATIBLE.\n"
                     "first 1\nsecond\n");
}

TEST_F(LogTest, EveryProcessRunAppendsItsOwnHead) {
    {
        // The inner scope closes the stream, so "earlier run" is flushed before the library opens
        // the file. The library appends after it rather than truncating.
        std::ofstream(dir_ / "wllog.txt") << "earlier run\n";
    }
    EXPECT_EQ(WLLog("one\n"), 0);
    wlapi::testing::ResetLog();  // as a second process would start
    EXPECT_EQ(WLLog("two\n"), 0);
    const std::string head = "\n *** logfile opened *** \n>>> DAI COMPATIBILITY: current status is "
                             "WL_COMPATIBILITY_UNCHECKED.\n";
    EXPECT_EQ(Log(), "earlier run\n" + head + "one\n" + head + "two\n");
}

TEST_F(LogTest, KeyMaterialIsNeverWrittenInTheClear) {
    auto& sim = StartSim();
    CreateLog();
    ASSERT_EQ(WLConnect(), WL_SUCCESS);
    const std::string keyText = "SECRETKEYTEXT&&&&abcdefghijklmnopqrstuvwxyz";
    wlapi::StringRecordSet(0x0900, keyText.c_str(), 32);
    std::vector<std::uint16_t> keys(32, 0);  // four keys of a length word and 14 bytes
    keys[0] = 5;
    keys[1] = 0x4553;  // "SE"
    sim.SetRecord(0, 0xFCB0, keys);
    unsigned char block[80];
    unsigned size = sizeof block;
    // The 32-word record fills 64 of the 80 bytes. That is the size the read's placeholder line
    // reports, next to the 32 the write reported.
    EXPECT_EQ(wlapi::BufferRecordGet(0xFCB0, block, &size), WL_SUCCESS);
    const std::string log = Log();
    EXPECT_EQ(log.find("SECRET"), std::string::npos);
    EXPECT_EQ(log.find(" 53 45"), std::string::npos) << "no hex dump of the key bytes either";
    EXPECT_NE(log.find("String of size <32> has value <(key material not logged)>\n"), std::string::npos);
    EXPECT_NE(log.find("String of size <64> has value <(key material not logged)>\n"), std::string::npos);
}

TEST(LogText, PrintableBytesAndBitText) {
    struct Printable {
        const char* bytes;
        int count;
        int expected;
    };
    // The empty row counts as printable. Space and tilde pass. Tab, 0x7F, bytes from 0x80 up, and
    // NUL all fail. OwnNameSet refuses the same bytes.
    const Printable rows[] = {
        {"", 0, 1},        {"hello ~", 7, 1}, {"a\tb", 3, 0},  {"caf\xE9", 4, 0},
        {"\x7F", 1, 0},    {"\x80", 1, 0},    {"A\0B", 3, 0},  {" ", 1, 1},
    };
    for (const Printable& row : rows) {
        EXPECT_EQ(wlapi::WLLogIsPrintString(row.bytes, row.count), row.expected) << row.bytes;
    }
    EXPECT_EQ(wlapi::BitText(3), "0000 0000 0000 0000 0000 0000 0000 0011");
    EXPECT_EQ(wlapi::BitText(0x80000001u), "1000 0000 0000 0000 0000 0000 0000 0001");
    EXPECT_EQ(wlapi::BitText(0xA5F00F5Au), "1010 0101 1111 0000 0000 1111 0101 1010");
    // 32 digits plus 7 separating spaces make 39 characters.
    EXPECT_EQ(wlapi::BitText(0).size(), 39u);
}

}  // namespace
}  // namespace wlapi_test
