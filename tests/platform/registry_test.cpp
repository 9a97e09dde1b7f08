#include <gtest/gtest.h>

#include <cstring>

#include "platform/registry.h"
#include "platform/version.h"
#include "support/temp_machine.h"

using namespace win;

TEST(RegistrySmoke, WritesAndReadsBack) {
    testsupport::TempMachine machine;
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test\\A", KEY_ALL_ACCESS, &key, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    DWORD v = 0x1234;
    ASSERT_EQ(RegSetValueEx(key, "Dw", REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
    DWORD out = 0, type = 0, size = 4;
    ASSERT_EQ(RegQueryValueEx(key, "dW", &type, reinterpret_cast<BYTE*>(&out), &size), ERROR_SUCCESS);
    EXPECT_EQ(out, 0x1234u);
    EXPECT_EQ(type, REG_DWORD);
    RegCloseKey(key);
    OSVERSIONINFO info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionEx(&info));
    EXPECT_EQ(info.dwMajorVersion, 5u);
    EXPECT_STREQ(info.szCSDVersion, "Service Pack 2");
}
