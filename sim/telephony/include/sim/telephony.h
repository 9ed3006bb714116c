// The platform's telephony service as a provider sees it: it loads a provider module, negotiates
// the interface version, enumerates and initialises the provider, opens lines and drives calls
// through the provider's entry points in the service's order, gives its own handle to every new
// call the provider reports, and records every completion and line or call message. Beside it the
// fax device provider's view of the shared line records.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "win32/tspi.h"
#include "win32/windows.h"

namespace sim::telephony {

// The provider's entry points the service calls, bound by name.
struct Entries {
    LONG(WINAPI* NegotiateTSPIVersion)(DWORD device_id, DWORD low, DWORD high, LPDWORD version);
    LONG(WINAPI* ProviderEnumDevices)(DWORD ppid, LPDWORD lines, LPDWORD phones, HPROVIDER provider,
                                      TSPI_CALLBACK line_create, TSPI_CALLBACK phone_create);
    LONG(WINAPI* ProviderInit)(DWORD version, DWORD ppid, DWORD line_base, DWORD phone_base, DWORD lines,
                               DWORD phones, ASYNC_COMPLETION completion, LPDWORD options);
    LONG(WINAPI* ProviderShutdown)(DWORD version, DWORD ppid);
    LONG(WINAPI* GetDevCaps)(DWORD device_id, DWORD version, DWORD ext_version, LPLINEDEVCAPS caps);
    LONG(WINAPI* Open)(DWORD device_id, HTAPILINE htLine, LPHDRVLINE hdLine, DWORD version, LINEEVENT event_proc);
    LONG(WINAPI* SetDefaultMediaDetection)(HDRVLINE line, DWORD modes);
    LONG(WINAPI* Close)(HDRVLINE line);
    LONG(WINAPI* MakeCall)(DRV_REQUESTID request, HDRVLINE line, HTAPICALL htCall, LPHDRVCALL hdCall,
                           LPCWSTR destination, DWORD country_code, LPLINECALLPARAMS params);
    LONG(WINAPI* Dial)(DRV_REQUESTID request, HDRVCALL call, LPCWSTR destination, DWORD country_code);
    LONG(WINAPI* Accept)(DRV_REQUESTID request, HDRVCALL call, LPCSTR user_info, DWORD size);
    LONG(WINAPI* Answer)(DRV_REQUESTID request, HDRVCALL call, LPCSTR user_info, DWORD size);
    LONG(WINAPI* Drop)(DRV_REQUESTID request, HDRVCALL call, LPCSTR user_info, DWORD size);
    LONG(WINAPI* CloseCall)(HDRVCALL call);
    LONG(WINAPI* GetCallStatus)(HDRVCALL call, LPLINECALLSTATUS status);
    LONG(WINAPI* GetCallInfo)(HDRVCALL call, LPLINECALLINFO info);
    LONG(WINAPI* DevSpecific)(DRV_REQUESTID request, HDRVLINE line, DWORD address_id, HDRVCALL call, LPVOID params,
                              DWORD size);
};

// One message of the provider: the line's index (-1 for a handle the service does not know).
struct Message {
    int line;
    HTAPICALL call;
    DWORD message;
    DWORD_PTR p1, p2, p3;
};
struct Completion {
    DRV_REQUESTID request;
    LONG result;
};

class Service {
public:
    // One service at a time: the provider's routines have no context of their own.
    Service();
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Loads the module and binds its entry points; false, with the reason in error(), when one is missing.
    bool load(const std::string& module);
    const std::string& error() const { return error_; }
    Entries& tspi() { return tspi_; }
    // Negotiates the version for initialisation, enumerates and initialises, then negotiates each
    // line and reads its capabilities: 0 or the first failure.
    LONG start(DWORD permanent_provider_id, DWORD line_base);
    DWORD lines() const { return lines_; }
    DWORD version() const { return version_; }
    DWORD line_base() const { return line_base_; }
    // The line names of the capabilities read at start.
    const std::vector<std::string>& line_names() const { return names_; }
    LONG shutdown();
    // Ends the provider's threads and unloads the module.
    void unload();

