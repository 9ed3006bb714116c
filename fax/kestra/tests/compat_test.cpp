// The entry points of interface version 3.7, each against the current operation it adapts: which
// operation it calls, what the block holds from its arguments and the unit's compatibility record,
// what comes back through its pointer arguments and what it returns.
#include <functional>
#include <set>
#include <string>

#include "fixture.h"
#include "kestra/src/compat.h"
#include "kestra/vell37.h"

using namespace kestra_test;
using namespace kestra;

namespace {

// Checks that the 3.7 entry points turn their separate arguments into the argument blocks of the
// current operations. The fixture swaps the shared operation table for recorders, which note the
// operation's name, copy the block they were given and answer with fixed values. A table of rows
// then calls the entries one by one: the first lambda of a row sets up the compatibility record
// and makes the call, the second compares the captured block. Captures and records are cleared
// before each row. The remaining tests cover the debug mask and the page report bridge.
std::string g_op;
// The bytes of the last argument block as the entry point passed it, copied before the recorder
// writes results into it.
std::vector<uint8_t> g_block;
// The line handed to the operation. It is null after reset_capture, so an operation that takes no
// line leaves it null.
VellLine* g_line = nullptr;
int* g_unit = nullptr;
int g_pages_seen = -1;  // the page count of the line's page report during the call
std::function<void(void*)> g_fill;  // sets the operation's outputs in its block

// Reads the captured bytes as a T. There is one static copy per type, so a reference kept over a
// second call for the same T shows the new contents. If the capture is too short the expectation
// fails but the test goes on, so the copy is limited to the bytes present.
template <typename T>
const T& block() {
    EXPECT_GE(g_block.size(), sizeof(T));
    static T copy;
    std::memcpy(&copy, g_block.data(), std::min(sizeof(T), g_block.size()));
    return copy;
}

// Sorts one argument of an operation by its type. The line and the unit pointer have to be matched
// ahead of the general pointer case, since they are pointers too and would otherwise be copied as
// blocks and have a result written over their first bytes. Arguments that aren't pointers are
// ignored.
template <typename T>
void take(T arg) {
    if constexpr (std::is_same_v<T, VellLine*>) {
        g_line = arg;
        // Fax_result is set during the call when the entry point has bridged the application's
        // page report to the line. Counting a page here shows whether the change finds its way
        // back to the application.
        if (arg && arg->Fax_result) {
            auto* r = static_cast<VellPageReport*>(arg->Fax_result);
            g_pages_seen = r->pages;
            ++r->pages;  // the call counts a page
        }
    } else if constexpr (std::is_same_v<T, int*>) {
        g_unit = arg;
    } else if constexpr (std::is_pointer_v<T>) {
        using B = std::remove_pointer_t<T>;
        // The inputs are saved first: the result and g_fill below change the same block, and the
        // row's check must see what the entry point passed in.
        g_block.assign(reinterpret_cast<uint8_t*>(arg), reinterpret_cast<uint8_t*>(arg) + sizeof(B));
        reinterpret_cast<VellResult*>(arg)->status_class = 2;  // every block begins with its result
        // 2 and 9 must stay equal to kCanned, which the rows compare against.
        reinterpret_cast<VellResult*>(arg)->code = 9;
        // Runs last, so a row can replace the fixed result too; the VellFaxPoll row puts 0 and 5
        // over 2 and 9.
        if (g_fill) g_fill(arg);
    }
}

// One recorder for one operation. Operations can share a signature, so N makes each instantiation
// a type of its own; without it they would share a single name, and the last one set would be
// reported for the whole group.
template <typename F, int N>
struct Recorder;
template <typename R, typename... A, int N>
struct Recorder<R (*)(A...), N> {
    static inline const char* name = nullptr;
    // Stands in for the operation: notes its name, takes its arguments from left to right and
    // answers 7, the address 0x5000 or nothing, as the return type asks. The rows look for these
    // values to see whether an entry passes the return value on.
    static R call(A... args) {
        g_op = name;
        (take(args), ...);
        if constexpr (std::is_same_v<R, int>)
            return 7;
        else if constexpr (!std::is_void_v<R>)
            return reinterpret_cast<R>(static_cast<uintptr_t>(0x5000));
    }
};

// Installs a recorder for one member of the table. __COUNTER__ gives a new number at each
// expansion, which is what keeps the Recorder types apart; the name is set before the function is
// stored.
#define VELL_RECORD(op_name)                                                  \
    {                                                                         \
        using Rec = Recorder<decltype(CompatOps::op_name), __COUNTER__>;      \
        Rec::name = #op_name;                                                 \
        ops.op_name = &Rec::call;                                             \
    }

// Runs the entry points against the recorders. The operation table, the compatibility records and
// the debug mask are shared by the whole program, so TearDown has to put them back, or later tests
// would call recorders instead of the real operations.
class CompatTest : public KestraTest {
protected:
    void SetUp() override {
        KestraTest::SetUp();
        // The table is copied before the macro below overwrites it through the reference.
        saved_ = compat_ops();
        CompatOps& ops = compat_ops();
        // VELL_COMPAT_OPS applies VELL_RECORD to the operations it lists, so an operation added to
        // that list gets its recorder without a change here.
        VELL_COMPAT_OPS(VELL_RECORD)
        std::memset(&line_, 0, sizeof line_);
        // Must match the index in rec(), because the entry points find their compatibility record
        // by the line's unit.
        line_.unit = 3;
        std::memset(_p_vell_old_compat, 0, sizeof _p_vell_old_compat);
    }
    void TearDown() override {
        compat_ops() = saved_;
        std::memset(_p_vell_old_compat, 0, sizeof _p_vell_old_compat);
        // g_fill may still hold the lambda of the last row; left set, it would write into the
        // blocks of a later test.
        g_fill = nullptr;
        _p_vell_debug_mode = -1;
        KestraTest::TearDown();
    }
    // Clears what the last call left, so that a row whose entry calls no operation fails on the
    // empty name and doesn't pass on the old one. The -1 marks that no page report was seen on the
    // line.
    void reset_capture() {
        g_op.clear();
        g_block.clear();
        g_line = nullptr;
        g_unit = nullptr;
        g_pages_seen = -1;
    }
    // The compatibility record of line_, where the old interface keeps settings that the current
    // operations take as block fields.
    VellOldCompat& rec() { return _p_vell_old_compat[3]; }

