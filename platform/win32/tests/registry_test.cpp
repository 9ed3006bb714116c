/*
 * Exercises one registry store from two sides: the Win32 calls, which use HKEY handles, and the
 * kernel-style helpers, which use full \Registry\Machine paths. HKEY_LOCAL_MACHINE corresponds to
 * that prefix, so data written on one side is read back on the other. The last test has several
 * threads work on sibling keys while the main thread lists their parent, and then counts what is
 * left.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plat/nt.h"
#include "plat/testing/machine.h"
#include "plat/win32.h"

namespace {

class RegistryTest : public plat::testing::Machine {};

TEST_F(RegistryTest, UserModeSeesWhatTheKernelStoreHolds) {
    plat::nt::registry_set_dword("\\Registry\\Machine\\Software\\Board", "Units", 4);
    plat::nt::registry_set_string("\\Registry\\Machine\\Software\\Board", "Path", "C:\\fax");
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Board", 0, KEY_READ, &key), ERROR_SUCCESS);
    // The size is both input and output: it goes in as the buffer's capacity and comes back as the
    // data's length. It has to be set again before each read that passes a buffer.
    DWORD type = 0, value = 0, size = sizeof value;
    ASSERT_EQ(RegQueryValueExA(key, "Units", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(value, 4u);
    char text[4];
    size = sizeof text;
    // Four bytes cannot hold the string, so the call fails but still reports the size needed. A
    // caller can use that to allocate and ask again.
    EXPECT_EQ(RegQueryValueExA(key, "Path", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 7u);  // the narrow string and its terminator
    char big[16];
    size = sizeof big;
    ASSERT_EQ(RegQueryValueExA(key, "Path", nullptr, &type, reinterpret_cast<BYTE*>(big), &size), ERROR_SUCCESS);
    EXPECT_STREQ(big, "C:\\fax");
    EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Nothing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, WritesReachTheKernelStore) {
    HKEY key;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Tsp", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              &disposition),
              ERROR_SUCCESS);
    // The disposition separates a key made by this call from one that was already there; both
    // would return ERROR_SUCCESS.
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    const char name[] = "line";
    // For REG_SZ the byte count includes the terminator, so sizeof name passes 5 for "line". The
    // kernel-side read below gives the text without it.
    ASSERT_EQ(RegSetValueExA(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof name), ERROR_SUCCESS);
    DWORD lines = 2;
    ASSERT_EQ(RegSetValueExA(key, "Lines", 0, REG_DWORD, reinterpret_cast<BYTE*>(&lines), 4), ERROR_SUCCESS);
    HKEY sub;
    ASSERT_EQ(RegCreateKeyExA(key, "Unit0", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_SUCCESS);
    // Closing the handle does not remove the key: Unit0 is still listed by the enumeration that
    // follows.
    RegCloseKey(sub);
    char child[32];
    DWORD child_size = sizeof child;
    ASSERT_EQ(RegEnumKeyExA(key, 0, child, &child_size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(child, "Unit0");
    child_size = sizeof child;
    // Indexes count from zero, so with a single child index 1 is already past the end. This error
    // is how an enumeration loop learns to stop.
    EXPECT_EQ(RegEnumKeyExA(key, 1, child, &child_size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegDeleteValueA(key, "Lines"), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(plat::nt::registry_get_string("\\Registry\\Machine\\Software\\Tsp", "Name"), "line");
    EXPECT_FALSE(plat::nt::registry_get_dword("\\Registry\\Machine\\Software\\Tsp", "Lines"));
    // The key is named by its path from the root, since the handle to its parent is closed by now.
    // Only Unit0 goes; Tsp stays.
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Tsp\\Unit0"), ERROR_SUCCESS);
    EXPECT_FALSE(plat::nt::registry_key_exists("\\Registry\\Machine\\Software\\Tsp\\Unit0"));
}

TEST_F(RegistryTest, ThreadsShareTheStoreSafely) {
    constexpr int kThreads = 4, kRounds = 400;
    std::vector<std::unique_ptr<plat::win32::Thread>> threads;
    std::atomic<int> failures{0};
    // A manual-reset event, so that one SetEvent releases every worker; an auto-reset one would
    // let a single thread through.
    HANDLE start = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    for (int t = 0; t < kThreads; ++t) {
        // The loop variable t is captured by value because it changes while the workers live. The
        // failure counter is captured by reference and is atomic, as all workers add to it.
        threads.push_back(std::make_unique<plat::win32::Thread>([t, start, &failures] {
            WaitForSingleObject(start, INFINITE);
            for (DWORD i = 0; i < kRounds; ++i) {
                // Siblings under one parent, created, written, read back and deleted at the same time.
                std::string name = "Software\\Shared\\T" + std::to_string(t) + "_" + std::to_string(i);
                HKEY key;
                if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                    nullptr) != ERROR_SUCCESS) {
                    ++failures;
                    continue;
                }
                DWORD value = i, back = 0, size = sizeof back;
                RegSetValueExA(key, "Round", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), sizeof value);
                // The write's own result is not looked at: if it failed, the read would either
                // fail or give something other than i. Each key has its own thread and round in
                // its name, so a different number would mean that keys got mixed up.
                if (RegQueryValueExA(key, "Round", nullptr, nullptr, reinterpret_cast<BYTE*>(&back), &size) !=
                        ERROR_SUCCESS ||
                    back != i)
                    ++failures;
                RegCloseKey(key);
                // Odd rounds delete their key and even rounds keep it, so deletions run among keys
                // that must survive.
                if (i % 2 && RegDeleteKeyA(HKEY_LOCAL_MACHINE, name.c_str()) != ERROR_SUCCESS) ++failures;
            }
        }));
    }
    SetEvent(start);
    // The lists are thrown away; the point is to walk the parent's children while workers may be
    // adding and removing them.
    for (int i = 0; i < kRounds; ++i) plat::nt::registry_subkeys("\\Registry\\Machine\\Software\\Shared");
    // The joins come before the counter and the store are examined, and before the start event the
    // workers wait on is closed.
    for (auto& t : threads) EXPECT_TRUE(t->join());
    EXPECT_EQ(failures.load(), 0);
    // Each thread keeps the 200 even rounds out of 400, which makes 4 * 400 / 2 = 800 keys. Round
    // 398 is the last one that thread 3 keeps, and its value must still be its own number.
    EXPECT_EQ(plat::nt::registry_subkeys("\\Registry\\Machine\\Software\\Shared").size(),
              static_cast<size_t>(kThreads * kRounds / 2));
    EXPECT_EQ(plat::nt::registry_get_dword("\\Registry\\Machine\\Software\\Shared\\T3_398", "Round"), 398u);
    CloseHandle(start);
}

}  // namespace