    // Opens a line and asks for fax calls on it.
    LONG open(int line);
    LONG close(int line);
    // The asynchronous requests return the request ID or an error; the completion is recorded.
    LONG make_call(int line, const char* destination);
    LONG dial(int line, const char* destination);
    LONG accept(int line);
    LONG answer(int line);
    LONG drop(int line);
    LONG close_call(int line);
    // A device-specific request on the line and its call with the block as it stands.
    LONG dev_specific(int line, void* block, DWORD size);
    // The provider's handle of the line's call (from make-call or a new call), null for none.
    HDRVCALL call(int line) const;
    HDRVLINE handle(int line) const;
    // Whether new calls get a handle (default yes).
    void give_call_handles(bool give) { give_handles_ = give; }

    // Waits on the machine's clock until `done` holds or `ms` pass; what it found.
    bool wait_for(const std::function<bool()>& done, DWORD ms = 120000);
    std::vector<Message> messages() const;
    std::vector<Completion> completions() const;
    // The call states the provider reported on a line, in order.
    std::vector<DWORD> call_states(int line) const;
    // Called on the provider's thread for each message, after it was recorded (for a new call
    // before the service gives its handle).
    std::function<void(const Message&)> on_message;
    static std::string describe(const Message& m);

private:
    static void CALLBACK completion_routine(DRV_REQUESTID request, LONG result);
    static void CALLBACK event_routine(HTAPILINE htLine, HTAPICALL htCall, DWORD message, DWORD_PTR p1, DWORD_PTR p2,
                                       DWORD_PTR p3);
    void record(const Message& m);
    DRV_REQUESTID next_request();
    int index_of(HTAPILINE htLine) const;

    HMODULE module_ = nullptr;
    std::string error_;
    Entries tspi_{};
    DWORD ppid_ = 0, line_base_ = 0, lines_ = 0, version_ = 0;
    std::vector<std::string> names_;
    struct Line {
        HDRVLINE hdLine = nullptr;
        HDRVCALL hdCall = nullptr;
        HTAPICALL htCall = nullptr;
    };
    std::vector<Line> line_;
    bool give_handles_ = true;
    DRV_REQUESTID requests_ = 0;
    unsigned calls_ = 0;
    HANDLE changed_ = nullptr;
    struct Log;
    Log* log_;
};

// One line record of the shared status mapping as the fax device provider reads it.
struct LineRecord {
    int32_t status_class = 0, status_code = 0;
    std::string remote_id;
    std::u16string routing_info;
    int32_t pages = 0;
};

// One device-specific request of the fax device provider, and what came back.
struct Request {
    uint32_t type = 0;  // 1 open, 2 close, 3 send, 4 receive, 5 alert, 6 publish
    std::string path, mode;
    std::string sender, local_id;
    bool header = false;
    uint32_t delete_temp = 0;
    bool use_event = false;
    bool make_event = true;  // with use_event: whether the provider has its event
    uint32_t event_line = 0;
};
struct Reply {
    LONG returned = 0;
    uint32_t result = 0, device_id_base = 0;
    bool completed = false;  // through the completion routine, with `completion`
    LONG completion = 0;
    bool signalled = false;  // through the named event
};

class FaxProvider {
public:
    FaxProvider() = default;
    ~FaxProvider();
    FaxProvider(const FaxProvider&) = delete;
    FaxProvider& operator=(const FaxProvider&) = delete;
    // Opens the mapping the telephony provider published; false when there is none.
    bool open();
    LineRecord record(int unit) const;
    static std::string describe(int unit, const LineRecord& r);
    // Lays out the request block, sends it on the line and reads what the provider wrote.
    static Reply request(Service& service, int line, const Request& r);
    // Whether the line reported the end of a transfer (LINE_CALLDEVSPECIFIC 1) `after` messages in.
    static bool transfer_ended(const Service& service, int line, size_t after = 0);

private:
    HANDLE mapping_ = nullptr;
    const uint8_t* view_ = nullptr;
};

}  // namespace sim::telephony