    CompatOps saved_{};
    VellLine line_{};
};

// Where rows receive the result an entry copies back; it is zeroed before each row, so an old 2
// and 9 can't pass for a new one.
VellResult g_r;
const VellResult kCanned{2, 9};
bool canned(const VellResult& r) { return r.status_class == kCanned.status_class && r.code == kCanned.code; }
auto P(uintptr_t v) { return reinterpret_cast<void*>(v); }
// Makes a recognisable pointer from a small number. The recorders store such addresses without
// following them, and different numbers in one call show up swapped arguments.
template <typename T>
T* ptr(uintptr_t v) {
    return reinterpret_cast<T*>(v);
}

TEST_F(CompatTest, EveryEntryAgainstItsOperation) {
    VellLine* L = &line_;
    // One entry point and what it must do. `line` is false for entries that aren't tied to a line,
    // where g_line isn't looked at. `call` returns what the entry returned, or 0 if that is void
    // or not compared, and `check` may be null when the call itself holds the expectations or when
    // the operation's name and line are enough.
    struct Row {
        const char* entry;
        const char* op;
        bool line;
        std::function<int()> call;
        std::function<void(int rc)> check;
    };
    const Row rows[] = {
        // ---- fax sessions
        {"_37_VellFaxBeginRaw", "VellFaxBeginRaw", true,
         [&] { rec().manual_transmit = 1; rec().manual_receive = 1;
               // The manual flags aren't among the arguments: they come from the unit's
               // compatibility record. The values 11 to 16 differ so that two fields filled from
               // the wrong arguments would be noticed.
               _37_VellFaxBeginRaw(L, 11, 12, 13, 14, 15, 16, &g_r); return 0; },
         [](int) { auto& a = block<VellFaxArgs>();
                   EXPECT_EQ(+a.station, 11); EXPECT_EQ(+a.send, 12); EXPECT_EQ(+a.receive, 13);
                   EXPECT_EQ(+a.resolution, 14); EXPECT_EQ(+a.width, 15); EXPECT_EQ(+a.bft_file, 16);
                   EXPECT_EQ(+a.xmit_manual, 1); EXPECT_EQ(+a.rcv_manual, 1); EXPECT_TRUE(canned(g_r)); }},
        {"_37_VellFaxBegin", "VellFaxBegin", true,
         [&] { rec().manual_transmit = 1; _37_VellFaxBegin(L, 11, ptr<VellInfopkt>(0x100), ptr<VellInfopkt>(0x200), &g_r); return 0; },
         [](int) { auto& a = block<VellFaxArgs>(); EXPECT_EQ(+a.station, 11);
                   EXPECT_EQ(+a.send_stream, ptr<VellInfopkt>(0x100)); EXPECT_EQ(+a.rcv_stream, ptr<VellInfopkt>(0x200));
                   // Just manual_transmit was set in the record, so the receive flag has to stay
                   // 0; the two are carried over separately.
                   EXPECT_EQ(+a.xmit_manual, 1); EXPECT_EQ(+a.rcv_manual, 0); EXPECT_TRUE(canned(g_r)); }},
        {"_37_VellFaxBeginTiff", "VellFaxBeginTiff", true,
         [&] { _37_VellFaxBeginTiff(L, 11, ptr<VellTiff>(0x100), ptr<VellTiff>(0x200), &g_r); return 0; },
         [](int) { auto& a = block<VellFaxArgs>(); EXPECT_EQ(+a.station, 11);
                   EXPECT_EQ(+a.send_tiff, ptr<VellTiff>(0x100)); EXPECT_EQ(+a.rcv_tiff, ptr<VellTiff>(0x200)); EXPECT_TRUE(canned(g_r)); }},
        {"_37_VellFaxBeginSend", "VellFaxBeginSend", true,
         [&] { _37_VellFaxBeginSend(L, &g_r, ptr<VellInfopkt>(0x100)); return 0; },
         [](int) { EXPECT_EQ(+block<VellFaxArgs>().send_stream, ptr<VellInfopkt>(0x100)); EXPECT_TRUE(canned(g_r)); }},
        {"_37_VellFaxBeginSendRaw", "VellFaxBeginSendRaw", true,
         [&] { rec().manual_transmit = 1; return _37_VellFaxBeginSendRaw(L, 14, 15, 16); },
         [](int rc) { auto& a = block<VellFaxArgs>(); EXPECT_EQ(+rc, 7); EXPECT_EQ(+a.resolution, 14);
                      // This entry has no result argument, so the row looks for the 7 passed
                      // through from the operation instead.
                      EXPECT_EQ(+a.width, 15); EXPECT_EQ(+a.bft_file, 16); EXPECT_EQ(+a.xmit_manual, 1); }},
        {"_37_VellFaxBeginSendTiff", "VellFaxBeginSendTiff", true,
         [&] { _37_VellFaxBeginSendTiff(L, ptr<VellTiff>(0x100), &g_r); return 0; },
         [](int) { EXPECT_EQ(+block<VellFaxArgs>().send_tiff, ptr<VellTiff>(0x100)); EXPECT_TRUE(canned(g_r)); }},
        {"_37_VellFaxBeginReceive", "VellFaxBeginReceive", true,
         [&] { rec().manual_receive = 1; rec().manual_transmit = 1; return _37_VellFaxBeginReceive(L); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellFaxArgs>().rcv_manual, 1); EXPECT_EQ(+block<VellFaxArgs>().xmit_manual, 0); }},
        {"_37_VellFaxT30Params", "VellFaxT30Params", true,
         [&] { _37_VellFaxT30Params(L, 5, 6); return 0; },
         [](int) { EXPECT_EQ(+block<VellT30Args>().rate, 5); EXPECT_EQ(+block<VellT30Args>().scan, 6); }},
        {"_37_VellFaxOverlay", "VellFaxOverlay", true, [&] { return _37_VellFaxOverlay(L, 5, 6); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellFaxArgs>().overlay, 5); EXPECT_EQ(+block<VellFaxArgs>().overlay_mode, 6); }},
        {"_37_VellFaxSpace", "VellFaxSpace", true, [&] { _37_VellFaxSpace(L, 5, 6, &g_r); return 0; },
         [](int) { EXPECT_EQ(+block<VellFaxArgs>().space_lines, 5); EXPECT_EQ(+block<VellFaxArgs>().space_mode, 6); EXPECT_TRUE(canned(g_r)); }},
        {"_37_VellFaxSendPageDCX", "VellFaxSendPageDCX", true,
         [&] { return _37_VellFaxSendPageDCX(L, ptr<FILE>(0x100), &g_r); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellFaxArgs>().dcx_file, ptr<FILE>(0x100)); EXPECT_TRUE(canned(g_r)); }},
        {"_37_VellFaxNextPageDCX", "VellFaxNextPageDCX", true,
         [&] { rec().confirm_wait = 1; return _37_VellFaxNextPageDCX(L, ptr<FILE>(0x100), 1, &g_r); },
         [](int rc) { auto& a = block<VellFaxArgs>(); EXPECT_EQ(+rc, 7); EXPECT_EQ(+a.dcx_file, ptr<FILE>(0x100));
                      // first_page is the caller's argument, while confirm_wait was set in the
                      // record beforehand.
                      EXPECT_EQ(+a.first_page, 1); EXPECT_EQ(+a.confirm_wait, 1); EXPECT_TRUE(canned(g_r)); }},
        {"_37_VellFaxRcvPageDCX", "VellFaxRcvPageDCX", true,
         [&] { return _37_VellFaxRcvPageDCX(L, ptr<FILE>(0x100), &g_r); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellFaxArgs>().dcx_file, ptr<FILE>(0x100)); EXPECT_TRUE(canned(g_r)); }},
        {"_37_VellDataFSK", "VellDataFSK", true, [&] { return _37_VellDataFSK(L, ptr<char>(0x100)); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellFaxArgs>().data, ptr<char>(0x100)); }},
        {"_37_VellFaxAbort", "VellFaxAbort", true, [&] { return _37_VellFaxAbort(L); }, [](int rc) { EXPECT_EQ(+rc, 7); }},
        {"_37_VellFaxSetNSF", "VellFaxSetNSF", true, [&] { _37_VellFaxSetNSF(L, 5, ptr<char>(0x100), 6); return 0; },
         [](int) { auto& a = block<VellFaxArgs>(); EXPECT_EQ(+a.nsf_kind, 5); EXPECT_EQ(+a.data, ptr<char>(0x100)); EXPECT_EQ(+a.data_len, 6); }},
        {"_37_VellFaxSetSubPwdSep", "VellFaxSetSubPwdSep", true,
         [&] { _37_VellFaxSetSubPwdSep(L, 5, ptr<char>(0x100)); return 0; },
         [](int) { EXPECT_EQ(+block<VellFaxArgs>().subpwdsep_kind, 5); EXPECT_EQ(+block<VellFaxArgs>().data, ptr<char>(0x100)); }},
        {"_37_VellFaxTurnaround", "VellFaxTurnaround", true, [&] { _37_VellFaxTurnaround(L, 5); return 0; },
         [](int) { EXPECT_EQ(+block<VellFaxArgs>().turnaround, 5); }},
        {"_37_VellFaxT30Holdup", "VellFaxT30Holdup", true,
         [&] { return _37_VellFaxT30Holdup(L, 5, ptr<int(VellLine*, int32_t, int)>(0x100), 6); },
         [](int rc) { auto& a = block<VellFaxArgs>(); EXPECT_EQ(+rc, 7); EXPECT_EQ(+a.holdup_mode, 5);
                      // The function pointer is compared as an integer, since its address is made
                      // up and isn't meant to be called.
                      EXPECT_EQ(+reinterpret_cast<uintptr_t>(a.holdup_func), 0x100u); EXPECT_EQ(+a.holdup_arg, 6); }},
        {"_37_VellFaxSetModeSwitch", "VellFaxSetModeSwitch", true, [&] { _37_VellFaxSetModeSwitch(L, 5, &g_r); return 0; },
         [](int) { EXPECT_EQ(+block<VellFaxArgs>().mode_switch, 5); EXPECT_TRUE(canned(g_r)); }},
        {"_37_VellFaxCheckModeSwitch", "VellFaxCheckModeSwitch", true, [&] { _37_VellFaxCheckModeSwitch(L); return 0; }, nullptr},
        {"_37_VellFaxSendData", "VellFaxSendData", true, [&] { _37_VellFaxSendData(L, ptr<char>(0x100), 5, 6, &g_r); return 0; },
         [](int) { auto& a = block<VellFaxArgs>(); EXPECT_EQ(+a.data, ptr<char>(0x100)); EXPECT_EQ(+a.data_len, 5);
                   EXPECT_EQ(+a.data_fmt, 6); EXPECT_TRUE(canned(g_r)); }},
        {"_37_VellFaxReceiveData", "VellFaxReceiveData", true,
         [&] { static int res, width, more;
               // The operation reports the page's properties in its block, and the entry has to
               // copy them out through the three pointers. Width gets a value of its own, which
               // tells it from the other two.
               g_fill = [](void* b) { auto* a = static_cast<VellFaxArgs*>(b); a->resolution = 1; a->width = 2; a->more_pages = 1; };
               int rc = _37_VellFaxReceiveData(L, ptr<char>(0x100), 5, &res, &width, &more, &g_r);
               EXPECT_EQ(+res, 1); EXPECT_EQ(+width, 2); EXPECT_EQ(+more, 1); return rc; },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellFaxArgs>().data_len, 5); EXPECT_TRUE(canned(g_r)); }},
        {"_37_VellFaxSendFile", "VellFaxSendFile", true,
         [&] { rec().open_file = 5000; _37_VellFaxSendFile(L, ptr<char>(0x100), 6, &g_r); EXPECT_EQ(+rec().open_file, 0); return 0; },
         [](int) { auto& a = block<VellFaxArgs>(); EXPECT_EQ(+a.file, ptr<char>(0x100)); EXPECT_EQ(+a.dcx_file, ptr<FILE>(0x100));
                   // With open_file set, the first argument is an open file and not a name, so the
                   // same address turns up as file and as dcx_file. The 5000 in the record becomes
                   // file_len, and the call clears the record, so the setting holds for one file.
                   EXPECT_EQ(+a.data_fmt, 6); EXPECT_EQ(+a.use_open_file, 1); EXPECT_EQ(+a.file_len, 5000); EXPECT_TRUE(canned(g_r)); }},
        {"_37_VellFaxReceiveFile", "VellFaxReceiveFile", true,
         [&] { static int res, width, more; rec().open_file = 1;
               // open_file is 1 here: the receiving side takes it as a flag, and file_len stays 0
               // where the sending entry passes the number on.
               g_fill = [](void* b) { auto* a = static_cast<VellFaxArgs*>(b); a->resolution = 1; a->width = 2; a->more_pages = 1; };
               _37_VellFaxReceiveFile(L, ptr<char>(0x100), &res, &width, &more, &g_r);
               EXPECT_EQ(+res, 1); EXPECT_EQ(+width, 2); EXPECT_EQ(+more, 1); EXPECT_EQ(+rec().open_file, 0); return 0; },
         [](int) { auto& a = block<VellFaxArgs>(); EXPECT_EQ(+a.use_open_file, 1); EXPECT_EQ(+a.file_len, 0); EXPECT_TRUE(canned(g_r)); }},
        {"_37_VellFaxNextPageRaw", "VellFaxNextPageRaw", true,
         [&] { rec().confirm_wait = 1; _37_VellFaxNextPageRaw(L, 14, 15, 16); return 0; },
         [](int) { auto& a = block<VellFaxArgs>(); EXPECT_EQ(+a.resolution, 14); EXPECT_EQ(+a.width, 15);
                   EXPECT_EQ(+a.bft_file, 16); EXPECT_EQ(+a.confirm_wait, 1); }},
        {"_37_VellFaxEndOfDocument", "VellFaxEndOfDocument", true,
         [&] { rec().confirm_wait = 1; return _37_VellFaxEndOfDocument(L, 99, &g_r); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellFaxArgs>().confirm_wait, 1); EXPECT_TRUE(canned(g_r)); }},
        {"_37_VellFaxEndReception", "VellFaxEndReception", true, [&] { return _37_VellFaxEndReception(L, &g_r); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_TRUE(canned(g_r)); }},
        {"_37_VellFaxHeader", "VellFaxHeader", true, [&] { _37_VellFaxHeader(L, 5, 6, ptr<char>(0x100)); return 0; },
         [](int) { auto& a = block<VellFaxArgs>(); EXPECT_EQ(+a.hdr_font, 5); EXPECT_EQ(+a.hdr_mode, 6); EXPECT_EQ(+a.hdr_format, ptr<char>(0x100)); }},
        {"_37_VellFaxPageParams", "VellFaxPageParams", true, [&] { _37_VellFaxPageParams(L, 1, 2, 3, 4, 5, 6, 7); return 0; },
         [](int) { for (int i = 0; i < 7; ++i) EXPECT_EQ(+block<VellPageArgs>().p[i], i + 1); }},
        {"_37_VellFaxStripParams", "VellFaxStripParams", true, [&] { _37_VellFaxStripParams(L, 1, 2, 3, 4, 5, 6, 7, 8); return 0; },
         [](int) { auto& s = block<VellStripArgs>(); EXPECT_EQ(+s.format, 1); EXPECT_EQ(+s.resolution, 2); EXPECT_EQ(+s.width, 3);
                   // The eight arguments are numbered in order, which ties the field names s20,
                   // s24, s28 and s36 to positions 4, 5, 6 and 8, with eof as the seventh.
                   EXPECT_EQ(+s.s20, 4); EXPECT_EQ(+s.s24, 5); EXPECT_EQ(+s.s28, 6); EXPECT_EQ(+s.eof, 7); EXPECT_EQ(+s.s36, 8); }},
        {"_37_VellFaxGetRemoteInfo", "VellFaxGetRemoteInfo", true,
         [&] { static VellRemoteInfo37 info; line_.Dcs[DCS_RESOLUTION] = 3;
               // The resolution isn't filled in here, because the entry reads it from the line's
               // Dcs array, set to 3 above. Byte 255 of the frame is set to show that the copy
               // runs at least that far.
               g_fill = [](void* b) { auto* a = static_cast<VellFaxArgs*>(b); std::strcpy(a->remote.remote_id, "REMOTE");
                                       std::strcpy(a->remote.password, "pw"); a->remote.nsf_nss_frame[255] = 0xEE; };
               _37_VellFaxGetRemoteInfo(L, &info);
               // These checks sit in the call because `info` is local to the lambda; the row has
               // no second lambda.
               EXPECT_STREQ(info.remote_id, "REMOTE"); EXPECT_STREQ(info.password, "pw"); EXPECT_EQ(+info.nsf_nss_frame[255], 0xEE);
               EXPECT_EQ(+info.resolution, 3); EXPECT_TRUE(canned(info.result)); return 0; }, nullptr},
        {"_37_VellFaxWaitForTraining", "VellFaxWaitForTraining", true, [&] { _37_VellFaxWaitForTraining(L, &g_r); return 0; },
         [](int) { EXPECT_TRUE(canned(g_r)); }},
        {"_37_VellFaxReceivePage", "VellFaxReceivePage", true, [&] { return _37_VellFaxReceivePage(L, ptr<VellInfopkt>(0x100), &g_r); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellFaxArgs>().rcv_stream, ptr<VellInfopkt>(0x100)); EXPECT_TRUE(canned(g_r)); }},
        {"_37_VellFaxReceivePages", "VellFaxReceivePages", true, [&] { _37_VellFaxReceivePages(L, ptr<VellInfopkt>(0x100), &g_r); return 0; },
         [](int) { EXPECT_EQ(+block<VellFaxArgs>().rcv_stream, ptr<VellInfopkt>(0x100)); EXPECT_TRUE(canned(g_r)); }},
        {"_37_VellFaxSetReceiveFmt", "VellFaxSetReceiveFmt", true, [&] { return _37_VellFaxSetReceiveFmt(L, 17); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellFaxArgs>().data_fmt, 17); }},
        {"_37_VellFaxNextPageTiff", "VellFaxNextPageTiff", true,
         [&] { rec().confirm_wait = 1; return _37_VellFaxNextPageTiff(L, ptr<VellTiff>(0x100), 1, &g_r); },
         [](int rc) { auto& a = block<VellFaxArgs>(); EXPECT_EQ(+rc, 7); EXPECT_EQ(+a.send_tiff, ptr<VellTiff>(0x100));
                      EXPECT_EQ(+a.first_page, 1); EXPECT_EQ(+a.confirm_wait, 1); EXPECT_TRUE(canned(g_r)); }},
        {"_37_VellFaxSendPageTiff", "VellFaxSendPageTiff", true, [&] { return _37_VellFaxSendPageTiff(L, ptr<VellTiff>(0x100), &g_r); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellFaxArgs>().send_tiff, ptr<VellTiff>(0x100)); EXPECT_TRUE(canned(g_r)); }},
        {"_37_VellFaxRcvPageTiff", "VellFaxRcvPageTiff", true,
         [&] { return _37_VellFaxRcvPageTiff(L, ptr<VellTiff>(0x100), &g_r, ptr<VellTiffTag>(0x200), 4); },
         [](int rc) { auto& a = block<VellFaxArgs>(); EXPECT_EQ(+rc, 7); EXPECT_EQ(+a.rcv_tiff, ptr<VellTiff>(0x100));
                      // The tags and their number come after the result in the old argument list,
                      // so the entry can't fill the block by position alone.
                      EXPECT_EQ(+a.rcv_tags, ptr<VellTiffTag>(0x200)); EXPECT_EQ(+a.rcv_tag_count, 4); EXPECT_TRUE(canned(g_r)); }},
        {"_37_VellFaxSendPage", "VellFaxSendPage", true, [&] { return _37_VellFaxSendPage(L, ptr<VellInfopkt>(0x100), &g_r); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellFaxArgs>().send_stream, ptr<VellInfopkt>(0x100)); EXPECT_TRUE(canned(g_r)); }},
        {"_37_VellFaxNextPage", "VellFaxNextPage", true, [&] { return _37_VellFaxNextPage(L, ptr<VellInfopkt>(0x100)); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellFaxArgs>().send_stream, ptr<VellInfopkt>(0x100)); }},
        {"_37_VellFaxDownloadFont", "VellFaxDownloadFont", true, [&] { return _37_VellFaxDownloadFont(L, ptr<char>(0x100), 5); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellFaxArgs>().file, ptr<char>(0x100)); EXPECT_EQ(+block<VellFaxArgs>().font, 5); }},
        {"_37_VellFaxDownloadFontData", "VellFaxDownloadFontData", true,
         [&] { return _37_VellFaxDownloadFontData(L, ptr<char>(0x100), 6, 5); },
         [](int rc) { auto& a = block<VellFaxArgs>(); EXPECT_EQ(+rc, 7); EXPECT_EQ(+a.data, ptr<char>(0x100));
                      // Length 6 comes ahead of font 5 in the old argument list; swapping them
                      // would still compile, and this line would catch it.
                      EXPECT_EQ(+a.data_len, 6); EXPECT_EQ(+a.font, 5); }},
        {"_37_VellFaxSetLocalId", "VellFaxSetLocalId", true, [&] { return _37_VellFaxSetLocalId(L, ptr<char>(0x100)); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellFaxArgs>().local_id, ptr<char>(0x100)); }},
        // ---- the page-report outputs
        {"_37_VellFaxPoll", "VellFaxPoll", true,
         [&] { static VellPageReport37 out; rec().manual_transmit = rec().manual_receive = 1;
               // The result is set to 0 and 5 to tell the code apart from the fixed 9: the entry
               // must return 5, the result code, and not the operation's own return value.
               g_fill = [](void* b) { auto* a = static_cast<VellFaxArgs*>(b); a->result = {0, 5}; a->report.pages = 3;
                                       a->report.bad_pages = 1; std::strcpy(a->report.remote_id, "RID"); a->report.first = ptr<PAGE_RES>(0x300); };
               int rc = _37_VellFaxPoll(L, 11, ptr<VellInfopkt>(0x100), ptr<VellInfopkt>(0x200), ptr<char>(0x400), &out);
               // The old report is a type of its own, and these lines check that the counts, the
               // identifier, the first page and the result reach it.
               EXPECT_EQ(+out.pages, 3); EXPECT_EQ(+out.bad_pages, 1); EXPECT_STREQ(out.remote_id, "RID");
               EXPECT_EQ(+out.first, ptr<PAGE_RES>(0x300)); EXPECT_EQ(+out.result.code, 5); return rc; },
         [](int rc) { auto& a = block<VellFaxArgs>(); EXPECT_EQ(+rc, 5); EXPECT_EQ(+a.station, 11);
                      // Both manual flags are set for this row, since the entry takes a stream for
                      // each direction.
                      EXPECT_EQ(+a.local_id, ptr<char>(0x400)); EXPECT_EQ(+a.xmit_manual, 1); EXPECT_EQ(+a.rcv_manual, 1); }},
        {"_37_VellFaxSend", "VellFaxSend", true,
         [&] { static VellPageReport37 out; g_fill = [](void* b) { static_cast<VellFaxArgs*>(b)->report.pages = 2; };
               // No result is set in g_fill, so the fixed code 9 is what the entry returns.
               int rc = _37_VellFaxSend(L, ptr<VellInfopkt>(0x100), ptr<char>(0x400), &out); EXPECT_EQ(+out.pages, 2); return rc; },
         [](int rc) { auto& a = block<VellFaxArgs>(); EXPECT_EQ(+rc, 9); EXPECT_EQ(+a.send_stream, ptr<VellInfopkt>(0x100));
                      EXPECT_EQ(+a.local_id, ptr<char>(0x400)); }},
        {"_37_VellFaxReceive", "VellFaxReceive", true,
         [&] { static VellPageReport37 out; rec().manual_receive = 1;
               // The whole fixed result, not just the code that is returned, has to be in the old
               // report.
               int rc = _37_VellFaxReceive(L, ptr<VellInfopkt>(0x100), ptr<char>(0x400), &out); EXPECT_TRUE(canned(out.result)); return rc; },
         [](int rc) { auto& a = block<VellFaxArgs>(); EXPECT_EQ(+rc, 9); EXPECT_EQ(+a.rcv_stream, ptr<VellInfopkt>(0x100));
                      EXPECT_EQ(+a.rcv_manual, 1); }},
        // ---- infopackets and prompts
        {"_37_VellInfopktOpen", "VellInfopktOpen", false,
         [&] { return _37_VellInfopktOpen(ptr<char>(0x100), const_cast<char*>("F")) == ptr<VellInfopkt>(0x5000); },
         [](int rc) { auto& a = block<VellInfopktArgs>(); EXPECT_EQ(+rc, 1); EXPECT_EQ(+a.use_file, 1);
                      // The mode string F says that the first argument is an open file rather than
                      // a path, hence use_file and file_ptr. The 1 is the outcome of the
                      // comparison with 0x5000 in the call.
                      EXPECT_EQ(+a.file_ptr, ptr<FILE>(0x100)); }},
        {"_37_VellInfopktOpenMem", "VellInfopktOpenMem", false,
         [&] { _37_VellInfopktOpenMem(ptr<char>(0x100), 50); return 0; },
         [](int) { EXPECT_EQ(+block<VellInfopktArgs>().mem, ptr<char>(0x100)); EXPECT_EQ(+block<VellInfopktArgs>().mem_size, 50); }},
        {"_37_VellInfopktFtell", "VellInfopktFtell", false, [&] { return _37_VellInfopktFtell(ptr<VellInfopkt>(0x100)); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellInfopktArgs>().stream, ptr<VellInfopkt>(0x100)); }},
        {"_37_VellInfopktClose", "VellInfopktClose", false, [&] { return _37_VellInfopktClose(ptr<VellInfopkt>(0x100)); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellInfopktArgs>().stream, ptr<VellInfopkt>(0x100)); }},
        {"_37_VellInfopktFseek", "VellInfopktFseek", false, [&] { return _37_VellInfopktFseek(ptr<VellInfopkt>(0x100), 40, 2); },
         [](int rc) { auto& a = block<VellInfopktArgs>(); EXPECT_EQ(+rc, 7); EXPECT_EQ(+a.offset, 40); EXPECT_EQ(+a.whence, 2); }},
        {"_37_VellInfopktGet", "VellInfopktGet", false, [&] { _37_VellInfopktGet(ptr<VellInfopkt>(0x100), 3); return 0; },
         [](int) { EXPECT_EQ(+block<VellInfopktArgs>().get_mode, 3); }},
        {"_37_VellInfopktUnget", "VellInfopktUnget", false, [&] { return _37_VellInfopktUnget(ptr<VellInfopkt>(0x100), ptr<char>(0x200)); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellInfopktArgs>().packet, ptr<char>(0x200)); }},
        {"_37_VellInfopktPut", "VellInfopktPut", false, [&] { return _37_VellInfopktPut(ptr<VellInfopkt>(0x100), ptr<char>(0x200)); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellInfopktArgs>().packet, ptr<char>(0x200)); }},
        {"_37_VellInfopktUser", "VellInfopktUser", false,
         [&] { return _37_VellInfopktUser(ptr<VellInfopkt>(0x100), ptr<void(char*, VellInfopkt*, int)>(0x200), 5); },
         [](int rc) { auto& a = block<VellInfopktArgs>(); EXPECT_EQ(+rc, 7);
                      // The callback and its argument are passed on untouched; the recorder
                      // doesn't call it.
                      EXPECT_EQ(+reinterpret_cast<uintptr_t>(a.user_func), 0x200u); EXPECT_EQ(+a.user_arg, 5); }},
        {"_37_VellPromptOpen", "VellPromptOpen", false, [&] { _37_VellPromptOpen(ptr<char>(0x100), nullptr); return 0; },
         [](int) { auto& a = block<VellInfopktArgs>(); EXPECT_EQ(+a.use_file, 1); EXPECT_EQ(+a.file_ptr, ptr<FILE>(0x100)); }},
        {"_37_VellPromptClose", "VellPromptClose", false, [&] { return _37_VellPromptClose(P(0x100)); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellInfopktArgs>().prompt, P(0x100)); }},
        // ---- speech
        {"_37_VellPromptPlay", "VellPromptPlay", true,
         [&] { _37_VellPromptPlay(L, P(0x100), 2, ptr<int(VellLine*, int)>(0x200), 5, &g_r); return 0; },
         [](int) { auto& s = block<VellSpeechArgs>(); EXPECT_EQ(+s.prompt, P(0x100)); EXPECT_EQ(+s.prompt_index, 2);
                   EXPECT_EQ(+reinterpret_cast<uintptr_t>(s.stop_func), 0x200u); EXPECT_EQ(+s.stop_arg, 5); EXPECT_TRUE(canned(g_r)); }},
        {"_37_VellSpeechModify", "VellSpeechModify", true, [&] { return _37_VellSpeechModify(L, 4); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellSpeechArgs>().modify, 4); }},
        {"_37_VellSpeechPlayData", "VellSpeechPlayData", true,
         [&] { rec().term_digit = '#'; _37_VellSpeechPlayData(L, ptr<char>(0x100), 9, 1, 2, 3, 4, 5, nullptr, 6, &g_r); return 0; },
         [](int) { auto& s = block<VellSpeechArgs>(); EXPECT_EQ(+s.data, ptr<char>(0x100)); EXPECT_EQ(+s.data_len, 9);
                   // The values 1 to 5 fix the order coding, rate, bps, afe, dfmt, which the other
                   // play and record rows share.
                   EXPECT_EQ(+s.coding, 1); EXPECT_EQ(+s.rate, 2); EXPECT_EQ(+s.bps, 3); EXPECT_EQ(+s.afe, 4); EXPECT_EQ(+s.dfmt, 5);
                   // The digit # in the record turns on use_term_digit, though no argument of this
                   // entry mentions a digit.
                   EXPECT_EQ(+s.stop_arg, 6); EXPECT_EQ(+s.use_term_digit, 1); EXPECT_EQ(+s.term_digit, '#'); EXPECT_TRUE(canned(g_r)); }},
        {"_37_VellSpeechPlayFile", "VellSpeechPlayFile", true,
         [&] { rec().term_digit = 255; rec().open_file = 1;
               // A term_digit of 255 stands for no digit and leaves use_term_digit at 0.
               _37_VellSpeechPlayFile(L, ptr<char>(0x100), 1, 2, 3, 4, 5, nullptr, 6, &g_r); EXPECT_EQ(+rec().open_file, 0); return 0; },
         [](int) { auto& s = block<VellSpeechArgs>(); EXPECT_EQ(+s.file, ptr<char>(0x100)); EXPECT_EQ(+s.chained, 1);
                   // No argument carries `chained`; it follows from open_file, which the call then
                   // clears.
                   EXPECT_EQ(+s.use_term_digit, 0); EXPECT_EQ(+s.dfmt, 5); EXPECT_TRUE(canned(g_r)); }},
        {"_37_VellSpeechPlay", "VellSpeechPlay", true, [&] { _37_VellSpeechPlay(L, ptr<VellInfopkt>(0x100), nullptr, 6, &g_r); return 0; },
         [](int) { EXPECT_EQ(+block<VellSpeechArgs>().stream, ptr<VellInfopkt>(0x100)); EXPECT_EQ(+block<VellSpeechArgs>().stop_arg, 6); }},
        {"_37_VellSpeechRecordData", "VellSpeechRecordData", true,
         [&] { rec().record_time = 3000; g_fill = [](void* b) { static_cast<VellSpeechArgs*>(b)->term_digit = '5'; };
               // The time limit comes from the record: record_time 3000 becomes max_time. The 700
               // and 1 that follow the format values are the silence time and the silence switch.
               int rc = _37_VellSpeechRecordData(L, ptr<char>(0x100), 9, 1, 2, 3, 4, 5, 700, 1, nullptr, 6, &g_r);
               // The limit is used up by the call, and the digit the operation reports in its
               // block is kept in the record.
               EXPECT_EQ(+rec().record_time, 0); EXPECT_EQ(+rec().term_digit, '5'); return rc; },
         [](int rc) { auto& s = block<VellSpeechArgs>(); EXPECT_EQ(+rc, 7); EXPECT_EQ(+s.max_time, 3000); EXPECT_EQ(+s.silence_time, 700);
                      EXPECT_EQ(+s.silence_detect, 1); EXPECT_EQ(+s.data_len, 9); EXPECT_TRUE(canned(g_r)); }},
        {"_37_VellSpeechRecordFile", "VellSpeechRecordFile", true,
         [&] { g_fill = [](void* b) { static_cast<VellSpeechArgs*>(b)->term_digit = '*'; };
               // Unlike the data row, this one leaves record_time at 0 and gives the time limit as
               // an argument, 8000, ahead of the silence values.
               _37_VellSpeechRecordFile(L, ptr<char>(0x100), 1, 2, 3, 4, 5, 8000, 700, 1, nullptr, 6, &g_r);
               // The digit reported by the operation goes to the record here as well, with another
               // value than in the data row.
               EXPECT_EQ(+rec().term_digit, '*'); return 0; },
         [](int) { auto& s = block<VellSpeechArgs>(); EXPECT_EQ(+s.file, ptr<char>(0x100)); EXPECT_EQ(+s.max_time, 8000);
                   EXPECT_EQ(+s.silence_time, 700); EXPECT_TRUE(canned(g_r)); }},
        {"_37_VellSpeechRecord", "VellSpeechRecord", true,
         [&] { _37_VellSpeechRecord(L, ptr<VellInfopkt>(0x100), 1, 2, 3, 4, 5, 8000, 700, 1, nullptr, 6, &g_r); return 0; },
         [](int) { auto& s = block<VellSpeechArgs>(); EXPECT_EQ(+s.stream, ptr<VellInfopkt>(0x100)); EXPECT_EQ(+s.max_time, 8000);
                   EXPECT_EQ(+s.coding, 1); EXPECT_TRUE(canned(g_r)); }},
        // ---- T.434, TIFF and history
        {"_37_VellT434TagName", "VellT434TagName", false, [&] { _37_VellT434TagName(0x81); return 0; },
         [](int) { EXPECT_EQ(+block<VellT434Args>().tag, 0x81); }},
        {"_37_VellT434ParseFile", "VellT434ParseFile", false,
         [&] { return _37_VellT434ParseFile(ptr<FILE>(0x100), ptr<int(int, int, int, const void*, int)>(0x200), 5); },
         [](int rc) { auto& a = block<VellT434Args>(); EXPECT_EQ(+rc, 7); EXPECT_EQ(+a.file, ptr<FILE>(0x100));
                      EXPECT_EQ(+reinterpret_cast<uintptr_t>(a.parse_func), 0x200u); EXPECT_EQ(+a.user_arg, 5); }},
        {"_37_VellT434EmitFile", "VellT434EmitFile", false,
         [&] { return _37_VellT434EmitFile(ptr<FILE>(0x100), ptr<void*(int, int, void*, int*, int)>(0x200), 5); },
         [](int rc) { auto& a = block<VellT434Args>(); EXPECT_EQ(+rc, 7);
                      // The emit callback has a field of its own, emit_func, while user_arg serves
                      // the parse entry as well.
                      EXPECT_EQ(+reinterpret_cast<uintptr_t>(a.emit_func), 0x200u); EXPECT_EQ(+a.user_arg, 5); }},
        {"_37_VellTiffOpen", "VellTiffOpen", false, [&] { _37_VellTiffOpen(ptr<char>(0x100), ptr<char>(0x200)); return 0; },
         [](int) { EXPECT_EQ(+block<VellTiffArgs>().path, ptr<char>(0x100)); EXPECT_EQ(+block<VellTiffArgs>().mode, ptr<char>(0x200)); }},
        {"_37_VellTiffClose", "VellTiffClose", false, [&] { return _37_VellTiffClose(ptr<VellTiff>(0x100)); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellTiffArgs>().tiff, ptr<VellTiff>(0x100)); }},
        {"_37_VellTiffReadIFD", "VellTiffReadIFD", false,
         [&] { return _37_VellTiffReadIFD(ptr<VellTiff>(0x100), ptr<int(VellTiff*, VellTiffTag*, int)>(0x200), 5); },
         [](int rc) { auto& t = block<VellTiffArgs>(); EXPECT_EQ(+rc, 7);
                      // The tag callback and its argument have their own fields in the TIFF block,
                      // tag_func and tag_arg.
                      EXPECT_EQ(+reinterpret_cast<uintptr_t>(t.tag_func), 0x200u); EXPECT_EQ(+t.tag_arg, 5); }},
        {"_37_VellTiffReadImage", "VellTiffReadImage", false, [&] { return _37_VellTiffReadImage(ptr<VellTiff>(0x100), ptr<char>(0x200), 5); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellTiffArgs>().buf, ptr<char>(0x200)); EXPECT_EQ(+block<VellTiffArgs>().len, 5); }},
        {"_37_VellTiffWriteImage", "VellTiffWriteImage", false, [&] { return _37_VellTiffWriteImage(ptr<VellTiff>(0x100), ptr<char>(0x200), 5); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellTiffArgs>().len, 5); }},
        {"_37_VellTiffReadVertRes", "VellTiffReadRes", false, [&] { return _37_VellTiffReadVertRes(ptr<VellTiff>(0x100), ptr<VellTiffTag>(0x200)); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellTiffArgs>().yres_tag, ptr<VellTiffTag>(0x200)); }},
        {"_37_VellTiffWriteIFD", "VellTiffWriteIFD", false, [&] { return _37_VellTiffWriteIFD(ptr<VellTiff>(0x100), ptr<VellTiffTag>(0x200)); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellTiffArgs>().ifd_out, ptr<VellTiffTag>(0x200)); }},
        {"_37_VellTiffWriteVertRes", "VellTiffWriteRes", false,
         [&] { g_fill = [](void* b) { static_cast<VellTiffArgs*>(b)->yres_offset = 1234; };
               // The entry returns the offset the operation stored, 1234, instead of the
               // operation's 7. Its name has VertRes where the operation has Res, so `entry` and
               // `op` differ here in more than the prefix.
               return _37_VellTiffWriteVertRes(ptr<VellTiff>(0x100), 196); },
         [](int rc) { EXPECT_EQ(+rc, 1234); EXPECT_EQ(+block<VellTiffArgs>().vres, 196); }},
        {"_37_vell_dump_history_unit", "VellHistoryDumpUnit", false,
         [&] { _p_vell_print_chan = 1; _p_vell_consec_seq = 2; _p_vell_dont_reduce_fifo = 3; _p_vell_continuous_output = 4;
               // The old interface keeps the dump options in global variables, so four different
               // values show which variable fills which field. They are set back to 0 within the
               // row, as reset_capture doesn't touch them.
               _37_vell_dump_history_unit(5, ptr<FILE>(0x100), 6); _p_vell_print_chan = _p_vell_consec_seq = 0;
               _p_vell_dont_reduce_fifo = _p_vell_continuous_output = 0; return 0; },
         [](int) { auto& h = block<VellHistoryArgs>(); EXPECT_EQ(+h.unit, 5); EXPECT_EQ(+h.file, ptr<FILE>(0x100)); EXPECT_EQ(+h.last, 6);
                   EXPECT_EQ(+h.print_chan, 1); EXPECT_EQ(+h.consec_seq, 2); EXPECT_EQ(+h.dont_reduce_fifo, 3); EXPECT_EQ(+h.continuous, 4); }},
        {"_37_vell_dump_history", "VellHistoryDump", false,
         [&] { static int unit = 2; _37_vell_dump_history(&unit, ptr<FILE>(0x100), 6); EXPECT_EQ(+g_unit, &unit); return 0; },
         [](int) { EXPECT_EQ(+block<VellHistoryArgs>().last, 6); }},
        {"_37_vell_dump_history_all", "VellHistoryDumpAll", false, [&] { _37_vell_dump_history_all(ptr<FILE>(0x100), 6); return 0; },
         [](int) { EXPECT_EQ(+block<VellHistoryArgs>().file, ptr<FILE>(0x100)); EXPECT_EQ(+block<VellHistoryArgs>().last, 6); }},
        {"_37_vell_clear_history_unit", "VellHistoryClearUnit", false, [&] { _37_vell_clear_history_unit(5); return 0; },
         [](int) { EXPECT_EQ(+block<VellHistoryArgs>().unit, 5); }},
        {"_37_vell_clear_history", "VellHistoryClear", false,
         [&] { static int unit = 2; _37_vell_clear_history(&unit); EXPECT_EQ(+g_unit, &unit); return 0; }, nullptr},
        {"_37_vell_clear_history_all", "VellHistoryClearAll", false, [&] { _37_vell_clear_history_all(); return 0; }, nullptr},
        // ---- lines and downloads
        {"_37_VellLineInterruptLimit", "VellLineInterruptLimit", true, [&] { _37_VellLineInterruptLimit(L, 40); return 0; },
         [](int) { EXPECT_EQ(+block<VellLineArgs>().unit, 40); }},
        {"_37_VellLineAlert", "VellLineAlert", false, [&] { _37_VellLineAlert(5); return 0; },
         [](int) { EXPECT_EQ(+block<VellLineArgs>().unit, 5); }},
        {"_37_VellLineAttach", "VellLineAttach", false, [&] { return _37_VellLineAttach(5) == ptr<VellLine>(0x5000); },
         [](int rc) { EXPECT_EQ(+rc, 1); EXPECT_EQ(+block<VellLineArgs>().unit, 5); }},
        {"_37_VellLineDetach", "VellLineDetach", true, [&] { _37_VellLineDetach(L); return 0; }, nullptr},
        {"_37_VellLineReset", "VellLineReset", true,
         [&] { rec().open_file = 9; rec().term_digit = 7; line_.Reset_status = 0x1234;
               // A null file name asks for the defaults. The record is filled with leftovers
               // first, to show that a reset replaces them.
               int rc = _37_VellLineReset(L, nullptr);
               // After a reset 255 again means that no terminating digit is set, and the status is
               // copied from the line's Reset_status, which the row set to 0x1234.
               EXPECT_EQ(+rec().term_digit, 255); EXPECT_EQ(+rec().open_file, 0); EXPECT_EQ(+rec().reset_status, 0x1234); return rc; },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellLineArgs>().use_defaults, 1); EXPECT_EQ(+block<VellLineArgs>().file, nullptr); }},
        {"_37_VellLineReset", "VellLineReset", true, [&] { return _37_VellLineReset(L, const_cast<char*>("")); },
         [](int) { EXPECT_EQ(+block<VellLineArgs>().use_defaults, 0); EXPECT_EQ(+block<VellLineArgs>().file, nullptr); }},
        {"_37_VellLineReset", "VellLineReset", true, [&] { return _37_VellLineReset(L, const_cast<char*>("kestra.cfg")); },
         [](int) { EXPECT_STREQ(block<VellLineArgs>().file, "kestra.cfg"); }},
        {"_37_VellLinesAvail", "VellLinesAvail", false, [&] { _37_VellLinesAvail(); return 0; }, nullptr},
        {"_37_VellLineInfo", "VellLineInfo", false,
         [&] { static int type, port; g_fill = [](void* b) { auto* a = static_cast<VellLineArgs*>(b); a->line_type = 3; a->port = 0x300; };
               // Type and port come back through pointers; the return value is the operation's 7.
               int rc = _37_VellLineInfo(5, &type, &port); EXPECT_EQ(+type, 3); EXPECT_EQ(+port, 0x300); return rc; },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellLineArgs>().unit, 5); }},
        {"_37_VellLineConfig", "VellLineConfig", true,
         [&] { g_fill = [](void* b) { static_cast<VellLineArgs*>(b)->reset_status = 0x40; };
               // Here the status is taken from the argument block, where the reset entry reads it
               // from the line.
               int rc = _37_VellLineConfig(L, ptr<char>(0x100)); EXPECT_EQ(+rec().reset_status, 0x40); return rc; },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellLineArgs>().config_line, ptr<char>(0x100)); }},
        {"_37_VellLineDigitalInit", "VellLineDigitalInit", true, [&] { return _37_VellLineDigitalInit(L, ptr<char>(0x100)); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellLineArgs>().file, ptr<char>(0x100)); }},
        {"_37_VellLineDigitalInitData", "VellLineDigitalInitData", true,
         [&] { return _37_VellLineDigitalInitData(L, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10); },
         [](int rc) { EXPECT_EQ(+rc, 7); for (int i = 0; i < 10; ++i) EXPECT_EQ(+block<VellLineArgs>().digital[i], i + 1); }},
        {"_37_VellDownload", "VellDownload", true,
         [&] { static uint8_t reply[128]; g_fill = [](void* b) { static_cast<VellDownloadArgs*>(b)->reply[127] = 0x77; };
               // The last byte of the reply is set and looked for, so a copy that stops short of
               // 128 bytes fails.
               int rc = _37_VellDownload(L, ptr<char>(0x100), 2, reply, &g_r); EXPECT_EQ(+reply[127], 0x77); return rc; },
         [](int rc) { auto& d = block<VellDownloadArgs>(); EXPECT_EQ(+rc, 7); EXPECT_EQ(+d.file, ptr<char>(0x100)); EXPECT_EQ(+d.kind, 2);
                      EXPECT_TRUE(canned(g_r)); }},
        {"_37_VellDownloadData", "VellDownloadData", true,
         [&] { static uint8_t reply[128]; return _37_VellDownloadData(L, ptr<char>(0x100), 50, 2, reply, &g_r); },
         [](int rc) { auto& d = block<VellDownloadArgs>(); EXPECT_EQ(+rc, 7); EXPECT_EQ(+d.data, ptr<char>(0x100));
                      EXPECT_EQ(+d.length, 50); EXPECT_EQ(+d.kind, 2); EXPECT_TRUE(canned(g_r)); }},
        // ---- calls
        {"_37_VellLineDialString", "VellLineDialString", true, [&] { return _37_VellLineDialString(L, ptr<char>(0x100)); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellCallArgs>().dial_string, ptr<char>(0x100)); }},
        {"_37_VellLineOriginateCall", "VellLineOriginateCall", true,
         [&] { static VellCallInfo37 info; line_.Send_alert = 4;
               // 317 differs from the fixed 9 and from the recorder's 7, so the return value can
               // be traced to the result code.
               g_fill = [](void* b) { auto* a = static_cast<VellCallArgs*>(b); a->result = {0, 317}; a->call_type = 2;
                                       std::strcpy(a->called_number, "5551234"); };
               int rc = _37_VellLineOriginateCall(L, ptr<char>(0x100), 2, 99, &info, ptr<int(VellLine*, int)>(0x200), 5);
               // The alert isn't part of the block: it comes from the line's Send_alert, set to 4
               // above.
               EXPECT_EQ(+info.result.code, 317); EXPECT_EQ(+info.alert, 4); EXPECT_EQ(+info.call_type, 2);
               // line_ lives through the whole table and reset_capture leaves it alone, so the row
               // has to clear Send_alert itself.
               EXPECT_STREQ(info.number, "5551234"); line_.Send_alert = 0; return rc; },
         [](int rc) { auto& a = block<VellCallArgs>(); EXPECT_EQ(+rc, 317); EXPECT_EQ(+a.dial_string, ptr<char>(0x100));
                      // The 99 in the call isn't looked for in the block; the abort function and
                      // its argument are.
                      EXPECT_EQ(+a.cp_mode, 2); EXPECT_EQ(+reinterpret_cast<uintptr_t>(a.abort_func), 0x200u); EXPECT_EQ(+a.abort_arg, 5); }},
        {"_37_VellLineOrigCallDB", "VellLineOrigCallDB", true,
         [&] { static VellCallInfo37 info; static int wait, reason;
               // The wait is -1 to show that a negative value passes through the pointer
               // unchanged.
               g_fill = [](void* b) { auto* a = static_cast<VellCallArgs*>(b); a->result = {2, 8}; a->wait = -1; a->reason = 3; };
               int rc = _37_VellLineOrigCallDB(L, ptr<char>(0x100), 2, 99, &info, nullptr, 5, ptr<char>(0x300), ptr<char>(0x400),
                                               &wait, &reason);
               // Wait and reason have pointers of their own, while the result goes into the call
               // information.
               EXPECT_EQ(+wait, -1); EXPECT_EQ(+reason, 3); EXPECT_EQ(+info.result.code, 8); return rc; },
         [](int rc) { auto& a = block<VellCallArgs>(); EXPECT_EQ(+rc, 8); EXPECT_EQ(+a.db_file, ptr<char>(0x300));
                      EXPECT_EQ(+a.number, ptr<char>(0x400)); EXPECT_EQ(+a.abort_arg, 5); }},
        {"_37_VellLineCallProgressEnable", "VellLineCallProgressEnable", true,
         [&] { return _37_VellLineCallProgressEnable(L, 2, 5); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellCallArgs>().cp_mode, 2); EXPECT_EQ(+block<VellCallArgs>().cp_param, 5); }},
        {"_37_VellLineCallProgressDisable", "VellLineCallProgressDisable", true, [&] { return _37_VellLineCallProgressDisable(L); },
         [](int rc) { EXPECT_EQ(+rc, 7); }},
        {"_37_VellLineAnswer", "VellLineAnswer", true, [&] { _37_VellLineAnswer(L); return 0; }, nullptr},
        {"_37_VellLoopCurrentDetectEnable", "VellLoopCurrentDetectEnable", true, [&] { _37_VellLoopCurrentDetectEnable(L); return 0; }, nullptr},
        {"_37_VellLoopCurrentDetectDsbl", "VellLoopCurrentDetectDisable", true, [&] { _37_VellLoopCurrentDetectDsbl(L); return 0; }, nullptr},
        {"_37_VellLineWaitForCall", "VellLineWaitForCall", true,
         [&] { static VellCallInfo37 info; g_fill = [](void* b) { static_cast<VellCallArgs*>(b)->result = {0, 352}; };
               // The fill sets just the result, so 352 has to come from its code and not from the
               // operation's return.
               return _37_VellLineWaitForCall(L, 30000, &info); },
         [](int rc) { EXPECT_EQ(+rc, 352); EXPECT_EQ(+block<VellCallArgs>().timeout, 30000); }},
        {"_37_VellLineTerminateCall", "VellLineTerminateCall", true, [&] { _37_VellLineTerminateCall(L, &g_r); return 0; },
         [](int) { EXPECT_TRUE(canned(g_r)); }},
        {"_37_VellDataCP", "VellDataCP", true,
         [&] { static int cls, code; g_fill = [](void* b) { auto* a = static_cast<VellCallArgs*>(b); a->cp_class = 2; a->cp_code = 17; };
               // Class and code use separate pointers, and 2 and 17 are unlike, so an exchange is
               // seen.
               int rc = _37_VellDataCP(L, &cls, &code); EXPECT_EQ(+cls, 2); EXPECT_EQ(+code, 17); return rc; },
         [](int rc) { EXPECT_EQ(+rc, 7); }},
        {"_37_VellDialDBUpdate", "VellDialDBUpdate", true,
         [&] { return _37_VellDialDBUpdate(L, ptr<char>(0x300), ptr<char>(0x400), P(0x500)); },
         [](int rc) { auto& a = block<VellCallArgs>(); EXPECT_EQ(+rc, 7); EXPECT_EQ(+a.db_file, ptr<char>(0x300));
                      EXPECT_EQ(+a.number, ptr<char>(0x400)); EXPECT_EQ(+a.call_result, P(0x500)); }},
        {"_37_VellDialDBCheck", "VellDialDBCheck", true,
         [&] { static int wait, reason; g_fill = [](void* b) { auto* a = static_cast<VellCallArgs*>(b); a->wait = 31; a->reason = 2; };
               int rc = _37_VellDialDBCheck(L, ptr<char>(0x300), ptr<char>(0x400), &wait, &reason);
               EXPECT_EQ(+wait, 31); EXPECT_EQ(+reason, 2); return rc; },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellCallArgs>().number, ptr<char>(0x400)); }},
        {"_37_VellDialDBList", "VellDialDBList", false,
         [&] { return _37_VellDialDBList(ptr<char>(0x300), ptr<int(const char*, int)>(0x200), 5); },
         [](int rc) { auto& a = block<VellCallArgs>(); EXPECT_EQ(+rc, 7); EXPECT_EQ(+a.db_file, ptr<char>(0x300));
                      // The list callback's argument goes into abort_arg, the field that the
                      // originating entries use for the abort function's argument.
                      EXPECT_EQ(+reinterpret_cast<uintptr_t>(a.list_func), 0x200u); EXPECT_EQ(+a.abort_arg, 5); }},
        // ---- tones
        {"_37_VellTonePlay", "VellTonePlay", true, [&] { return _37_VellTonePlay(L, '5', 100, 90); },
         [](int rc) { auto& t = block<VellToneArgs>(); EXPECT_EQ(+rc, 7); EXPECT_EQ(+t.tone, '5'); EXPECT_EQ(+t.timeout, 100); EXPECT_EQ(+t.tone_kind, 90); }},
        {"_37_VellTonePlayBeep", "VellTonePlayBeep", true, [&] { return _37_VellTonePlayBeep(L, 3, 500, -10); },
         [](int rc) { auto& t = block<VellToneArgs>(); EXPECT_EQ(+rc, 7); EXPECT_EQ(+t.beep_tone, 3); EXPECT_EQ(+t.timeout, 500); EXPECT_EQ(+t.beep_level, -10); }},
        {"_37_VellCPGen", "VellCPGen", true, [&] { return _37_VellCPGen(L, 4); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellToneArgs>().cp_gen, 4); }},
        {"_37_VellCPGenAdv", "VellCPGenAdv", true, [&] { return _37_VellCPGenAdv(L, 4, 0x100); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellToneArgs>().cp_gen_adv1, 4); EXPECT_EQ(+block<VellToneArgs>().cp_gen_adv2, 0x100); }},
        {"_37_VellToneDetectEnable", "VellToneDetectEnable", true, [&] { return _37_VellToneDetectEnable(L, 0x10); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellToneArgs>().detect_mode, 0x10); }},
        {"_37_VellToneDetectDisable", "VellToneDetectDisable", true, [&] { return _37_VellToneDetectDisable(L); },
         [](int rc) { EXPECT_EQ(+rc, 7); }},
        {"_37_VellToneFlush", "VellToneFlush", true, [&] { _37_VellToneFlush(L); return 0; }, nullptr},
        {"_37_VellToneGet", "VellToneGet", true, [&] { rec().stop_on_cp = 1; return _37_VellToneGet(L, 250, &g_r); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellToneArgs>().timeout, 250); EXPECT_EQ(+block<VellToneArgs>().stop_on_cp, 1);
                      // stop_on_cp was set in the record and isn't an argument of this entry.
                      EXPECT_TRUE(canned(g_r)); }},
        {"_37_VellToneUnget", "VellToneUnget", true, [&] { _37_VellToneUnget(L, '9'); return 0; },
         [](int) { EXPECT_EQ(+block<VellToneArgs>().tone, '9'); }},
        {"_37_VellTonePeek", "VellTonePeek", true, [&] { rec().stop_on_cp = 1; return _37_VellTonePeek(L); },
         [](int rc) { EXPECT_EQ(+rc, 7); EXPECT_EQ(+block<VellToneArgs>().stop_on_cp, 1); }},
    };
    // A set, because _37_VellLineReset has three rows and must be counted once.
    std::set<std::string> covered;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry);
        reset_capture();
        // The records are cleared before each row, so a setting such as confirm_wait can't leak
        // from the row that made it into the next.
        std::memset(_p_vell_old_compat, 0, sizeof _p_vell_old_compat);
        g_fill = nullptr;
        g_r = {};
        int rc = row.call();
        EXPECT_EQ(g_op, row.op);
        if (row.line) {
            EXPECT_EQ(+g_line, &line_);
        }
        // Runs after the call, while the captured block is still the one of this row.
        if (row.check) row.check(rc);
        covered.insert(row.entry);
    }
    // The count guards against a row that is dropped or carries the name of another row; a new
    // entry needs both a row and a higher number.
    EXPECT_EQ(covered.size(), 119u);  // every entry but _37_vell_set_debug_mode, below
}

