// Reads profiles whose registry values are arbitrary: for each row of the
// value table the input gives a type and raw bytes of any length (or leaves
// the value missing), in the profile key and in the adapter parameter key.
// ProfileValuesRead must keep every text field terminated inside its 256
// bytes, every ranged number inside its range, and write nothing past the
// record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "driverlink/adapters.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "wlapi/store/profile_names.h"
#include "wlapi/store/profile_values.h"

#include "fuzz_support.h"

using namespace wlstore;

namespace {

constexpr char kAdapterKey[] =
    "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0000";

using fuzz::Input;
using World = fuzz::TempMachine;

// Writes one value of the input's choosing, or none.
void PutValue(Input& in, const char* path, const char* name) {
    const std::uint8_t kind = in.Byte();
    if (kind % 4 == 0) return;  // missing
    static const win::DWORD kTypes[] = {win::REG_SZ,        win::REG_DWORD,    win::REG_BINARY,
                                        win::REG_EXPAND_SZ, win::REG_MULTI_SZ, win::REG_NONE};
    const win::DWORD type = kTypes[(kind / 4) % 6];
    std::size_t length = in.Word() % 600;
    std::vector<std::uint8_t> bytes(length);
    for (auto& b : bytes) b = in.Byte();
    win::HKEY key = nullptr;
    if (win::RegCreateKeyEx(win::HKEY_LOCAL_MACHINE, path, win::KEY_ALL_ACCESS, &key) !=
        win::ERROR_SUCCESS) {
        return;
    }
    win::RegSetValueEx(key, name, type, bytes.data(), static_cast<win::DWORD>(bytes.size()));
    win::RegCloseKey(key);
}

void Check(const recVeloranInfo& r, const ProfileValueTable& table) {
    for (const ProfileValueRow& row : table) {
        if (row.type == kRowText) {
            if (std::memchr(r.*row.text, 0, kTextFieldSize) == nullptr) std::abort();
        } else if (row.hasRange && row.readScope != VALUE_SCOPE_NEVER) {
            const std::uint32_t v = r.*row.number;
            if (v < row.minimum || v > row.maximum) std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    Input in{data, size, 0};
    const std::string profileKey = ProfileKeyPath(1);
    const TableVariant variant = in.Byte() & 1 ? TableVariant::Applet : TableVariant::Library;
    const ProfileValueTable& table = GetProfileValueTable(variant);
    {
        platform::RegistryBatch batch;
        RegistryDeleteTree(win::HKEY_LOCAL_MACHINE, profileKey.c_str());
        RegistryDeleteTree(win::HKEY_LOCAL_MACHINE, kAdapterKey);
        for (const ProfileValueRow& row : table) {
            PutValue(in, profileKey.c_str(), row.name);
            PutValue(in, kAdapterKey, row.name);
        }
    }

    struct Guarded {
        recVeloranInfo record;
        std::uint8_t guard[64];
    };
    auto out = std::make_unique<Guarded>();
    std::memset(out.get(), 0xbd, sizeof *out);
    for (TextField* f :
         {&out->record.szEncryption, &out->record.szDesiredSSID, &out->record.szOwnSSID,
          &out->record.szOwnName, &out->record.NetworkAddress, &out->record.szConfigName}) {
        (*f)[kTextFieldSize - 1] = '\0';
    }
    ProfileValuesRead(out->record, VALUE_SCOPE_PROFILE | VALUE_SCOPE_ADAPTER, table,
                      {profileKey.c_str(), kAdapterKey});
    Check(out->record, table);
    for (std::uint8_t g : out->guard) {
        if (g != 0xbd) std::abort();
    }

    auto names = std::make_unique<ProfileNames>();
    names->Load();
    if (std::memchr(names->Slot(1), 0, kTextFieldSize) == nullptr) std::abort();
    return 0;
}
