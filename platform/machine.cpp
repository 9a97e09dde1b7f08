/*
 * Locates, creates and seeds the directory that holds one emulated Windows computer. MachineDir
 * resolves that location once per process under a mutex, and UseMachine can replace it after
 * resetting the registry store. EnsureMachine builds the directory tree and creates the store
 * file. It then runs FillDefaults, which writes the version and computer-name keys through the win
 * registry calls inside a RegistryBatch and adds a 'created' marker row, so later runs skip the
 * filling. WindowsDir and SystemDir derive their paths from MachineDir.
 */
#include "platform/machine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/registry.h"
#include "platform/registry_store.h"
#include "platform/version.h"

namespace platform {
namespace {

std::mutex machineMutex;
// Set by MachineDir on first use or by UseMachine; read and written only under machineMutex.
std::optional<std::filesystem::path> machineDir;

// Creates dir and its missing parents with mode 0755 (never writable by
// other users, whatever the umask).
bool MakeDirs(const std::filesystem::path& dir, std::string* error) {
    std::filesystem::path partial;
    // Builds the path one component at a time. For an absolute path the first mkdir is on "/",
    // which fails with EEXIST and is skipped, as is every directory that already exists.
    for (const auto& part : dir) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
            if (error) *error = "cannot create " + partial.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    // EEXIST also comes back when a component is a plain file, so the final path is checked to be
    // a directory.
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error) *error = dir.string() + " is not a directory";
        return false;
    }
    return true;
}

std::string HostComputerName() {
    char host[256] = {};
    // The buffer is zeroed and gethostname gets one byte less, so the name stays NUL-terminated
    // even when truncated; on failure the name is made empty.
    if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    std::string name;
    // Windows derives the NetBIOS name from the first label, upper-case,
    // at most 15 characters.
    for (const char* p = host;
         *p != '\0' && *p != '.' && name.size() < win::MAX_COMPUTERNAME_LENGTH; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        // Letters and digits are upper-cased, '-' and '_' are kept and anything else becomes '-':
        // host "my box.lan" gives "MY-BOX", since the loop stops at the first dot.
        name += std::isalnum(c) || c == '-' || c == '_' ? static_cast<char>(std::toupper(c)) : '-';
    }
    // An empty host name, or one that starts with a dot, falls back to a fixed name.
    return name.empty() ? "SKYVANE" : name;
}

win::LONG SetString(win::HKEY key, const char* name, const std::string& value) {
    // The byte count includes the terminating NUL, so the stored REG_SZ data carries it: "5.1" is
    // stored as 4 bytes.
    return win::RegSetValueEx(key, name, win::REG_SZ,
                              reinterpret_cast<const win::BYTE*>(value.c_str()),
                              static_cast<win::DWORD>(value.size() + 1));
}

win::LONG WriteKey(const char* path,
                   std::initializer_list<std::pair<const char*, std::string>> values) {
    win::HKEY key = nullptr;
    // Opens or creates the key below HKEY_LOCAL_MACHINE. Values are written in order and writing
    // stops at the first failure, whose code is returned after the key is closed.
    win::LONG e = win::RegCreateKeyEx(win::HKEY_LOCAL_MACHINE, path, win::KEY_ALL_ACCESS, &key);
    if (e != win::ERROR_SUCCESS) return e;
    for (const auto& [name, value] : values) {
        e = SetString(key, name, value);
        if (e != win::ERROR_SUCCESS) break;
    }
    win::RegCloseKey(key);
    return e;
}

// Fills a new machine's registry once: the marker row and the defaults are
// written in one transaction, so of two processes racing, one does it.
// Whether the machine's defaults are in the store (ERROR_SUCCESS: yes,
// ERROR_FILE_NOT_FOUND: no, else why it cannot be told).
win::LONG CheckFilled(detail::StoreCall& call) {
    // The 'created' row is the marker: a row means filled, no row means not filled yet.
    int rc = SQLITE_OK;
    sqlite3_stmt* raw = call.Statement("SELECT 1 FROM machine WHERE name = 'created'", &rc);
    if (raw == nullptr) return call.Error(rc);
    detail::Stmt probe(raw);
    rc = probe.Step();
    if (rc == SQLITE_ROW) return win::ERROR_SUCCESS;
    if (rc == SQLITE_DONE) return win::ERROR_FILE_NOT_FOUND;
    return call.Error(rc);
}

