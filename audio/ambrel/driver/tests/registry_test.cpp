// Registry values below the driver key and the codec feature switches.
#include <gmock/gmock.h>

#include "fixture.h"

using namespace ambrel_test;

namespace {

// Only the controller is brought up here, without a topology. The codec has to be attached before
// InitController, which then finds it on the hub.
class RegistryTest : public ControllerMachine {
protected:
    void SetUp() override {
        ControllerMachine::SetUp();
        hub->attach(0, sim::ambrel::generic_codec());
        ASSERT_EQ(InitController(), STATUS_SUCCESS);
    }
};

// A read must not create the keys it looks for, neither for a single name nor for the first part
// of a longer path. On a missing path the size becomes 0 while the caller's value stays as it was,
// so the size is set again before the second read.
TEST_F(RegistryTest, ReadOfAMissingPathLeavesNoKeyBehind) {
    ULONG value = 7, size = 4;
    EXPECT_EQ(controller->ReadDriverSubKey(u"Settings", u"UncachePages", &size, &value), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(value, 7u);
    EXPECT_FALSE(plat::nt::registry_key_exists(DriverKey() + "\\Settings"));
    size = 4;
    EXPECT_EQ(controller->ReadDriverSubKey(u"A\\B", u"X", &size, &value), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_FALSE(plat::nt::registry_key_exists(DriverKey() + "\\A"));
}

// A buffer that is too large fails just like one that is too small, each with its own status. All
// four cases report the real size of 4, and the failures leave the data untouched. Size 0 with no
// buffer acts as a size query.
TEST_F(RegistryTest, ReadSucceedsOnlyForTheExactSize) {
    SetDword("Settings", "UncachePages", 0x11223344);
    struct Case {
        ULONG size;
        bool buffer;
        NTSTATUS status;
        ULONG size_after;
    } cases[] = {{4, true, STATUS_SUCCESS, 4},
                 {8, true, STATUS_UNSUCCESSFUL, 4},
                 {2, true, STATUS_BUFFER_TOO_SMALL, 4},
                 {0, false, STATUS_BUFFER_OVERFLOW, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        ULONG data[2] = {0, 0};
        ULONG size = c.size;
        EXPECT_EQ(controller->ReadDriverSubKey(u"Settings", u"UncachePages", &size, c.buffer ? data : nullptr),
                  c.status);
        EXPECT_EQ(size, c.size_after);
        EXPECT_EQ(data[0], c.status == STATUS_SUCCESS ? 0x11223344u : 0u);
        EXPECT_EQ(data[1], 0u);
    }
    ULONG size = 4, value = 0;
    EXPECT_EQ(controller->ReadDriverSubKey(u"Settings", u"Missing", &size, &value), STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST_F(RegistryTest, WriteCreatesEachComponentOfThePath) {
    // The key creation messages checked below depend on this debug level, and clearing the output
    // first keeps earlier ones from being counted.
    ulDebugLvl = DBG_WARNING;
    plat::nt::clear_debug_output();
    ULONG config = 0x3F;
    EXPECT_EQ(controller->WriteDriverSubKey(u"Settings\\Speakers", u"Speaker Configuration", REG_BINARY, 4, &config),
              STATUS_SUCCESS);
    auto v = plat::nt::registry_get(DriverKey() + "\\Settings\\Speakers", "Speaker Configuration");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->type, (ULONG)REG_BINARY);
    EXPECT_EQ(v->data, (std::vector<uint8_t>{0x3F, 0, 0, 0}));
    std::string out = Output();
    // Two messages are expected, one for each path component. If the first is missing, npos + 1
    // wraps to 0 and the second search finds nothing either.
    size_t first = out.find("New Key created."), second = out.find("New Key created.", first + 1);
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(second, std::string::npos);
    // The value reads back through the same path.
    ULONG size = 4, back = 0;
    EXPECT_EQ(controller->ReadDriverSubKey(u"Settings\\Speakers", u"Speaker Configuration", &size, &back),
              STATUS_SUCCESS);
    EXPECT_EQ(back, 0x3Fu);
}

TEST_F(RegistryTest, DriverKeyThatCannotBeOpenedFailsBothWays) {
    plat::portcls::fail_new_registry_key(STATUS_ACCESS_DENIED);
    ULONG size = 4, value = 0;
    EXPECT_EQ(controller->ReadDriverSubKey(u"Settings", u"X", &size, &value), STATUS_ACCESS_DENIED);
    // Unlike with a missing path, the size is left alone, since the read fails before any lookup.
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(controller->WriteDriverSubKey(u"Settings", u"X", REG_DWORD, 4, &value), STATUS_ACCESS_DENIED);
    EXPECT_TRUE(Printed("Failed to open the driver registry key!"));
    // The forced status holds for more than one call, as the read and the write above show, so it
    // has to be reset by hand.
    plat::portcls::fail_new_registry_key(STATUS_SUCCESS);
}

TEST_F(RegistryTest, FeatureSwitchesReadTheDisableKey) {
    EXPECT_TRUE(controller->IsFeatureEnabled(FEATURE_TONE));  // no "Disable" key
    SetDword("Disable", "Tone", 0);
    EXPECT_TRUE(controller->IsFeatureEnabled(FEATURE_TONE));
    SetDword("Disable", "Tone", 1);
    EXPECT_FALSE(controller->IsFeatureEnabled(FEATURE_TONE));
    SetSetting("Disable", "Tone", {1, 0}, REG_BINARY);  // a 2-byte value is not a switch
    EXPECT_TRUE(controller->IsFeatureEnabled(FEATURE_TONE));
    // Any nonzero number disables a feature, not just 1.
    SetDword("Disable", "Center and LFE", 5);
    EXPECT_FALSE(controller->IsFeatureEnabled(FEATURE_CENTER_LFE));
    SetDword("Disable", "Software SRC", 0);
    // Software SRC differs from Tone: a stored 0 does not make it count as enabled.
    EXPECT_FALSE(controller->IsFeatureEnabled(FEATURE_SOFTWARE_SRC));
}

}  // namespace
