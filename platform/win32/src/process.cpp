// Process start of the tools a test registered: the tool runs inside CreateProcessA, its output
// goes to the standard output handle it was given, and each run is recorded.
#include <algorithm>
#include <cerrno>
#include <map>
#include <signal.h>
#include <vector>

#include "internal.h"

namespace plat::win32::detail {
namespace {

std::mutex g_mutex;
std::map<std::string, Tool> g_tools;  // by lower-case program name
std::vector<ToolRun> g_runs;

// The program of a command line, quoted or not, and where its arguments start.
std::string program_path(const std::string& command_line, size_t* arguments = nullptr) {
    size_t start = 0, end;
    if (!command_line.empty() && command_line[0] == '"') {
        start = 1;
        end = command_line.find('"', 1);
    } else {
        end = command_line.find(' ');
    }
    end = std::min(end, command_line.size());
    if (arguments) *arguments = std::min(command_line.find_first_not_of(" \"", end), command_line.size());
    return command_line.substr(start, end - start);
}

// The file name of the program of a command line, without folder and ".exe".
std::string program_name(const std::string& command_line) {
    std::string program = program_path(command_line);
    size_t slash = program.find_last_of("\\/");
    if (slash != std::string::npos) program.erase(0, slash + 1);
    program = lower(program);
    if (program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0) program.resize(program.size() - 4);
    return program;
}

// A process or its main thread: both have ended by the time CreateProcessA returns.
HANDLE ended(DWORD id, DWORD code) {
    auto object = std::make_shared<ThreadObject>();
    object->id = id;
    object->done = true;
    object->exit_code = code;
    return insert_handle(object);
}

}  // namespace

void reset_tools() {
    std::lock_guard lock(g_mutex);
    g_tools.clear();
    g_runs.clear();
}

}  // namespace plat::win32::detail

using namespace plat::win32;
using namespace plat::win32::detail;

namespace plat::win32 {

void register_tool(const std::string& name, Tool tool) {
    std::lock_guard lock(g_mutex);
    g_tools[lower(name)] = std::move(tool);
}

std::vector<ToolRun> tool_runs() {
    std::lock_guard lock(g_mutex);
    return g_runs;
}

}  // namespace plat::win32

extern "C" {

BOOL WINAPI CreateProcessA(LPCSTR application, LPSTR command_line, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                           BOOL inherit_handles, DWORD flags, LPVOID, LPCSTR, LPSTARTUPINFOA startup,
                           LPPROCESS_INFORMATION info) {
    if (!command_line || !startup || !info || application) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Tool tool;
    ToolRun run;
    run.command_line = command_line;
    // Both separators name a folder, as on the system; the host writes '/'.
    size_t arguments = 0;
    run.program = program_path(run.command_line, &arguments);
    std::replace(run.program.begin(), run.program.end(), '\\', '/');
    run.arguments = run.command_line.substr(arguments);
    run.flags = flags;
    run.inherit_handles = inherit_handles;
    bool std_handles = (startup->dwFlags & STARTF_USESTDHANDLES) != 0;
    run.redirected = std_handles && startup->hStdOutput && startup->hStdOutput == startup->hStdError;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_tools.find(program_name(command_line));
        if (it == g_tools.end()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        tool = it->second;
    }
    DWORD code = tool(run.command_line, run.output);
    // A tool reaches handles only when they are inherited.
    if (std_handles && inherit_handles) write_file(startup->hStdOutput, run.output.data(), run.output.size());
    {
        std::lock_guard lock(g_mutex);
        g_runs.push_back(run);
    }
    info->dwProcessId = GetCurrentProcessId() + 1 + static_cast<DWORD>(g_runs.size());
    info->dwThreadId = info->dwProcessId;
    info->hProcess = ended(info->dwProcessId, code);
    info->hThread = ended(info->dwThreadId, code);
    return TRUE;
}

BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exit_code) { return GetExitCodeThread(process, exit_code); }

HANDLE WINAPI OpenProcess(DWORD, BOOL, DWORD process_id) {
    auto pid = static_cast<pid_t>(process_id);
    if (pid <= 0 || (kill(pid, 0) != 0 && errno != EPERM)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = std::make_shared<ThreadObject>();
    object->id = process_id;
    return insert_handle(object);
}

}  // extern "C"
