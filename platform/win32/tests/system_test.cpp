/*
 * Covers the system services around a program: service states, shared memory with security
 * descriptors, child processes, the event log, version queries and path helpers. Most tests
 * prepare the simulated machine through plat::win32 hooks, make the Win32 calls a program would
 * make, and then read back what the machine recorded. Hooks such as a registered tool or a set
 * service state must come before the calls that depend on them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "plat/testing/machine.h"
#include "plat/win32.h"

namespace {

class SystemTest : public plat::testing::Machine {};

TEST_F(SystemTest, ServicesAnswerTheirStateAndMissingOnesDoNotOpen) {
    plat::win32::set_service("wfax", SERVICE_START_PENDING);
    SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    ASSERT_NE(scm, nullptr);
    EXPECT_EQ(OpenServiceA(scm, "Fax", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
    // Service names match without regard to case, so WFAX opens the service set up as wfax.
    SC_HANDLE s = OpenServiceA(scm, "WFAX", SERVICE_QUERY_STATUS);
    ASSERT_NE(s, nullptr);
    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(s, &status));
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_START_PENDING));
    // The state changes while the handle is open, and the next query must show it: the status is
    // looked up per query, not fixed when the service is opened.
    plat::win32::set_service("wfax", SERVICE_STOPPED);
    ASSERT_TRUE(QueryServiceStatus(s, &status));
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_FALSE(QueryServiceStatus(reinterpret_cast<SC_HANDLE>(scm), nullptr));
    EXPECT_TRUE(CloseServiceHandle(s));
    EXPECT_TRUE(CloseServiceHandle(scm));
    // The record holds each attempt in order, the failed one included, with the name as the caller
    // spelled it and the access mask in hex. SERVICE_ALL_ACCESS shows as 0xf01ff and
    // SERVICE_QUERY_STATUS as 0x4.
    EXPECT_EQ(plat::win32::service_opens(), (std::vector<std::string>{"Fax:0xf01ff", "WFAX:0x4"}));
}

TEST_F(SystemTest, MappingKeepsItsDescriptorAndIsSharedByName) {
    // Each refused text breaks one thing: no entry after D:, the unknown account XX, no G: part,
    // and a last entry without its closing parenthesis. The first row shows that a space between
    // entries is accepted.
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {{"O:SYG:SYD:(A;;GR;;;NS) (A;;GA;;;SY)", true}, {"O:BAG:BAD:(A;;GR;;;WD)(A;;GA;;;BA)", true},
                 {"O:BAG:BAD:", false},                        {"O:BAG:BAD:(A;;GR;;;XX)", false},
                 {"O:BAD:(A;;GR;;;WD)", false},                {"O:BAG:BAD:(A;;GR;;;WD", false}};
    for (auto& c : cases) {
        // Stays null when the conversion fails, and LocalFree accepts null, so both outcomes share
        // one cleanup path.
        PSECURITY_DESCRIPTOR sd = nullptr;
        EXPECT_EQ(ConvertStringSecurityDescriptorToSecurityDescriptorA(c.text, SDDL_REVISION_1, &sd, nullptr) != 0,
                  c.valid)
            << c.text;
        LocalFree(sd);
    }
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(cases[0].text, SDDL_REVISION_1, &sd, nullptr));
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, TRUE};
    HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, 0, 64, "Shared");
    // The descriptor is freed as soon as the mapping exists. The security text read back further
    // down must therefore come from what the mapping kept, not from this memory.
    LocalFree(sd);
    ASSERT_NE(m, nullptr);
    // A length of 0 maps the whole object, here 64 bytes.
    auto* view = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    std::strcpy(view + 4, "record");
    // A second handle and view, opened by name, must show the bytes written through the first
    // view.
    HANDLE reader = OpenFileMappingA(FILE_MAP_READ, FALSE, "Shared");
    auto* seen = static_cast<const char*>(MapViewOfFile(reader, FILE_MAP_READ, 0, 0, 64));
    EXPECT_STREQ(seen + 4, "record");
    EXPECT_EQ(plat::win32::mapping_security("Shared"), cases[0].text);
    EXPECT_TRUE(plat::win32::mapping_inheritable("Shared"));
    EXPECT_EQ(plat::win32::mapping_bytes("Shared").size(), 64u);
    // One byte more than the mapping holds is refused rather than cut down to 64.
    EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 65), nullptr);
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_FALSE(UnmapViewOfFile(view + 1));
    CloseHandle(reader);
    CloseHandle(m);
    EXPECT_FALSE(plat::win32::mapping_exists("Shared"));
    // Makes the following creation fail with the chosen error, so that callers' failure paths can
    // be reached with valid arguments.
    plat::win32::fail_mapping(ERROR_ACCESS_DENIED);
    EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, "Shared"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(SystemTest, ToolRunsWriteToTheirInheritedOutput) {
    // The callback stands in for the program: it receives the command line, its output text goes
    // to the child's standard output, and its return value becomes the exit code. The ul suffix
    // gives the lambda an unsigned long return type.
    plat::win32::register_tool("cardwake", [](const std::string& line, std::string& out) {
        out = "ran " + line;
        return 7ul;
    });
    // The process id in the name keeps test processes that run at the same time from sharing a
    // log.
    auto log = std::filesystem::temp_directory_path() / ("system_test_tool-" + std::to_string(::getpid()) + ".log");
    // The TRUE makes the file handle inheritable. Together with the inherit flag of CreateProcessA
    // and STARTF_USESTDHANDLES, it is what lets the child write to this file.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE h = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = h;
    PROCESS_INFORMATION pi{};
    // CreateProcessA takes a non-const command line, so this is an array and not a string literal.
    // With no application name given, the program is the quoted first part of the line.
    char command[] = "\"C:\\tools\\cardwake\" -n";
    ASSERT_TRUE(CreateProcessA(nullptr, command, nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr, &si, &pi));
    EXPECT_EQ(WaitForSingleObject(pi.hThread, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 7u);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(h);
    char other[] = "notepad.exe";
    // No tool is registered under this name, so the start fails, and the list of runs below still
    // holds one entry.
    EXPECT_FALSE(CreateProcessA(nullptr, other, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi));
    ASSERT_EQ(plat::win32::tool_runs().size(), 1u);
    EXPECT_TRUE(plat::win32::tool_runs()[0].redirected);
    // The recorded program has lost its quotes and uses forward slashes, while the tool itself was
    // given the command line unchanged, as the log's text shows.
    EXPECT_EQ(plat::win32::tool_runs()[0].program, "C:/tools/cardwake");
    EXPECT_EQ(plat::win32::tool_runs()[0].arguments, "-n");
    FILE* f = std::fopen(log.c_str(), "rb");
    // The zero fill and the limit of 63 bytes leave a terminator after whatever is read.
    char text[64] = {};
    ASSERT_NE(f, nullptr);
    EXPECT_GT(std::fread(text, 1, sizeof text - 1, f), 0u);
    std::fclose(f);
    std::filesystem::remove(log);
    EXPECT_STREQ(text, "ran \"C:\\tools\\cardwake\" -n");
}

TEST_F(SystemTest, OpenProcessFindsOnlyProcessesThatRun) {
    HANDLE self = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, GetCurrentProcessId());
    ASSERT_NE(self, nullptr);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(self, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    CloseHandle(self);
    // Zero and a number that no running process is expected to have are both refused as bad
    // parameters, not as missing files or denied access.
    for (DWORD gone : {0u, 99999999u}) {
        EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, gone), nullptr) << gone;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

TEST_F(SystemTest, EventLogAndVersionAndShortPaths) {
    HANDLE src = RegisterEventSourceA(nullptr, "Source");
    // The empty first string must be kept: the strings are told apart by position, and dropping it
    // would move "1F" into its place.
    LPCSTR strings[] = {"", "1F"};
    EXPECT_TRUE(ReportEventA(src, EVENTLOG_ERROR_TYPE, 2, 0xC000000E, nullptr, 2, 0, strings, nullptr));
    EXPECT_EQ(plat::win32::open_event_sources(), 1u);
    EXPECT_TRUE(DeregisterEventSource(src));
    EXPECT_EQ(plat::win32::open_event_sources(), 0u);
    // Read after the source is closed: the count of open sources falls back to 0, but the entries
    // remain.
    auto log = plat::win32::event_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].id, 0xC000000Eu);
    EXPECT_EQ(log[0].strings, (std::vector<std::string>{"", "1F"}));

    OSVERSIONINFOEXA ex{};
    ex.dwOSVersionInfoSize = sizeof ex;
    plat::win32::set_os_version(VER_PLATFORM_WIN32_NT, 5, 2, true);
    // The size field tells the call which structure it was given. With this version set, the
    // extended one is refused and the plain one works, so callers need to be ready to fall back to
    // the smaller structure.
    EXPECT_FALSE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex)));
    OSVERSIONINFOA plain{};
    plain.dwOSVersionInfoSize = sizeof plain;
    ASSERT_TRUE(GetVersionExA(&plain));
    EXPECT_EQ(plain.dwMinorVersion, 2u);

    char out[64];
    EXPECT_EQ(GetShortPathNameA("/nonexistent/file", out, sizeof out), 0u);
    // The buffer is too small, so the result is the size needed: one character for the path and
    // one for the terminator. Zero, as in the line above, means failure.
    EXPECT_EQ(GetShortPathNameA("/", out, 1), 2u);
    setenv("SYSTEM_TEST_DIR", "/x", 1);
    // The variable expands to 2 characters, \a adds 2 and the space 1. The unknown %NONE% stays as
    // written with 6, which makes 11 plus the terminator.
    EXPECT_EQ(ExpandEnvironmentStringsA("%SYSTEM_TEST_DIR%\\a %NONE%", out, sizeof out), 12u);  // with its terminator
    EXPECT_STREQ(out, "/x\\a %NONE%");
}

}  // namespace
