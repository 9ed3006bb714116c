// The rest of user mode that the telephony provider uses: the service control manager, named file
// mappings with security descriptors from their string form, plain files, process start, the event
// log, the platform version and the environment.
#pragma once

#include "win32/base.h"
#include "win32/file.h"

#include <cstdarg>

// ---- service control manager
typedef struct SC_HANDLE__* SC_HANDLE;
#define SC_MANAGER_ALL_ACCESS 0xF003F
#define SC_MANAGER_CONNECT 0x0001
#define SERVICE_QUERY_STATUS 0x0004
#define SERVICE_ALL_ACCESS 0xF01FF
#define SERVICE_STOPPED 1
#define SERVICE_START_PENDING 2
#define SERVICE_STOP_PENDING 3
#define SERVICE_RUNNING 4
#define SERVICE_CONTROL_STOP 0x00000001
#define ERROR_SERVICE_REQUEST_TIMEOUT 1053L
#define ERROR_SERVICE_ALREADY_RUNNING 1056L
#define ERROR_SERVICE_DOES_NOT_EXIST 1060L
#define ERROR_SERVICE_NOT_ACTIVE 1062L

typedef struct _SERVICE_STATUS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
} SERVICE_STATUS, *LPSERVICE_STATUS;

// ---- file mappings and security descriptors
#define PAGE_READWRITE 0x04
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_ALL_ACCESS 0xF001F
#define SDDL_REVISION_1 1
typedef PVOID PSECURITY_DESCRIPTOR;
typedef HANDLE HLOCAL;

// ---- processes
#define DETACHED_PROCESS 0x00000008
#define CREATE_NO_WINDOW 0x08000000
#define STARTF_USESTDHANDLES 0x00000100

typedef struct _STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved, lpDesktop, lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute, dwFlags;
    WORD wShowWindow, cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput, hStdOutput, hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;

typedef struct _PROCESS_INFORMATION {
    HANDLE hProcess, hThread;
    DWORD dwProcessId, dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

// ---- event log
#define EVENTLOG_ERROR_TYPE 0x0001
#define EVENTLOG_WARNING_TYPE 0x0002
#define EVENTLOG_INFORMATION_TYPE 0x0004

// ---- messages of a module's message table
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800

// ---- files
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010

// ---- version
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2
typedef struct _OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize, dwMajorVersion, dwMinorVersion, dwBuildNumber, dwPlatformId;
    CHAR szCSDVersion[128];
} OSVERSIONINFOA, *LPOSVERSIONINFOA;
typedef struct _OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize, dwMajorVersion, dwMinorVersion, dwBuildNumber, dwPlatformId;
    CHAR szCSDVersion[128];
    WORD wServicePackMajor, wServicePackMinor, wSuiteMask;
    BYTE wProductType, wReserved;
} OSVERSIONINFOEXA, *LPOSVERSIONINFOEXA;

extern "C" {
SC_HANDLE WINAPI OpenSCManagerA(LPCSTR machine, LPCSTR database, DWORD access);
SC_HANDLE WINAPI OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD access);
BOOL WINAPI QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status);
// Moves a stopped service to start-pending (or running, when it starts at once).
BOOL WINAPI StartServiceA(SC_HANDLE service, DWORD argument_count, LPCSTR* arguments);
// SERVICE_CONTROL_STOP only; *status gets the state after the control.
BOOL WINAPI ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status);
BOOL WINAPI CloseServiceHandle(SC_HANDLE handle);

BOOL WINAPI ConvertStringSecurityDescriptorToSecurityDescriptorA(LPCSTR text, DWORD revision,
                                                                 PSECURITY_DESCRIPTOR* descriptor, PULONG size);
HLOCAL WINAPI LocalFree(HLOCAL memory);
// Paging-file backed only (file = INVALID_HANDLE_VALUE).
HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect, DWORD size_high,
                                 DWORD size_low, LPCSTR name);
HANDLE WINAPI OpenFileMappingA(DWORD access, BOOL inherit, LPCSTR name);
LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low, SIZE_T bytes);
BOOL WINAPI UnmapViewOfFile(LPCVOID view);

BOOL WINAPI WriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped);
// The stand-in's file system has no 8.3 names: the short form of an existing path is the path.
DWORD WINAPI GetShortPathNameA(LPCSTR path, LPSTR short_path, DWORD size);
DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR text, LPSTR out, DWORD size);
DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR out, DWORD size);

// Starts one of the tools a test registered (plat/win32.h); the tool runs to its end inside the call.
BOOL WINAPI CreateProcessA(LPCSTR application, LPSTR command_line, LPSECURITY_ATTRIBUTES process_security,
                           LPSECURITY_ATTRIBUTES thread_security, BOOL inherit_handles, DWORD flags, LPVOID environment,
                           LPCSTR directory, LPSTARTUPINFOA startup, LPPROCESS_INFORMATION info);
BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exit_code);
#define PROCESS_QUERY_INFORMATION 0x0400
// A handle on a process of the host that still runs (its exit code reads STILL_ACTIVE); null with
// ERROR_INVALID_PARAMETER when no process has that id.
HANDLE WINAPI OpenProcess(DWORD access, BOOL inherit, DWORD process_id);

HANDLE WINAPI RegisterEventSourceA(LPCSTR server, LPCSTR source);
BOOL WINAPI ReportEventA(HANDLE log, WORD type, WORD category, DWORD event_id, PVOID user_sid, WORD string_count,
                         DWORD data_size, LPCSTR* strings, LPVOID data);
BOOL WINAPI DeregisterEventSource(HANDLE log);

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info);

// The Windows directory a test set (plat/win32.h); 0 with ERROR_PATH_NOT_FOUND while none is.
UINT WINAPI GetWindowsDirectoryA(LPSTR out, UINT size);
// Host files by path ('\' read as '/').
DWORD WINAPI GetFileAttributesA(LPCSTR path);
// The text of message `id` from the message table of `module` (FORMAT_MESSAGE_FROM_HMODULE, inserts
// ignored): the characters copied, 0 with ERROR_MR_MID_NOT_FOUND or ERROR_INSUFFICIENT_BUFFER.
DWORD WINAPI FormatMessageA(DWORD flags, LPCVOID module, DWORD id, DWORD language, LPSTR out, DWORD size,
                            va_list* arguments);
}
