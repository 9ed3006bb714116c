// The device layer, the request wrapper with its time-out rules, and the host services.
#include <cerrno>
#include <cstdio>
#include <map>

#include "fixture.h"
#include "kestra/src/wfax.h"

using namespace kestra_test;
using namespace kestra;

namespace {

// Drives the device calls, the request wrapper _wh_ioctl and the small host services against a
// simulated board. Where a line is involved, board() installs the channels first, attach() opens
// one, and fail() plants an error whose effect is read from errno, the line's fields or the
// captured trace. No test here resets a board, so none needs a firmware file. Line_state and
// Disconnect are set by hand so that a change made by the call under test can be seen.
class HostIoTest : public KestraTest {};

TEST_F(HostIoTest, DevicesAreControlledNotReadOrWritten) {
    board({channel(7)});
    int ctl = wfax_open("/dev/faxctl", 0);
    ASSERT_GE(ctl, 0);
    VellLine* seven = attach(7);
    ASSERT_NE(seven, nullptr);
    // The unary plus hands EXPECT_EQ a copy of the value, because the macro takes its arguments by
    // reference.
    EXPECT_EQ(+seven->unit, 7);
    EXPECT_EQ(wfax_close(ctl), 0);
    EXPECT_EQ(wfax_close(ctl), -1);
    EXPECT_EQ(errno, EBADF);
    char buf[4];
    EXPECT_EQ(wfax_read(seven->fd, buf, 4), -1);
    // ENXIO, not EBADF: the descriptor is valid and the operation itself is refused.
    EXPECT_EQ(errno, ENXIO);
    EXPECT_EQ(wfax_write(seven->fd, buf, 4), -1);
    EXPECT_EQ(errno, ENXIO);
}

TEST_F(HostIoTest, Win32ErrorsBecomeErrnoValues) {
    board({channel(0)});
    const std::map<DWORD, int> cases = {
        {ERROR_BUSY, EBUSY},          {ERROR_ALREADY_ASSIGNED, EBUSY}, {ERROR_BAD_DEVICE, ENOENT},
        {ERROR_DEV_NOT_EXIST, ENOENT}, {ERROR_NOT_READY, ENOENT},       {ERROR_ACCESS_DENIED, EPERM},
        {ERROR_WRITE_PROTECT, EPERM},  {ERROR_INVALID_HANDLE, EBADF},   {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
        {ERROR_INVALID_PARAMETER, EINVAL}, {ERROR_TOO_MANY_OPEN_FILES, EMFILE}, {ERROR_GEN_FAILURE, EIO},
    };
    for (auto [error, expected] : cases) {
        // Each planted error serves one open; after the loop /dev/fax0 opens normally again.
        plat::win32::fail_open("fax0", error);
        EXPECT_EQ(wfax_open("/dev/fax0", 0), -1);
        EXPECT_EQ(errno, expected) << "Win32 error " << error;
    }
    EXPECT_EQ(wfax_open("/dev/fax9", 0), -1);
    EXPECT_EQ(errno, ENOENT);
    // The exchange itself failing maps the same way; the driver's own errno passes through.
    int fd = wfax_open("/dev/fax0", 0);
    int16_t version = kDriverVersion;
    // The sign picks the failure: a negative value is a Win32 error of the exchange and gets
    // mapped, a positive one is the driver's errno. ENOSPC below is not in the table, so it can
    // only arrive unmapped.
    board().fail(0, WFAX_GET_VERSION, -static_cast<int>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(wfax_ioctl(fd, WFAX_GET_VERSION, &version), -1);
    EXPECT_EQ(errno, EINVAL);
    board().fail(0, WFAX_GET_VERSION, ENOSPC);
    EXPECT_EQ(wfax_ioctl(fd, WFAX_GET_VERSION, &version), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(wfax_ioctl(fd, WFAX_GET_VERSION, &version), 0);
    // Success sets errno to 0 instead of leaving the ENOSPC of the call before.
    EXPECT_EQ(errno, 0);
    wfax_close(fd);
}

TEST_F(HostIoTest, MaximumTimeOutTurnsAnEndlessWaitIntoAnExpiry) {
    board({channel(0)});
    VellLine* l = attach(0);
    l->config.max_timeout = 30000;
    l->Line_state = 2;
    DWORD before = GetTickCount();
    EXPECT_EQ(VellLineCheckState(l, 1), -1);
    EXPECT_EQ(board().requests(0).back(), WFAX_AWAIT_INTERRUPT_TIMEOUT);
    // The exact difference relies on simulated time; a real clock would overshoot.
    EXPECT_EQ(GetTickCount() - before, 30000u);
    EXPECT_EQ(+l->Disconnect, HNG_MAX_TIMEOUT);
    EXPECT_EQ(+l->Line_state, 0);

    // Without a maximum the request goes out as given.
    l->config.max_timeout = 0;
    // The expiry above left HNG_MAX_TIMEOUT here, which would hide whether the next call marks the
    // line.
    l->Disconnect = 0;
    EXPECT_EQ(VellLineCheckState(l, 0), -1);
    EXPECT_EQ(board().requests(0).back(), WFAX_AWAIT_INTERRUPT);
    EXPECT_EQ(+l->Disconnect, 0);
}

TEST_F(HostIoTest, MaximumTimeOutReplacesOnlyMissingTimeOuts) {
    board({channel(0)});
    VellLine* l = attach(0);
    l->config.max_timeout = 30000;
    l->Line_state = 2;
    board().raise(0, 39, 0);  // an event waiting: a waiting DRAIN returns at once
    // With a maximum of 30000, a waiting SEND_CMD_SYNC keeps 500 but turns 0 into 30000. FILL
    // replaces -1 even with wait 0, and a waiting FLUSH carries the maximum although 900 was
    // filled in. Requests that do not wait keep their 0.
    struct Case {
        int command;
        int16_t wait;
        int32_t timeout;
        int32_t sent;
    } cases[] = {
        {WFAX_SEND_CMD_SYNC, 1, 500, 500}, {WFAX_SEND_CMD_SYNC, 1, 0, 30000}, {WFAX_SEND_CMD_SYNC, 0, 0, 0},
        {WFAX_FILL, 0, -1, 30000},          {WFAX_FILL, 0, 700, 700},          {WFAX_FILL_NOWAIT, 0, 0, 0},
        {WFAX_FLUSH, 1, 900, 30000},        {WFAX_FLUSH, 0, 0, 0},             {WFAX_DRAIN, 1, 0, 30000},
        {WFAX_DRAIN, 0, 0, 0},
    };
    for (auto& c : cases) {
        int32_t sent;
        if (c.command == WFAX_SEND_CMD_SYNC) {
            WfaxCommandRequest r{};
            r.code = 0;
            r.wait = c.wait;
            r.timeout = c.timeout;
            // The wrapper writes the time-out into the caller's request, so reading it back shows
            // what was sent.
            _wh_ioctl(l, c.command, &r);
            sent = r.timeout;
        } else {
            WfaxTransferRequest r{};
            r.wait = c.wait;
            r.timeout = c.timeout;
            _wh_ioctl(l, c.command, &r);
            sent = r.timeout;
        }
        EXPECT_EQ(sent, c.sent) << "command " << c.command << " wait " << c.wait << " timeout " << c.timeout;
    }
    EXPECT_EQ(+l->Disconnect, 0);
}

TEST_F(HostIoTest, FailedRequestsMarkTheLineButInterruptedOnesDoNot) {
    board({channel(0)});
    VellLine* l = attach(0);
    int16_t v = kDriverVersion;
    l->Line_state = 2;
    board().fail(0, WFAX_GET_VERSION, EINTR);
    EXPECT_EQ(_wh_ioctl(l, WFAX_GET_VERSION, &v), -1);
    EXPECT_EQ(+l->Disconnect, 0);
    EXPECT_EQ(+l->Line_state, 2);

    board().fail(0, WFAX_GET_VERSION, EIO);
    EXPECT_EQ(_wh_ioctl(l, WFAX_GET_VERSION, &v), -1);
    EXPECT_EQ(+l->Disconnect, HNG_IOCTL_ERROR);
    EXPECT_EQ(+l->Line_state, 0);
    EXPECT_EQ(+l->Ioctl_errno, EIO);

    // State and Disconnect are rearmed but Ioctl_errno is not, so the ENOMEM below meets the EIO
    // already stored.
    l->Line_state = 2;
    l->Disconnect = 0;
    board().fail(0, WFAX_GET_VERSION, ENOMEM);
    EXPECT_EQ(_wh_ioctl(l, WFAX_GET_VERSION, &v), -1);
    EXPECT_EQ(+l->Disconnect, HNG_IOCTL_ERROR);
    EXPECT_EQ(+l->Line_state, 0);
    EXPECT_EQ(+l->Ioctl_errno, EIO);  // the first failure is kept
}

TEST_F(HostIoTest, DirectionAndSyncRequestsTraceTheirFailure) {
    board({channel(0)});
    VellLine* l = attach(0);
    // The fixture turned every trace bit on; with the mask at 0 the failure lines must still reach
    // the hook.
    VellDebugModeSet(0);
    board().fail(0, WFAX_SET_DIRECTION, EIO);
    _wh_set_direction(l, 1);
    EXPECT_TRUE(traced("ioctl SET_DIRECTION: "));
    board().fail(0, WFAX_SYNC_INTRS, EIO);
    _wh_set_sync_ints(l, 1);
    EXPECT_TRUE(traced("ioctl SYNC_INTRS: "));
    EXPECT_EQ(VellDebugModeSet(0), 0);  // the mask is untouched
}

std::vector<int> g_tags;
void* tagging_alloc(int size, int, int tag) {
    g_tags.push_back(tag);
    return std::malloc(size);
}
void tagging_free(void* p, int, int tag) {
    // Frees are logged as negative tags, so one list shows both order and pairing: {13, 13, -13,
    // -13} is two blocks taken by the open and two returned by the close.
    g_tags.push_back(-tag);
    std::free(p);
}
int g_fail_fopen_buffer = 0;
void* failing_alloc(int size, int, int tag) {
    // The counter drops only on tag 13 requests, because && stops early for others. Set to 1, it
    // fails the first such request and lets later ones through.
    if (tag == 13 && g_fail_fopen_buffer-- > 0) return nullptr;
    return std::malloc(size);
}

TEST_F(HostIoTest, BufferedFilesUseTheHooksAndTheirList) {
    write_text("page.raw", "data");
    g_tags.clear();
    VellMemAllocFuncsSet(tagging_alloc, tagging_free);
    FILE* fp = wfax_fopen("page.raw", "r+", 1);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(std::fputs("DATA", fp), 1);  // opened for update
    EXPECT_EQ(wfax_fclose(fp), 0);
    EXPECT_EQ(g_tags, (std::vector<int>{13, 13, -13, -13}));
    EXPECT_FALSE(traced("Buffer structure not found"));

    // This file was opened behind the library's back, so it is not in its list; the close still
    // succeeds and only traces.
    FILE* foreign = std::fopen("page.raw", "r");
    EXPECT_EQ(wfax_fclose(foreign), 0);
    EXPECT_TRUE(traced("Buffer structure not found for fp"));

    EXPECT_EQ(wfax_fopen("missing.raw", "r", 1), nullptr);
    EXPECT_TRUE(traced("File 'missing.raw' open error: "));

    // Without a buffer the file still works with the run time's own buffering.
    g_fail_fopen_buffer = 1;
    VellMemAllocFuncsSet(failing_alloc, nullptr);
    fp = wfax_fopen("page.raw", "r", 0);
    ASSERT_NE(fp, nullptr);
    EXPECT_TRUE(traced("Unable to allocate buffer for fopen 'page.raw'."));
    char text[8] = {};
    EXPECT_EQ(std::fread(text, 1, 4, fp), 4u);
    EXPECT_STREQ(text, "DATA");
    wfax_fclose(fp);
}

TEST_F(HostIoTest, ProcessMutexIsNamedAfterTheProcess) {
    char name[32];
    std::snprintf(name, sizeof name, "proc_%X_mute", static_cast<unsigned>(GetCurrentProcessId()));
    void* held = _wfax_enter_crit_sec();
    ASSERT_NE(held, nullptr);
    HANDLE seen = OpenMutexA(SYNCHRONIZE, FALSE, name);
    EXPECT_NE(seen, nullptr);
    // A named mutex lives until its last handle is closed, so keeping this one open would make the
    // check after the leave find it.
    CloseHandle(seen);
    _wfax_leave_crit_sec(held);
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, name), nullptr);
    _wfax_leave_crit_sec(nullptr);
}

TEST_F(HostIoTest, OptionParser) {
    // "-ab" holds two options: a takes no argument, while b takes the next word, "x". The last
    // word is "-c", so its argument is missing.
    char p[] = "p", ab[] = "-ab", x[] = "x", z[] = "-z", c[] = "-c";
    char* argv[] = {p, ab, x, z, c};
    _p_vell_optind = 1;
    _p_vell_opterr = 0;
    EXPECT_EQ(_vell_getopt(5, argv, "ab:c:"), 'a');
    EXPECT_EQ(_vell_getopt(5, argv, "ab:c:"), 'b');
    EXPECT_STREQ(_p_vell_optarg, "x");
    EXPECT_EQ(_vell_getopt(5, argv, "ab:c:"), '?');  // unknown
    EXPECT_EQ(_vell_getopt(5, argv, "ab:c:"), '?');  // missing argument
    EXPECT_EQ(_vell_getopt(5, argv, "ab:c:"), -1);
    // The parser's settings are globals, so the default is put back for later users.
    _p_vell_opterr = 1;
}

TEST_F(HostIoTest, ClockServices) {
    int32_t t = _wh_millitime();
    _wfax_short_sleep();
    EXPECT_EQ(_wh_millitime() - t, 100);
    EXPECT_EQ(_wh_times(), 0);
}

}  // namespace
