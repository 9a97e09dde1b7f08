// A process killed while it stores the current profile leaves the profile
// entirely as it was or entirely as it was being stored, never a mix.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame.h"
#include "platform/machine.h"
#include "profile_fixture.h"
#include "wlapi.h"
#include "wlapi/store/profile_store.h"

namespace profile_test {
namespace {

const std::string kRoot = "Software\\Skyvane Air\\Driver";

// Two complete versions of profile 1 that differ in every stored value.
struct Version {
    const char* name;
    const char* ssid;
    int channel, pm, ibss, portType;
};
constexpr Version kVersions[2] = {{"Alpha", "net-a", 3, 0, 0, 1}, {"Bravo", "net-b", 11, 1, 1, 3}};

void Apply(const Version& v) {
    WLCurrentProfileNameSet(v.name, static_cast<unsigned>(std::strlen(v.name)));
    WLCurrentProfileDesiredSSIDSet(v.ssid, static_cast<unsigned>(std::strlen(v.ssid)));
    WLCurrentProfileSSIDSet(v.ssid, static_cast<unsigned>(std::strlen(v.ssid)));
    WLCurrentProfileChannelSet(v.channel);
    WLCurrentProfilePMEnabledSet(v.pm);
    WLCurrentProfileCreateIBSSSet(v.ibss);
    WLCurrentProfilePortTypeSet(v.portType);
    wlstore::LibraryProfiles().Record().RTSThreshold = v.channel * 100;
}

// Which version the stored profile is: 0, 1, or -1 for a mix.
int StoredVersion() {
    const std::vector<std::string> lines = DumpTree(kRoot);
    for (int i = 0; i < 2; ++i) {
        const Version& v = kVersions[i];
        const std::vector<std::string> want = {
            "Config01|ConfigName|REG_SZ|" + std::string(v.name),
            "Config01|DesiredSSID|REG_SZ|" + std::string(v.ssid),
            "Config01|OwnSSID|REG_SZ|" + std::string(v.ssid),
            "Config01|OwnChannel|REG_DWORD|" + std::to_string(v.channel),
            "Config01|PMEnabled|REG_DWORD|" + std::to_string(v.pm),
            "Config01|CreateIBSS|REG_DWORD|" + std::to_string(v.ibss),
            "Config01|PortType|REG_DWORD|" + std::to_string(v.portType),
            "Config01|RTSThreshold|REG_DWORD|" + std::to_string(v.channel * 100),
            "|Config01|REG_SZ|" + std::string(v.name),
        };
        bool all = true;
        for (const std::string& line : want) {
            all = all && std::find(lines.begin(), lines.end(), line) != lines.end();
        }
        if (all) return i;
    }
    return -1;
}

class ProfileCrash : public ProfileTest {};

TEST_F(ProfileCrash, KilledStoreLeavesOneWholeVersion) {
    SetWindows("xp");
    ASSERT_EQ(WLInitializeProfiles(), WL_SUCCESS);
    ASSERT_EQ(WLCurrentProfileGet(1), WL_SUCCESS);
    Apply(kVersions[0]);
    ASSERT_EQ(WLCurrentProfileSet(), WL_SUCCESS);
    ASSERT_EQ(StoredVersion(), 0);

    int mixes = 0;
    int kills = 0;
    for (int round = 0; round < 24; ++round) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        // No registry connection may cross the fork: drop ours, both sides
        // open their own.
        platform::UseMachine(machine_->path());
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            platform::UseMachine(machine_->path());
            // Store the two versions in turn until killed; tell the parent
            // right before each store begins.
            for (int i = 1;; ++i) {
                Apply(kVersions[i % 2]);
                char byte = 1;
                if (write(ready[1], &byte, 1) != 1) _exit(2);
                WLCurrentProfileSet();
            }
        }
        close(ready[1]);
        char byte = 0;
        // Let a varying number of stores complete, then kill inside one.
        for (int n = 0; n <= round % 4; ++n) ASSERT_EQ(read(ready[0], &byte, 1), 1);
        usleep(static_cast<useconds_t>((round * 377) % 3000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        close(ready[0]);
        if (WIFSIGNALED(status)) ++kills;
        platform::UseMachine(machine_->path());
        if (StoredVersion() < 0) ++mixes;
    }
    EXPECT_EQ(kills, 24);
    EXPECT_EQ(mixes, 0) << "a killed store left a mix of two profiles";
}

}  // namespace
}  // namespace profile_test