// The mask goes directly to the global variable, so there is no operation to record. The call
// exchanges the masks: 0x04 comes back and 0x0C is stored.
TEST_F(CompatTest, DebugModeEntryReturnsThePreviousMask) {
    _p_vell_debug_mode = 0x04;
    EXPECT_EQ(+_37_vell_set_debug_mode(0x0C), 0x04);
    EXPECT_EQ(+_p_vell_debug_mode, 0x0C);
}

// An application's old page report hangs on the record, and some entries lend its contents to the
// line for the length of the call. Those entries must show the present count to the operation,
// carry the counted page back and take the report off the line again; the others must leave the
// report alone.
TEST_F(CompatTest, BridgedEntriesCarryTheApplicationsPageReport) {
    VellPageReport37 app{};
    app.pages = 2;
    app.first = ptr<PAGE_RES>(0x700);
    // This pointer is what makes the bridge active; `app` must outlive the calls below because the
    // record holds just its address.
    rec().page_report = &app;
    struct Case {
        const char* name;
        std::function<void()> call;
        bool bridged;
    } cases[] = {
        {"send page", [&] { _37_VellFaxSendPageTiff(&line_, nullptr, &g_r); }, true},
        {"end of document", [&] { _37_VellFaxEndOfDocument(&line_, 0, &g_r); }, true},
        {"remote info", [&] { _37_VellFaxGetRemoteInfo(&line_, nullptr); }, true},
        {"begin", [&] { _37_VellFaxBegin(&line_, 0, nullptr, nullptr, &g_r); }, false},
        {"set local id", [&] { _37_VellFaxSetLocalId(&line_, nullptr); }, false},
    };
    // Follows the count the application should have. The first bridged call sees 2 and leaves 3,
    // the next two see 3 and 4, and the two unbridged calls leave 5 as it is.
    int pages = 2;
    for (auto& c : cases) {
        reset_capture();
        c.call();
        // -1 is what reset_capture left, so it means that the operation saw no report on the line.
        EXPECT_EQ(+g_pages_seen, c.bridged ? pages : -1) << c.name;
        if (c.bridged) ++pages;
        EXPECT_EQ(+app.pages, pages) << c.name;
        // The pointer to the first page has to survive the trip to the line's report and back.
        EXPECT_EQ(+app.first, ptr<PAGE_RES>(0x700)) << c.name;
        // A leftover pointer here would let a later call count pages in a report it wasn't given.
        EXPECT_EQ(+line_.Fax_result, nullptr) << c.name;
    }
    // A unit outside the table has no record to read or write.
    line_.unit = 200;
    reset_capture();
    // The record of unit 3 still holds the report, so a lookup that fell back to that unit would
    // be seen here.
    _37_VellFaxSendPageTiff(&line_, nullptr, &g_r);
    EXPECT_EQ(+g_pages_seen, -1);
}

}  // namespace
