// The telephony service stand-in: the provider's entry points in the service's order, the service's
// handles for lines and calls, and the record of what the provider reported.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "plat/win32.h"
#include "sim/telephony.h"

namespace sim::telephony {
namespace {

// The static callbacks reach the service through this pointer. The constructor sets it and the
// destructor clears it, and a callback that finds it null drops its report.
Service* g_service = nullptr;

constexpr DWORD kInitialize = 0xFFFFFFFF;
constexpr DWORD kLowestVersion = 0x00010004;

HTAPILINE line_handle(int index) { return reinterpret_cast<HTAPILINE>(static_cast<uintptr_t>(0x1000 + index)); }

std::u16string wide(const char* text) {
    std::u16string w;
    // The cast through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
    for (const char* c = text; *c; ++c) w += static_cast<char16_t>(static_cast<unsigned char>(*c));
    return w;
}

const char* message_name(DWORD m) {
    switch (m) {
    case LINE_ADDRESSSTATE: return "LINE_ADDRESSSTATE";
    case LINE_CALLINFO: return "LINE_CALLINFO";
    case LINE_CALLSTATE: return "LINE_CALLSTATE";
    case LINE_LINEDEVSTATE: return "LINE_LINEDEVSTATE";
    case LINE_NEWCALL: return "LINE_NEWCALL";
    case LINE_CALLDEVSPECIFIC: return "LINE_CALLDEVSPECIFIC";
    default: return "LINE_?";
    }
}

const char* state_name(DWORD s) {
    switch (s) {
    case LINECALLSTATE_IDLE: return "idle";
    case LINECALLSTATE_OFFERING: return "offering";
    case LINECALLSTATE_ACCEPTED: return "accepted";
    case LINECALLSTATE_DIALTONE: return "dial tone";
    case LINECALLSTATE_DIALING: return "dialing";
    case LINECALLSTATE_RINGBACK: return "ringback";
    case LINECALLSTATE_BUSY: return "busy";
    case LINECALLSTATE_SPECIALINFO: return "special info";
    case LINECALLSTATE_CONNECTED: return "connected";
    case LINECALLSTATE_PROCEEDING: return "proceeding";
    case LINECALLSTATE_DISCONNECTED: return "disconnected";
    case LINECALLSTATE_UNKNOWN: return "unknown";
    default: return "?";
    }
}

}  // namespace

// The lock guards both lists, and is also taken for the request counter and where call() reads a
// line's call handle.
struct Service::Log {
    mutable std::mutex lock;
    std::vector<Message> messages;
    std::vector<Completion> completions;
};

Service::Service() : log_(new Log) {
    g_service = this;
    // Manual reset: a signal stays set until wait_for() clears it, even if nobody was waiting when
    // it came.
    changed_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

Service::~Service() {
    // This has to come first: it joins the provider's threads, whose callbacks use the event, the
    // log and g_service released below.
    unload();
    if (changed_) CloseHandle(changed_);
    g_service = nullptr;
    delete log_;
}

// When an entry point is missing, the module stays loaded and the slots bound so far stay filled
// until unload().
bool Service::load(const std::string& name) {
    module_ = LoadLibraryA(name.c_str());
    if (!module_) {
        error_ = "cannot load " + name;
        return false;
    }
    struct {
        const char* name;
        void* slot;
    } binds[] = {
        {"TSPI_lineNegotiateTSPIVersion", &tspi_.NegotiateTSPIVersion},
        {"TSPI_providerEnumDevices", &tspi_.ProviderEnumDevices},
        {"TSPI_providerInit", &tspi_.ProviderInit},
        {"TSPI_providerShutdown", &tspi_.ProviderShutdown},
        {"TSPI_lineGetDevCaps", &tspi_.GetDevCaps},
        {"TSPI_lineOpen", &tspi_.Open},
        {"TSPI_lineSetDefaultMediaDetection", &tspi_.SetDefaultMediaDetection},
        {"TSPI_lineClose", &tspi_.Close},
        {"TSPI_lineMakeCall", &tspi_.MakeCall},
        {"TSPI_lineDial", &tspi_.Dial},
        {"TSPI_lineAccept", &tspi_.Accept},
        {"TSPI_lineAnswer", &tspi_.Answer},
        {"TSPI_lineDrop", &tspi_.Drop},
        {"TSPI_lineCloseCall", &tspi_.CloseCall},
        {"TSPI_lineGetCallStatus", &tspi_.GetCallStatus},
        {"TSPI_lineGetCallInfo", &tspi_.GetCallInfo},
        {"TSPI_lineDevSpecific", &tspi_.DevSpecific},
    };
    for (auto& b : binds) {
        FARPROC p = GetProcAddress(module_, b.name);
        if (!p) {
            error_ = name + " has no " + b.name;
            return false;
        }
        // The slots have different function pointer types, so the pointer's bytes are copied
        // instead of assigned through a cast.
        std::memcpy(b.slot, &p, sizeof p);
    }
    return true;
}

LONG Service::start(DWORD permanent_provider_id, DWORD line_base) {
    ppid_ = permanent_provider_id;
    line_base_ = line_base;
    if (LONG e = tspi_.NegotiateTSPIVersion(kInitialize, kLowestVersion, TAPI_CURRENT_VERSION, &version_)) return e;
    DWORD phones = 0;
    if (LONG e = tspi_.ProviderEnumDevices(ppid_, &lines_, &phones, reinterpret_cast<HPROVIDER>(this), nullptr,
                                           nullptr))
        return e;
    DWORD options = 0;
    if (LONG e = tspi_.ProviderInit(version_, ppid_, line_base_, 0, lines_, phones, completion_routine, &options))
        return e;
    // Until this point line_ is empty on a first start, so a message sent during initialisation is
    // recorded with line -1, and the methods that take a line throw from at().
    line_.assign(lines_, Line{});
    names_.clear();
    for (DWORD i = 0; i < lines_; ++i) {
        DWORD v = 0;
        if (LONG e = tspi_.NegotiateTSPIVersion(line_base_ + i, kLowestVersion, TAPI_CURRENT_VERSION, &v)) return e;
        alignas(8) uint8_t buffer[1024] = {};
        auto* caps = reinterpret_cast<LPLINEDEVCAPS>(buffer);
        // The provider learns from this field how much room it may fill, so it must be set before
        // the call.
        caps->dwTotalSize = sizeof buffer;
        if (LONG e = tspi_.GetDevCaps(line_base_ + i, v, 0, caps)) return e;
        // The name is taken as two-byte characters with a terminator, keeping the low byte of
        // each: a size of 10 gives c = 0, 2, 4 and 6, so four characters.
        std::string name;
        if (caps->dwLineNameSize >= 2 && caps->dwLineNameOffset + caps->dwLineNameSize <= sizeof buffer)
            for (DWORD c = 0; c + 2 < caps->dwLineNameSize; c += 2)
                name += static_cast<char>(buffer[caps->dwLineNameOffset + c]);
        names_.push_back(name);
    }
    return 0;
}

LONG Service::shutdown() { return tspi_.ProviderShutdown ? tspi_.ProviderShutdown(version_, ppid_) : 0; }

// Threads are joined before the module is freed, as they may still be running its code. The
// provider's own shutdown is not called here, and once the entries are cleared shutdown() just
// returns 0, so call it first.
void Service::unload() {
    plat::win32::join_threads();
    if (module_) FreeLibrary(module_);
    module_ = nullptr;
    tspi_ = Entries{};
}

// If asking for fax calls fails, the error is returned but the line stays open with its handle
// stored, so close() is still needed.
LONG Service::open(int line) {
    Line& l = line_.at(static_cast<size_t>(line));
    if (LONG e = tspi_.Open(line_base_ + static_cast<DWORD>(line), line_handle(line), &l.hdLine, version_,
                            event_routine))
        return e;
    return tspi_.SetDefaultMediaDetection(l.hdLine, LINEMEDIAMODE_G3FAX);
}

LONG Service::close(int line) {
    Line& l = line_.at(static_cast<size_t>(line));
    LONG r = tspi_.Close(l.hdLine);
    // A failed close keeps the handles, so that it can be tried again.
    if (r == 0) l = Line{};
    return r;
}

// The service's handle is made before the call, since the provider takes it as an argument; the
// first is 0x2001, and a failed call still uses up its number. A null destination is passed on as
// null, while an empty one arrives as an empty string.
LONG Service::make_call(int line, const char* destination) {
    Line& l = line_.at(static_cast<size_t>(line));
    HTAPICALL htCall = reinterpret_cast<HTAPICALL>(static_cast<uintptr_t>(0x2000 + ++calls_));
    std::u16string to = destination ? wide(destination) : u"";
    HDRVCALL hdCall = nullptr;
    LONG r = tspi_.MakeCall(next_request(), l.hdLine, htCall, &hdCall, destination ? to.c_str() : nullptr, 0,
                            nullptr);
    if (r >= 0) {
        l.hdCall = hdCall;
        l.htCall = htCall;
    }
    return r;
}

// Unlike make_call(), this needs a non-null destination, because wide() reads it at once.
LONG Service::dial(int line, const char* destination) {
    std::u16string to = wide(destination);
    return tspi_.Dial(next_request(), call(line), to.c_str(), 0);
}

LONG Service::accept(int line) { return tspi_.Accept(next_request(), call(line), nullptr, 0); }
LONG Service::answer(int line) { return tspi_.Answer(next_request(), call(line), nullptr, 0); }
LONG Service::drop(int line) { return tspi_.Drop(next_request(), call(line), nullptr, 0); }

LONG Service::dev_specific(int line, void* block, DWORD size) {
    return tspi_.DevSpecific(next_request(), handle(line), 0, call(line), block, size);
}

// The line forgets its call whatever the provider returns. The lock is taken only after CloseCall,
// because call() and any message reported meanwhile take the same non-recursive lock.
LONG Service::close_call(int line) {
    LONG r = tspi_.CloseCall(call(line));
    std::lock_guard<std::mutex> g(log_->lock);
    line_.at(static_cast<size_t>(line)).hdCall = nullptr;
    line_.at(static_cast<size_t>(line)).htCall = nullptr;
    return r;
}

HDRVCALL Service::call(int line) const {
    std::lock_guard<std::mutex> g(log_->lock);
    return line_.at(static_cast<size_t>(line)).hdCall;
}

HDRVLINE Service::handle(int line) const { return line_.at(static_cast<size_t>(line)).hdLine; }

bool Service::wait_for(const std::function<bool()>& done, DWORD ms) {
    DWORD start = GetTickCount();
    while (true) {
        // Clearing comes before the test: a record arriving after the test then sets the event
        // again and ends the wait at once. Clearing after the test could wipe out that signal.
        ResetEvent(changed_);
        if (done()) return true;
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 32 ms.
        DWORD spent = GetTickCount() - start;
        if (spent >= ms) return false;
        // Wakes on the next record or when the time is up.
        if (WaitForSingleObject(changed_, ms - spent) == WAIT_FAILED) return done();
    }
}

// The caller gets a copy, so it can walk the list while the provider's threads add to the log.
std::vector<Message> Service::messages() const {
    std::lock_guard<std::mutex> g(log_->lock);
    return log_->messages;
}

std::vector<Completion> Service::completions() const {
    std::lock_guard<std::mutex> g(log_->lock);
    return log_->completions;
}

std::vector<DWORD> Service::call_states(int line) const {
    std::vector<DWORD> states;
    for (auto& m : messages())
        if (m.line == line && m.message == LINE_CALLSTATE) states.push_back(static_cast<DWORD>(m.p1));
    return states;
}

std::string Service::describe(const Message& m) {
    char text[160];
    if (m.message == LINE_CALLSTATE)
        std::snprintf(text, sizeof text, "line %d: LINE_CALLSTATE %s (mode 0x%lX)", m.line,
                      state_name(static_cast<DWORD>(m.p1)), static_cast<unsigned long>(m.p2));
    else if (m.message == LINE_NEWCALL)  // its parameters are handles
        std::snprintf(text, sizeof text, "line %d: LINE_NEWCALL", m.line);
    else
        std::snprintf(text, sizeof text, "line %d: %s 0x%lX 0x%lX 0x%lX", m.line, message_name(m.message),
                      static_cast<unsigned long>(m.p1), static_cast<unsigned long>(m.p2),
                      static_cast<unsigned long>(m.p3));
    return text;
}

void CALLBACK Service::completion_routine(DRV_REQUESTID request, LONG result) {
    if (!g_service) return;
    {
        std::lock_guard<std::mutex> g(g_service->log_->lock);
        g_service->log_->completions.push_back({request, result});
    }
    // Signalled once the lock is released, so that a woken waiter can read the log straight away.
    SetEvent(g_service->changed_);
}

// The message is recorded, and on_message run, before a new call gets its handle, so inside that
// hook call() does not yet return the new call. For LINE_NEWCALL, p1 is the provider's call handle
// and p2 the address that receives the service's. An unknown line, or handles switched off, leaves
// that address and the line untouched.
void CALLBACK Service::event_routine(HTAPILINE htLine, HTAPICALL htCall, DWORD message, DWORD_PTR p1, DWORD_PTR p2,
                                     DWORD_PTR p3) {
    Service* s = g_service;
    if (!s) return;
    int index = s->index_of(htLine);
    s->record({index, htCall, message, p1, p2, p3});
    if (message == LINE_NEWCALL && s->give_handles_ && index >= 0) {
        // The service's handle for the new call goes where the provider asked.
        auto* slot = reinterpret_cast<HTAPICALL*>(p2);
        HTAPICALL mine = reinterpret_cast<HTAPICALL>(static_cast<uintptr_t>(0x2000 + ++s->calls_));
        *slot = mine;
        {
            std::lock_guard<std::mutex> g(s->log_->lock);
            s->line_[static_cast<size_t>(index)].hdCall = reinterpret_cast<HDRVCALL>(p1);
            s->line_[static_cast<size_t>(index)].htCall = mine;
        }
        // record() signalled before the handle was stored, so a wait for call() to become non-null
        // needs this second signal.
        SetEvent(s->changed_);
    }
}

void Service::record(const Message& m) {
    {
        std::lock_guard<std::mutex> g(log_->lock);
        log_->messages.push_back(m);
    }
    // The hook runs without the lock, so it may call messages() or call(). The signal follows it,
    // so that a wait on something the hook changes is woken afterwards.
    if (on_message) on_message(m);
    SetEvent(changed_);
}

// IDs start at 1, which keeps them apart from a zero return and lets completions be matched to
// requests.
DRV_REQUESTID Service::next_request() {
    std::lock_guard<std::mutex> g(log_->lock);
    return ++requests_;
}

int Service::index_of(HTAPILINE htLine) const {
    for (size_t i = 0; i < line_.size(); ++i)
        if (line_handle(static_cast<int>(i)) == htLine) return static_cast<int>(i);
    return -1;
}

}  // namespace sim::telephony
