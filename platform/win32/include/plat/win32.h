// Test-facing side of the user-mode stand-in: devices that simulations register behind CreateFileA
// and DeviceIoControl, the process priority, modules registered in-process, the wall clock, the
// one lock that guards the simulated machine between threads, and the threads of the process with
// the waits that models build on and the reports a test's teardown checks.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "win32/windows.h"
#include "win32/setupapi.h"

namespace plat::win32 {

// Puts the stand-in back to its start state: first joins the threads CreateThread started (see
// join_threads), then no handles, devices, modules or named objects, normal priority, the default
// wall-clock start, no reports but those of threads it could not join. Does not reset the kernel
// stand-in or the clock.
void reset();

// A device behind "\\.\<name>". Each open gets its own handle; the device sees the open and the close.
class Device {
public:
    virtual ~Device() = default;
    // 0, or the Win32 error CreateFileA fails with.
    virtual DWORD open() { return ERROR_SUCCESS; }
    virtual void close() {}
    // 0 with *returned set, or the Win32 error DeviceIoControl fails with.
    virtual DWORD ioctl(DWORD code, void* in, DWORD in_size, void* out, DWORD out_size, DWORD* returned) = 0;
};
void register_device(const std::string& name, std::shared_ptr<Device> device);
void unregister_device(const std::string& name);
// The next CreateFileA of that device name fails with `error` (`count` times).
void fail_open(const std::string& name, DWORD error, unsigned count = 1);
// The next `count` RegCreateKeyExA or RegDeleteKeyA calls whose sub key text holds `fragment` fail
// with `error`.
void fail_registry(const std::string& fragment, LSTATUS error, unsigned count = 1);
size_t open_handles();

// Process priority class and how often it was set.
DWORD priority_class();
unsigned priority_changes();

// Modules found by LoadLibraryA before the module directory is searched.
void register_module(const std::string& name, PWIN32_EXPORT_DIRECTORY exports, PDLL_MAIN dll_main = nullptr,
                     PWIN32_RESOURCE_TABLE resources = nullptr);
void set_module_dir(const std::string& dir);
// False once the loaded module turned off its thread attach and detach notifications.
bool thread_calls_enabled(const std::string& name);

// Wall-clock time at virtual time 0 (default 2001-06-01 12:00:00).
void set_wall_clock_start(const SYSTEMTIME& start);
// FILETIME of the wall clock at virtual time `ticks`. Takes no lock, for models that already hold
// machine_lock().
uint64_t wall_clock_at(uint64_t ticks);

// Held by anything that reads or moves the simulated machine's clock or changes what a waiting
// thread may be waiting for (the sync objects, the time functions, device models), so that threads
// see one consistent machine.
std::mutex& machine_lock();

// ---- threads and waits
// The threads of the process run one at a time, so that two runs interleave them the same way: the
// process's first thread runs from the start, a thread CreateThread started runs once the turn
// reaches it, and a thread that waits with nothing to do (or calls Sleep(0)) hands the turn to the
// next in the order they were started. The virtual clock moves, to the earliest deadline of a wait
// or the clock's next event, only when every thread is blocked; with every thread blocked and
// nothing due the machine is hung: each of those waits ends at once as a failure
// (WaitForSingleObject: WAIT_FAILED with ERROR_POSSIBLE_DEADLOCK) and a hang report names what each
// thread waited on. Any other thread runs on its own until its first wait and takes turns from
// then until it ends; a thread holding the turn that waits by other means (std::thread::join, a
// std::mutex) stops the others. The clock events a wait fires run on the waiting thread under
// machine_lock(), so they must not call the sync API.
constexpr uint64_t kForever = std::numeric_limits<uint64_t>::max();
enum class WaitEnd { ready, timed_out, hung };
// For models: blocks the calling thread, which holds machine_lock() in `lock`, until ready() holds,
// the clock reaches `deadline` (virtual ticks, kForever for none) or the machine hangs. ready() is
// called on this thread under the lock; whatever can make it true calls wake_waiters(). `what`
// names the awaited thing for a hang report.
WaitEnd block_until(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready, uint64_t deadline,
                    const std::function<std::string()>& what);
// Something a blocked thread may be waiting for changed; the caller holds machine_lock().
void wake_waiters();

// A thread started with CreateThread running `body`. join() waits for it like WaitForSingleObject
// and, once it ended, closes its handle; false when the wait ended in a hang. The destructor joins
// a thread not joined yet.
class Thread {
public:
    explicit Thread(std::function<void()> body);
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    bool join();
    DWORD id() const { return id_; }

private:
    HANDLE handle_ = nullptr;
    DWORD id_ = 0;
};

// Waits for every thread CreateThread started to end, on the virtual clock and for at most
// kJoinLimitMs of it (less when every thread left is blocked and nothing is due). A thread that
// does not end is reported as a straggler and parked: it never returns from the stand-in again, and
// from then on a reset leaves the libraries of unloaded modules mapped, since it may still run their
// code. Returns the number of stragglers.
// The next `count` CreateThread calls fail with `error`, as when the process is out of memory.
void fail_thread_start(DWORD error, unsigned count = 1);

constexpr unsigned kJoinLimitMs = 10'000;
size_t join_threads();

// What the threading model found since the last reset, for a test's teardown (all empty or zero
// in a clean run).
struct Findings {
    std::vector<std::string> hangs;       // one per hang: each blocked thread and what it waited on
    std::vector<std::string> stragglers;  // threads join_threads() could not join, and what they did
    size_t live_threads = 0;              // started by CreateThread, neither ended nor parked
    size_t open_handles = 0;              // handles not closed, threads' included
};
Findings findings();
// Hands back and forgets the hang and straggler reports (in that order), for a test that provokes
// them on purpose.
std::vector<std::string> take_reports();

// ---- services, mappings, tools, event log, version (system.h)
// A service the service control manager knows, in one of the SERVICE_ states; absent ones do not exist.
void set_service(const std::string& name, DWORD state);
void remove_service(const std::string& name);
// The open calls of each service, in order ("<name>:<access in hex>").
std::vector<std::string> service_opens();
// How a service passes through start- and stop-pending: for `pending_ms` of virtual time (0: at
// once), announcing `wait_hint_ms`; one that hangs stays pending with its check point still.
struct ServiceTiming {
    DWORD pending_ms = 0;
    DWORD wait_hint_ms = 2000;
    bool hangs = false;
};
void set_service_timing(const std::string& name, const ServiceTiming& timing);
// Its state now (0 when it does not exist).
DWORD service_state(const std::string& name);
// The starts and stops the manager carried out, in order ("start <name>", "stop <name>").
std::vector<std::string> service_controls();

// A named mapping while a handle or view keeps it: its bytes and the security descriptor it was
// created with, in string form ("" when it had none). False when no such mapping exists.
bool mapping_exists(const std::string& name);
std::vector<uint8_t> mapping_bytes(const std::string& name);
std::string mapping_security(const std::string& name);
bool mapping_inheritable(const std::string& name);
// The next `count` CreateFileMappingA (or MapViewOfFile) calls fail with `error`.
void fail_mapping(DWORD error, unsigned count = 1);
void fail_map_view(DWORD error, unsigned count = 1);

// A tool CreateProcessA can start, by the file name of its program (without folder and ".exe"):
// it gets the command line and writes to the standard output it was given; its result is the exit
// code. Every start is recorded, with what the tool wrote.
struct ToolRun {
    std::string command_line;
    std::string program;    // the program it names, as a host path ('/' for either separator)
    std::string arguments;  // what follows the program
    DWORD flags = 0;
    bool inherit_handles = false;
    bool redirected = false;  // standard output and error went to the same handle
    std::string output;
};
using Tool = std::function<DWORD(const std::string& command_line, std::string& output)>;
void register_tool(const std::string& name, Tool tool);
std::vector<ToolRun> tool_runs();

// One entry written to the event log.
struct EventRecord {
    std::string source;
    WORD type = 0, category = 0;
    DWORD id = 0;
    std::vector<std::string> strings;
};
std::vector<EventRecord> event_log();
// RegisterEventSourceA calls that are not matched by DeregisterEventSource.
size_t open_event_sources();

// The Windows directory as a host folder ("" for none, the start state).
void set_windows_dir(const std::string& dir);
// The bytes of a file's version resource with these file and product versions (each four 16-bit
// parts, most significant first), as a test writes it into a file the version calls read.
std::vector<uint8_t> version_resource(const WORD (&file)[4], const WORD (&product)[4]);
// The next `count` GetFileVersionInfoA calls fail with `error` (information present, but unreadable).
void fail_version_read(DWORD error, unsigned count = 1);

// The platform's own libraries (the telephony and fax service client libraries, "tapi32" and
// "winfax"), which LoadLibraryA finds by name; a test may take one away, or one of its functions.
void hide_system_module(const std::string& name);
void hide_system_export(const std::string& module, const std::string& function);

// What GetVersionExA reports: the platform id and version (default NT 5.1); `ex_fails` refuses the
// extended block, `fails` both.
void set_os_version(DWORD platform, DWORD major, DWORD minor, bool ex_fails = false, bool fails = false);

// ---- device installer (setupapi.h)
// A device node: its instance id, setup class, driver service and hardware ids (first first).
struct DeviceNode {
    std::string instance_id;
    GUID class_guid{};
    std::string service;
    std::vector<std::string> hardware_ids;
    bool present = true;
};
void add_device_node(const DeviceNode& node);
void remove_device_node(const std::string& instance_id);
std::vector<DeviceNode> device_nodes();
// A co-installer's entry point, as the installer calls it.
using CoInstallerProc = DWORD(WINAPI*)(DWORD function, HDEVINFO set, PSP_DEVINFO_DATA device,
                                       PCOINSTALLER_CONTEXT_DATA context);
// The installer's install of a new device: the node is added, then the co-installer sees
// DIF_INSTALLINTERFACES and DIF_INSTALLDEVICE; a refusal removes the node again and is returned,
// else DIF_NEWDEVICEWIZARD_FINISHINSTALL follows (its answer is not used) and 0 is returned.
DWORD install_device(const DeviceNode& node, CoInstallerProc co_installer);
// Removal: DIF_REMOVE while the node is still present, then the node goes (whatever the answer).
DWORD remove_device(const std::string& instance_id, CoInstallerProc co_installer);
// One install function on one device, in a set of that device alone.
DWORD call_co_installer(CoInstallerProc co_installer, DWORD function, const std::string& instance_id);
// The install functions handed to co-installers, in order ("<code> <instance id> -> <answer>").
std::vector<std::string> installer_calls();
// The next `count` queries of `property` (SPDRP_) answer a size `extra` bytes larger than the
// previous one (the device changed between the calls), or fail with `error`.
void grow_device_property(DWORD property, DWORD extra, unsigned count = 1);
void fail_device_property(DWORD property, DWORD error, unsigned count = 1);

// ---- the telephony client library's providers (tapi.h)
struct TelephonyProvider {
    DWORD permanent_id = 0;
    std::string file_name;
};
std::vector<TelephonyProvider> telephony_providers();
void add_telephony_provider(const std::string& file_name);
// lineAddProviderW answers `result` for the next `count` calls without adding; with `result` 0 it
// reports success yet adds nothing.
void fail_add_provider(LONG result, unsigned count = 1);
// What lineGetTranslateCapsW answers (0, the start state, fills the caps).
void set_translate_caps_result(LONG result);
// lineGetProviderListW's next `count` answers are these bytes (written over the caller's block,
// cut to its size) instead of the list: a client library that answers nonsense.
void reply_provider_list(std::vector<uint8_t> bytes, unsigned count = 1);
// The client library's calls, in order ("lineAddProviderW tamsel.tsp -> 0", ...).
std::vector<std::string> telephony_calls();

// ---- the fax service's providers (winfax.h)
struct FaxProvider {
    std::string guid, friendly_name, image_name, tsp_name;
};
std::vector<FaxProvider> fax_providers();
// The next `count` FaxRegisterServiceProviderW calls fail with `error`.
void fail_fax_register(DWORD error, unsigned count = 1);

}  // namespace plat::win32
