#pragma once
// Named defaults of everything the console treats as a setting. The window and
// the clients take them from a Settings value, so tests can point them at
// loopback peers; the product uses the defaults as they stand.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "exchanges/exchange_entry.h"

namespace facedesk {

struct Samples {
    // Cloud application of the hidden page.
    std::string appId = "0EC8D9123C17BD5CFCEB194C8F44F320";
    std::string appKey = "1BBD292A8224F32EB05FE9C268A6663A";
    std::string appSecret = "7B97645BA9DE760E3972F4782348FB0F";

    std::string device1 = "4A2198A20979E2B6";
    std::string device2 = "1F53A0A5ED8B24D2";
    std::string device3 = "3DB42C86A43565C2";
    std::string device4 = "ADBBDCDB2990971D";
    std::string deviceTag = "test001";

    std::string person1 = "46DA694ED3A9DBB03C238BD25C561D58";
    std::string person2 = "4F7C7138064D004CCC523FB25D2E0F2F";
    std::string person3 = "CBE3CA1659D697B10F5181751F5440FC";
    std::string person4 = "22158C6D44D6AD16EAA96A02A403605C";
    std::string person5 = "39F256DC642BCE41E893CFD3B14EC9E8";
    std::string person6 = "32B750D5B76C1119830B08AE63ABFAC1";
    std::string person7 = "20F2A826EA09C3F5AC9B77440EDD814F";
    std::string photo1 = "7191373C3A46F915B97ECE0FE562B000";
    std::string photo2 = "78D481796DBDD7F54B76200AA35993E3";

    // The sample person record of "人员录入".
    std::string personName = "张小明";
    std::string personIdNo = "110101199003071234";
    std::string personPhone = "13800138";
};

struct Settings {
    // Base URL of the cloud open platform (port 8006, path "/").
    std::string cloudUrlRoot = "http://127.0.0.1:8006/";
    // Terminals leave the factory with this password.
    std::string factoryPassword = "12345678";
    // Pre-filled DNS server of the network group.
    std::string dnsDefault = "114.114.114.114";
    // Host of the record collector that "测试发送记录" posts to (port 9901 fixed).
    std::string recordCollectorHost = "127.0.0.1";

    // Fixed in the product; tests move them.
    int terminalHttpPort = 8090;
    int terminalFtpPort = 8010;
    int callbackPort = 9901;
    std::string pushHost = "127.0.0.1";
    int pushPort = 9921;
    int recordCollectorPort = 9901;

    // --- Site and batch operations ---
    // Terminals a batch works on at the same time (1 to 64).
    int batchConcurrency = 8;
    // Heartbeat interval assumed for a terminal until two heartbeats show its own (s).
    int heartbeatIntervalS = 30;

    Samples samples;

    // Limits of every exchange with a terminal or the platform.
    // Largest HTTP reply body accepted; the transfer stops as soon as it is passed.
    std::size_t httpReplyCapBytes = 16 * 1024 * 1024;
    // Longest a whole HTTP exchange may take, connect to last byte (ms).
    long httpDeadlineMs = 30000;
    // Largest photo a download accepts; a larger one is refused or cut off.
    std::size_t ftpPhotoCapBytes = 64 * 1024 * 1024;
    // A download slower than this (bytes/s) for ftpLowSpeedTimeS seconds is given up.
    long ftpLowSpeedBytesPerSecond = 1024;
    long ftpLowSpeedTimeS = 15;
    // Longest a whole photo download may take (ms).
    long ftpDeadlineMs = 120000;

    // Callback server and information panel limits.
    // Bodies of all callbacks being received at once; past it new ones get 503.
    std::size_t callbackBodyBudget = 64 * 1024 * 1024;
    // Open connections one peer address may hold, so one host cannot take every slot.
    unsigned callbackConnectionsPerAddress = 64;
    // Lines the information panel keeps; older ones leave the view.
    int panelLineCap = 100000;

    // Where every exchange is recorded; none: nothing is recorded.
    std::shared_ptr<ExchangeRecorder> recorder;

    // The exchange log.
    // Entries the view keeps in memory.
    std::size_t exchangeRingCapacity = 10000;
    // Day files older than this many days are removed.
    int exchangeRetentionDays = 30;
    // Day files beyond this total are removed, oldest first.
    std::uint64_t exchangeDiskLimitBytes = 1ull << 30;
    // Passwords, the app secret, the token and the sign shown as sent (else "***").
    bool exchangeShowSecrets = false;
};

}  // namespace facedesk
