// Enumeration, initialisation with its checks and start-up threads, the shared records and shutdown.
#include <cstring>

#include "tamsel/tests/fixture.h"

namespace tamsel_test {
namespace {

// Drives the provider through enumeration, initialisation and shutdown on a simulated machine, and
// judges it by return codes, event texts, tool runs and the named shared mapping. Each test
// describes its board first. Where the two steps are called separately, enum_devices comes before
// init, because init takes the line count that enumeration stored. The state of the mapping shows
// whether an initialisation got through, failed or was undone by shutdown.
constexpr char kMapping[] = "WrenhollowTSPSharedMemory";

class StartupTest : public Tamsel {};

TEST_F(StartupTest, EnumeratesFaxChannelsOnlyInUnitOrder) {
    // Unit 1 with second argument 1 is left out of the count, while unit 2 with 4 is counted.
    auto voice = fax_channel(1, 1);
    auto empty = fax_channel(3);
    // A channel whose port is 0 is not counted either, so five entries give three lines.
    empty.port = 0;
    make_board({fax_channel(0), voice, fax_channel(2, 4), empty, fax_channel(5)});
    // Starts at a wrong value, so a call that succeeds without storing the count cannot pass.
    DWORD lines = 99;
    EXPECT_EQ(enum_devices(&lines), 0);
    EXPECT_EQ(lines, 3u);  // units 0, 2 and 5
    ASSERT_EQ(plat::win32::tool_runs().size(), 1u);
    auto run = plat::win32::tool_runs()[0];
    // Only the path is quoted; the option stands outside the quotes.
    EXPECT_EQ(run.command_line, "\"" + folder_.string() + "\\cardwake\" -n");
    EXPECT_TRUE(run.inherit_handles);
    EXPECT_TRUE(run.redirected);
    EXPECT_EQ(run.flags, static_cast<DWORD>(DETACHED_PROCESS));
    FILE* log = std::fopen((folder_ / "cardwake.log").c_str(), "rb");
    ASSERT_NE(log, nullptr);
    // The zeroed buffer and a read of one byte less than its size keep the text terminated for the
    // string comparison.
    char text[64] = {};
    EXPECT_GT(std::fread(text, 1, sizeof text - 1, log), 0u);
    std::fclose(log);
    EXPECT_STREQ(text, "cardwake: boards awake\n");
}

TEST_F(StartupTest, BoardDriverServiceMustRun) {
    make_board({fax_channel(0)});
    struct Case {
        const char* what;
        bool present;
        DWORD state;
        // A service that is still starting counts as started, one that is stopping does not.
        bool started;
    } cases[] = {{"missing", false, 0, false},
                 {"stopped", true, SERVICE_STOPPED, false},
                 {"stopping", true, SERVICE_STOP_PENDING, false},
                 {"starting", true, SERVICE_START_PENDING, true},
                 {"running", true, SERVICE_RUNNING, true}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.present)
            plat::win32::set_service("wfax", c.state);
        else
            plat::win32::remove_service("wfax");
        // The event log grows across the cases, so its length is noted here and the older entries
        // are cut off before comparing.
        size_t before = plat::win32::event_log().size();
        DWORD lines = 0;
        EXPECT_EQ(enum_devices(&lines), c.started ? 0 : static_cast<LONG>(LINEERR_OPERATIONFAILED));
        // Initialisation is tried even after a refused enumeration, and it refuses with a code of
        // its own.
        EXPECT_EQ(init(lines), c.started ? 0 : static_cast<LONG>(LINEERR_NODRIVER));
        auto events = event_texts();
        events.erase(events.begin(), events.begin() + static_cast<long>(before));
        std::vector<std::string> expected;
        // Two calls are refused in such a case, and the same event is expected twice.
        if (!c.started) expected = {"C000000F/1", "C000000F/1"};
        EXPECT_EQ(events, expected);
        shutdown();
        unload();
    }
}

TEST_F(StartupTest, CardwakeRunsOncePerProcessAndItsFailureIsNotFatal) {
    make_board({fax_channel(0)});
    cardwake_exit_ = 3;
    EXPECT_EQ(start(), 1u);
    shutdown();
    DWORD lines = 0;
    // A second round after shutdown, without unload, must not run the tool again: the count below
    // stays at 1.
    EXPECT_EQ(enum_devices(&lines), 0);
    EXPECT_EQ(init(lines), 0);
    EXPECT_EQ(plat::win32::tool_runs().size(), 1u);
    shutdown();
}

TEST_F(StartupTest, MissingCardwakeLocationSkipsTheTool) {
    make_board({fax_channel(0)});
    remove_value("ResetValues", "CARDWAKE_LOCATION");
    EXPECT_EQ(start(), 1u);
    EXPECT_TRUE(plat::win32::tool_runs().empty());
    shutdown();
}

TEST_F(StartupTest, FaxServiceIsRequiredFromTheSecondKindOn) {
    make_board({fax_channel(0)});
    // The service stays absent for all cases, so only the version decides: 5.0 and 4.0 initialise
    // without it, 5.1 and later are refused.
    plat::win32::remove_service("Fax");
    struct Case {
        DWORD major, minor;
        bool checked;
    } cases[] = {{5, 0, false}, {5, 1, true}, {5, 2, true}, {6, 0, true}, {4, 0, false}};
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        plat::win32::set_os_version(VER_PLATFORM_WIN32_NT, c.major, c.minor);
        DWORD lines = 0;
        EXPECT_EQ(enum_devices(&lines), 0);
        EXPECT_EQ(init(lines), c.checked ? static_cast<LONG>(LINEERR_RESOURCEUNAVAIL) : 0);
        // A refused initialisation must leave no mapping behind.
        EXPECT_EQ(plat::win32::mapping_exists(kMapping), !c.checked);
        shutdown();
    }
}

