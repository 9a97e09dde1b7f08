/* The least a console command that asks the driver one thing must do: open
 * the registry store, read one value, and make one round trip of a request
 * block to the driver's device. goals_bench spawns it as the baseline of
 * `cfgtool48 M`.
 *
 *   bench_min_client REGISTRY_DB DEVICE_SOCKET
 *
 * Exit code 0 when every step worked, 1 otherwise. */
#include <sqlite3.h>
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

enum { kBlock = 8204, kHeader = 12, kAnswerHeader = 8 };

static int ReadOneValue(const char* path) {
    sqlite3* db = NULL;
    sqlite3_stmt* stmt = NULL;
    int ok = 0;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE, NULL) == SQLITE_OK &&
        sqlite3_prepare_v2(db,
                           "SELECT v.type, v.data FROM key_values v JOIN keys k ON v.key = k.id "
                           "WHERE k.parent = 0 AND k.name_folded = 'SYSTEM' LIMIT 1",
                           -1, &stmt, NULL) == SQLITE_OK) {
        const int rc = sqlite3_step(stmt);
        ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return ok;
}

static int OneRoundTrip(const char* socketPath) {
    static uint8_t request[kHeader + kBlock];
    static uint8_t answer[kAnswerHeader + kBlock];
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (strlen(socketPath) >= sizeof addr.sun_path) return 0;
    strcpy(addr.sun_path, socketPath);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    int ok = 0;
    if (connect(fd, (struct sockaddr*)&addr, sizeof addr) == 0) {
        const uint32_t code = 0x00170002, inLength = 0, outLength = kBlock;
        memcpy(request, &code, 4);
        memcpy(request + 4, &inLength, 4);
        memcpy(request + 8, &outLength, 4);
        request[kHeader + 6] = 4; /* a record read */
        request[kHeader + 8] = 4;
        request[kHeader + 10] = 0x01;
        request[kHeader + 11] = 0xFC;
        ok = send(fd, request, sizeof request, MSG_NOSIGNAL) == (ssize_t)sizeof request &&
             recv(fd, answer, sizeof answer, 0) >= kAnswerHeader;
    }
    close(fd);
    return ok;
}

int main(int argc, char** argv) {
    if (argc != 3) return 1;
    return ReadOneValue(argv[1]) && OneRoundTrip(argv[2]) ? 0 : 1;
}