win::LONG FillDefaults() {
    {
        detail::StoreCall call;
        win::LONG e = call.Open();
        if (e != win::ERROR_SUCCESS) return e;
        e = CheckFilled(call);
        if (e != win::ERROR_FILE_NOT_FOUND) return e;
    }
    // The batch is begun before the StoreCall opens, and the marker is checked again inside it,
    // because another process may have filled the machine since the first check; only a caller
    // that still finds no marker writes.
    RegistryBatch batch;
    detail::StoreCall call;
    win::LONG e = call.Open();
    if (e != win::ERROR_SUCCESS) return e;
    e = CheckFilled(call);
    if (e != win::ERROR_FILE_NOT_FOUND) return e;
    int rc = SQLITE_OK;
    sqlite3_stmt* raw = nullptr;
    // The keys go through the public registry calls while the batch is open; the marker row is
    // inserted last, so a failure in any key leaves it unwritten.
    e = WriteKey("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                 {{"ProductName", "Microsoft Windows XP"},
                  {"CurrentVersion", "5.1"},
                  {"CurrentBuildNumber", "2600"},
                  {"CSDVersion", "Service Pack 2"},
                  {"SystemRoot", "C:\\WINDOWS"}});
    if (e == win::ERROR_SUCCESS) {
        e = WriteKey("SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
                     {{"ComputerName", HostComputerName()}});
    }
    if (e == win::ERROR_SUCCESS) {
        raw = call.Statement("INSERT INTO machine(name, value) VALUES('created', datetime('now'))",
                             &rc);
        if (raw == nullptr) return call.Error(rc);
        detail::Stmt mark(raw);
        rc = mark.Step();
        if (rc != SQLITE_DONE) e = call.Error(rc);
    }
    // On any failure the batch is abandoned, so neither the defaults nor the marker are committed.
    if (e != win::ERROR_SUCCESS) {
        batch.Abandon();
        return e;
    }
    return batch.Commit();
}

}  // namespace

std::filesystem::path DefaultMachineDir() {
    // XDG_STATE_HOME counts only when it is an absolute path. Otherwise HOME, or /tmp when HOME is
    // unset or empty, gets .local/state appended: HOME=/home/u gives
    // /home/u/.local/state/…/machine.
    const char* state = std::getenv("XDG_STATE_HOME");
    std::filesystem::path base;
    if (state != nullptr && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home != nullptr && home[0] != '\0' ? home : "/tmp") /
               ".local" / "state";
    }
    return base / "skyvane-air" / "machine";
}

std::filesystem::path MachineDir() {
    // Resolved once under the lock; later calls return the stored path even if the environment
    // changes.
    std::lock_guard lock(machineMutex);
    if (!machineDir) {
        const char* env = std::getenv("SKYVANE_MACHINE");
        if (env != nullptr && env[0] != '\0') {
            std::error_code ec;
            // A relative SKYVANE_MACHINE is made absolute against the current directory at first
            // use, so a later chdir does not move the machine; if that fails, the raw value is
            // kept.
            auto abs = std::filesystem::absolute(env, ec);
            machineDir = ec ? std::filesystem::path(env) : abs;
        } else {
            machineDir = DefaultMachineDir();
        }
    }
    return *machineDir;
}

void UseMachine(const std::filesystem::path& dir) {
    // The old machine's store is reset before the path changes, and the absolute path is computed
    // before the lock is taken.
    detail::ResetStore();
    std::error_code ec;
    auto abs = std::filesystem::absolute(dir, ec);
    std::lock_guard lock(machineMutex);
    machineDir = ec ? dir : abs;
}

bool EnsureMachine(std::string* error) {
    const auto dir = MachineDir();
    // The empty path stands for the machine directory itself, which is created first; the
    // subdirectories follow in order, so windows exists before windows/system32.
    for (const auto& sub : {std::filesystem::path(), std::filesystem::path("windows"),
                            std::filesystem::path("windows") / "system32",
                            std::filesystem::path("Device"), std::filesystem::path("DosDevices")}) {
        if (!MakeDirs(sub.empty() ? dir : dir / sub, error)) return false;
    }
    std::string why;
    // The store file comes first, then the defaults; why collects only CreateStoreFile's reason.
    win::LONG e = detail::CreateStoreFile(&why);
    if (e == win::ERROR_SUCCESS) e = FillDefaults();
    if (e != win::ERROR_SUCCESS) {
        if (error) {
            *error = why.empty() ? detail::StoreHealth() : why;
            if (error->empty())
                *error = "the registry of " + dir.string() + " cannot be written (error " +
                         std::to_string(e) + ")";
        }
        return false;
    }
    return true;
}

std::filesystem::path WindowsDir() {
    return MachineDir() / "windows";
}

std::filesystem::path SystemDir() {
    // GetVersionEx may change the last error, so it is saved and restored; callers of SystemDir
    // see the error they had before.
    const win::DWORD lastError = win::GetLastError();
    win::OSVERSIONINFO info{};
    info.dwOSVersionInfoSize = sizeof info;
    // Only the 9x platform id selects "system"; a failed version query counts as the NT family.
    const bool nineX =
        win::GetVersionEx(&info) && info.dwPlatformId == win::VER_PLATFORM_WIN32_WINDOWS;
    win::SetLastError(lastError);
    return WindowsDir() / (nineX ? "system" : "system32");
}

}  // namespace platform