TEST_F(StartupTest, MappingSizeAndSecurityByPlatformKind) {
    make_board({fax_channel(0)});
    struct Case {
        DWORD platform, major, minor;
        // With only ex_fails set, 5.2 still gets its usual descriptor. With both set, the version
        // is unknown and the descriptor is the one used for 5.0 and 5.1.
        bool ex_fails, fails;
        // In the BA form everyone may read and administrators have full access. In the SY form,
        // from 5.2 on, only Network Service may read and Local System has full access.
        const char* descriptor;
    } cases[] = {
        {VER_PLATFORM_WIN32_NT, 5, 0, false, false, "O:BAG:BAD:(A;;GR;;;WD) (A;;GA;;;BA)"},
        {VER_PLATFORM_WIN32_NT, 5, 1, false, false, "O:BAG:BAD:(A;;GR;;;WD) (A;;GA;;;BA)"},
        {VER_PLATFORM_WIN32_NT, 5, 2, false, false, "O:SYG:SYD:(A;;GR;;;NS) (A;;GA;;;SY)"},
        {VER_PLATFORM_WIN32_NT, 5, 3, false, false, "O:SYG:SYD:(A;;GR;;;NS) (A;;GA;;;SY)"},
        {VER_PLATFORM_WIN32_NT, 6, 0, false, false, "O:SYG:SYD:(A;;GR;;;NS) (A;;GA;;;SY)"},
        {VER_PLATFORM_WIN32_NT, 5, 2, true, false, "O:SYG:SYD:(A;;GR;;;NS) (A;;GA;;;SY)"},  // plain block
        {VER_PLATFORM_WIN32_NT, 5, 2, true, true, "O:BAG:BAD:(A;;GR;;;WD) (A;;GA;;;BA)"},   // unknown kind
        {VER_PLATFORM_WIN32_WINDOWS, 4, 10, false, false, "O:BAG:BAD:(A;;GR;;;WD) (A;;GA;;;BA)"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.descriptor);
        plat::win32::set_os_version(c.platform, c.major, c.minor, c.ex_fails, c.fails);
        start();
        EXPECT_EQ(plat::win32::mapping_bytes(kMapping).size(), 52992u);
        EXPECT_EQ(plat::win32::mapping_security(kMapping), c.descriptor);
        EXPECT_TRUE(plat::win32::mapping_inheritable(kMapping));
        shutdown();
        // The mapping must be gone before the next case, whose descriptor has to come from a
        // mapping created anew.
        EXPECT_FALSE(plat::win32::mapping_exists(kMapping));
    }
}

