/*
 * Registers simulated DLLs from export and resource tables, then drives them through the ordinary
 * loader calls. The fake exports return distinct numbers, so a call through the looked-up pointer
 * proves which entry was found. The entry point counts attaches and detaches in globals, which
 * lets a test tie them to the load count. Tables end with an all-zero row, and a module has to be
 * registered before it is loaded.
 */
#include <gtest/gtest.h>

#include "plat/nt.h"
#include "plat/testing/machine.h"
#include "plat/win32.h"

namespace {
class ModuleTest : public plat::testing::Machine {};

int WINAPI first() { return 1; }
int WINAPI second() { return 2; }
using Entry = int(WINAPI*)();
int call(FARPROC p) { return reinterpret_cast<Entry>(p)(); }
int g_data = 42;
int g_attached = 0, g_detached = 0;

// The ordinals leave gaps on purpose: 11 lies between two used ones, so a lookup that treated the
// ordinal as a table index or took the nearest row would show up. Data exports share the table
// with functions and carry the address of the variable itself.
const WIN32_EXPORT kTable[] = {
    {10, "First", reinterpret_cast<LPVOID>(&first)},
    {12, "Second", reinterpret_cast<LPVOID>(&second)},
    {300, "Data", &g_data},
    {0, nullptr, nullptr},
};
const WIN32_EXPORT* WINAPI directory() { return kTable; }
BOOL WINAPI dll_main(HINSTANCE h, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        ++g_attached;
        DisableThreadLibraryCalls(h);
    }
    if (reason == DLL_PROCESS_DETACH) ++g_detached;
    return TRUE;
}

TEST_F(ModuleTest, ExportsAreFoundByNameAndByOrdinal) {
    // The counters are globals, so they start from zero here even if the test runs more than once
    // in the process.
    g_attached = g_detached = 0;
    plat::win32::register_module("board.dll", directory, dll_main);
    HMODULE m = LoadLibraryA("C:\\WINNT\\System32\\BOARD.DLL");
    ASSERT_NE(m, nullptr);
    // Case, directory and the .dll suffix make no difference to which module is meant. This second
    // load only raises the load count to two, so the attach count stays at 1.
    EXPECT_EQ(LoadLibraryA("board"), m);
    EXPECT_EQ(g_attached, 1);
    char path[64];
    EXPECT_EQ(GetModuleFileNameA(m, path, sizeof path), 27u);
    EXPECT_STREQ(path, "C:\\WINNT\\System32\\BOARD.DLL");
    // With room for 5 bytes the path is cut to 4 characters plus the terminator. The return value
    // is then the buffer size, and only the last error tells this from a path that fitted.
    EXPECT_EQ(GetModuleFileNameA(m, path, 5), 5u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_STREQ(path, "C:\\W");
    EXPECT_FALSE(plat::win32::thread_calls_enabled("board"));
    EXPECT_EQ(call(GetProcAddress(m, "Second")), 2);
    EXPECT_EQ(call(GetProcAddress(m, MAKEINTRESOURCEA(10))), 1);
    EXPECT_EQ(reinterpret_cast<int*>(GetProcAddress(m, MAKEINTRESOURCEA(300))), &g_data);
    EXPECT_EQ(GetProcAddress(m, MAKEINTRESOURCEA(11)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(GetProcAddress(m, "first"), nullptr);  // names are exact
    EXPECT_EQ(GetModuleHandleA("board.dll"), m);
    // Two loads need two frees: the first leaves the module attached, and the second runs the
    // detach and makes the handle lookup fail.
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_EQ(g_detached, 0);
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_EQ(g_detached, 1);
    EXPECT_EQ(GetModuleHandleA("board"), nullptr);
    EXPECT_EQ(LoadLibraryA("missing.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}


const char kDialogBytes[] = "dialog";
// Row 108 exists only under type 3. Asking for it as a dialog therefore misses on the name,
// because the dialog type itself is present through row 107.
const WIN32_RESOURCE kResources[] = {
    {5, 107, kDialogBytes, sizeof kDialogBytes},
    {3, 108, nullptr, 0},
    {0, 0, nullptr, 0},
};
const WIN32_RESOURCE* WINAPI resources() { return kResources; }

TEST_F(ModuleTest, ResourcesAreFoundByTypeAndNumberOnly) {
    plat::win32::register_module("page.dll", directory, nullptr, resources);
    plat::win32::register_module("plain.dll", directory);
    HMODULE m = LoadLibraryA("page.dll");
    HMODULE plain = LoadLibraryA("plain.dll");
    ASSERT_NE(m, nullptr);
    HRSRC r = FindResourceA(m, MAKEINTRESOURCEA(107), RT_DIALOG);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(static_cast<const char*>(LockResource(LoadResource(m, r))), "dialog");
    EXPECT_EQ(SizeofResource(m, r), sizeof kDialogBytes);

    struct Miss {
        HMODULE module;
        LPCSTR name, type;
        DWORD error;
    } misses[] = {
        {m, MAKEINTRESOURCEA(108), RT_DIALOG, ERROR_RESOURCE_NAME_NOT_FOUND},
        {m, MAKEINTRESOURCEA(107), RT_BITMAP, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {m, "107", RT_DIALOG, ERROR_RESOURCE_NAME_NOT_FOUND},
        {plain, MAKEINTRESOURCEA(107), RT_DIALOG, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {nullptr, MAKEINTRESOURCEA(107), RT_DIALOG, ERROR_INVALID_HANDLE},
    };
    for (auto& c : misses) {
        // Clearing the last error first keeps the code left by the previous row from passing for
        // this one.
        SetLastError(0);
        EXPECT_EQ(FindResourceA(c.module, c.name, c.type), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    FreeLibrary(plain);
    FreeLibrary(m);
}

}  // namespace