TEST_F(StartupTest, MappingFailuresFailInitialisation) {
    make_board({fax_channel(0)});
    DWORD lines = 0;
    ASSERT_EQ(enum_devices(&lines), 0);
    plat::win32::fail_mapping(ERROR_ACCESS_DENIED);
    EXPECT_EQ(init(lines), static_cast<LONG>(LINEERR_OPERATIONFAILED));
    plat::win32::fail_map_view(ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(init(lines), static_cast<LONG>(LINEERR_OPERATIONFAILED));
    // Here the mapping could be created but not viewed, so it must have been closed again. The
    // next init succeeds without any reset, as each set failure hits one attempt.
    EXPECT_FALSE(plat::win32::mapping_exists(kMapping));
    EXPECT_EQ(init(lines), 0);
    shutdown();
}

TEST_F(StartupTest, UnreadableParameterFailsUntilItCanBeRead) {
    make_board({fax_channel(0)});
    remove_value("Parameters", "country_code");
    DWORD lines = 0;
    ASSERT_EQ(enum_devices(&lines), 0);
    EXPECT_EQ(init(lines), static_cast<LONG>(LINEERR_OPERATIONUNAVAIL));
    EXPECT_EQ(event_texts(), std::vector<std::string>{"C0000010/2"});
    shutdown();
    // Once the value is back, init succeeds with the old line count: parameters are read at
    // initialisation, and no new enumeration is needed.
    plat::nt::registry_set_dword(kParameters, "country_code", 1);
    EXPECT_EQ(init(lines), 0);
    shutdown();
}

TEST_F(StartupTest, EveryChannelIsResetAndConfiguredInOrder) {
    make_board({fax_channel(0), fax_channel(1)});
    EXPECT_EQ(start(), 2u);
    EXPECT_TRUE(event_texts().empty());
    // Both channels were detached again by their start-up threads.
    EXPECT_EQ(plat::win32::open_handles(), 0u + (plat::win32::mapping_exists(kMapping) ? 1u : 0u));
    shutdown();
}

TEST_F(StartupTest, FailedLinesAreMarkedAndTheOthersStart) {
    auto no_answer = fax_channel(1);
    no_answer.answers_reset = false;
    auto no_mmr = fax_channel(2);
    no_mmr.features = {0, 0, 3, 0, 0};
    make_board({fax_channel(0), no_answer, no_mmr, fax_channel(3)});
    DWORD lines = 0;
    ASSERT_EQ(enum_devices(&lines), 0);
    ASSERT_EQ(lines, 4u);
    // Set after enumeration, so unit 3 is still among the four lines and fails only when init
    // attaches to it.
    plat::win32::fail_open("fax3", ERROR_ACCESS_DENIED);
    // A failed reset alone lets init return 0, as the font file test below shows, so this code
    // comes from the other failures.
    EXPECT_EQ(init(lines), static_cast<LONG>(LINEERR_RESOURCEUNAVAIL));
    auto events = event_texts();
    // Matches beginnings only, since an event may carry further text. The space that ends the
    // prefix for unit 1 keeps a unit such as 10 from matching.
    auto has = [&](const std::string& prefix) {
        for (auto& e : events)
            if (e.rfind(prefix, 0) == 0) return true;
        return false;
    };
    EXPECT_TRUE(has("C000000E/1 3")) << ::testing::PrintToString(events);   // attach of unit 3
    EXPECT_TRUE(has("C000000B/1 1 ")) << ::testing::PrintToString(events);  // reset of unit 1
    EXPECT_TRUE(has("80000011/2 2")) << ::testing::PrintToString(events);   // no MMR on unit 2
    EXPECT_FALSE(has("C000000E/1 0") || has("C000000B/1 0"));
    shutdown();
}

TEST_F(StartupTest, FontFileThatDoesNotExistFailsTheReset) {
    make_board({fax_channel(0)});
    // Names a file in the test's own folder that is never created there.
    plat::nt::registry_set_string(kResetValues, "FONT_FILE", (folder_ / "absent.fnt").string());
    DWORD lines = 0;
    ASSERT_EQ(enum_devices(&lines), 0);
    EXPECT_EQ(init(lines), 0);  // the line is marked, initialisation itself does not fail on a reset
    auto events = event_texts();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].rfind("C000000B/1 0 ", 0), 0u) << events[0];
    shutdown();
}

TEST_F(StartupTest, DebugFileTakesTheLibraryTrace) {
    make_board({fax_channel(0)});
    // Must be set before start, which reads the parameters.
    plat::nt::registry_set_dword(kParameters, "do_debug", 1);
    start();
    shutdown();
    FILE* f = std::fopen((folder_ / "whdebug.log").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Seeking to the end makes ftell return the file's size, so any trace at all passes.
    std::fseek(f, 0, SEEK_END);
    EXPECT_GT(std::ftell(f), 0);
    std::fclose(f);
}

}  // namespace
}  // namespace tamsel_test
