// The WMI provider as WMI reaches it: registration, the data blocks and their sizes, the methods.
#include <gmock/gmock.h>

#include <cstring>

#include "fakes.h"

using namespace ambrel_test;

namespace {

class IceTest : public AdapterMachine {
protected:
    void SetUp() override {
        AdapterMachine::SetUp();
        ASSERT_EQ(Start(), STATUS_SUCCESS);
        ice = Context()->pIce;
    }
    CIce* ice = nullptr;
};

TEST_F(IceTest, RegistrationNamesThePhysicalDeviceTheRegistryPathAndTheSchema) {
    EXPECT_TRUE(plat::portcls::wmi_registered(fdo));
    WMI_REGINFO info{};
    ASSERT_EQ(plat::portcls::wmi_reginfo(fdo, &info).status, STATUS_SUCCESS);
    EXPECT_EQ(info.RegFlags, (ULONG)WMIREG_FLAG_INSTANCE_PDO);
    EXPECT_EQ(info.Pdo, plat::portcls::physical_device(fdo));
    ASSERT_NE(info.RegistryPath, nullptr);
    // Length counts bytes, so it is halved to get the number of UTF-16 units.
    EXPECT_EQ(plat::nt::narrow(std::u16string_view(info.RegistryPath->Buffer, info.RegistryPath->Length / 2)),
              plat::nt::narrow(kServiceKey));
    EXPECT_EQ(plat::nt::narrow(std::u16string_view(info.MofResourceName.Buffer, info.MofResourceName.Length / 2)),
              "MofResourceName");
    // Fatal on a mismatch, because the entries up to index 3 are read next.
    ASSERT_EQ(info.GuidCount, 4u);
    // With the cyclic miniport the scatter-gather block is registered for removal.
    EXPECT_EQ(info.GuidList[2].Flags, 0u);
    EXPECT_EQ(info.GuidList[3].Flags, (ULONG)WMIREG_FLAG_REMOVE_GUID);
}

TEST_F(IceTest, BlocksAreCopiedWholeOrAnswerTheSizeTheyNeed) {
    struct Case {
        const GUID* guid;
        ULONG size;
    } cases[] = {{&Ambrel_HardwareConfiguration_GUID, 18},
                 {&Ambrel_HardwareStatistics_GUID, 44},
                 {&Ambrel_CyclicAudioStatistics_GUID, 128}};
    for (const auto& c : cases) {
        // Four bytes short must fail and still report the full size. For the first block, a
        // 14-byte buffer gets the answer 18, which tells the caller what to allocate.
        auto small = plat::portcls::wmi_query(fdo, *c.guid, c.size - 4);
        EXPECT_EQ(small.status, STATUS_BUFFER_TOO_SMALL);
        EXPECT_EQ(small.information, c.size);
        EXPECT_TRUE(small.completed);
        // With room to spare, the count reported is the block's size and not the buffer's: 18 for
        // a 26-byte buffer, with byte 18 still holding its fill value.
        auto whole = plat::portcls::wmi_query(fdo, *c.guid, c.size + 8);
        EXPECT_EQ(whole.status, STATUS_SUCCESS);
        EXPECT_EQ(whole.information, c.size);
        EXPECT_EQ(whole.data[c.size], 0xCD);  // nothing written past the block
    }
    // This block was registered for removal, so the answer is an unknown GUID rather than a size.
    auto hidden = plat::portcls::wmi_query(fdo, Ambrel_PciAudioStatistics_GUID, 248);
    EXPECT_EQ(hidden.status, STATUS_WMI_GUID_NOT_FOUND);
}

TEST_F(IceTest, HardwareConfigurationDescribesTheControllerAndTheCodecsFound) {
    auto r = plat::portcls::wmi_query(fdo, Ambrel_HardwareConfiguration_GUID, 18);
    ASSERT_EQ(r.status, STATUS_SUCCESS);
    const uint8_t* d = r.data.data();
    // Joins two bytes, low byte first; the shift binds tighter than the or. Bytes 0x49 and 0x53 at
    // offsets 6 and 7 give 0x5349.
    auto u16 = [&](int o) { return (unsigned)(d[o] | d[o + 1] << 8); };
    EXPECT_EQ(u16(0), hub->options().bus_master_base);
    EXPECT_EQ(u16(2), hub->options().codec_base);
    EXPECT_EQ(d[4], 1);
    EXPECT_EQ(u16(6), 0x5349u);
    EXPECT_EQ(u16(8), 0x4D01u);
    EXPECT_EQ(d[10], 1);  // audio
    EXPECT_EQ(d[11], 0);  // no modem
    EXPECT_EQ(u16(12), 0u);
}

TEST_F(IceTest, StatisticsCountTheControllersAccesses) {
    // Starting the device has already touched the hardware, so the counters are cleared to make
    // the counts below exact.
    ice->ResetHardwareStatistics();
    USHORT w = 0;
    Context()->pController->ReadBMCodec(0x3E, &w);
    auto r = plat::portcls::wmi_query(fdo, Ambrel_HardwareStatistics_GUID, 44);
    Ambrel_HardwareStatistics s;
    // Copied into a real structure, since the byte buffer promises no alignment for it.
    std::memcpy(&s, r.data.data(), sizeof(s));
    EXPECT_EQ(s.CodecRead, 1u);
    EXPECT_EQ(s.CtrlrRead8, 1u);   // the semaphore
    EXPECT_EQ(s.CtrlrRead32, 1u);  // the status after the read
}

TEST_F(IceTest, MethodsResetStatisticsAndSwitchMonitoring) {
    // The refusals differ by cause: method 2 of the statistics block is an unknown item, the
    // configuration block has no methods under its GUID, and method 2 of the cyclic block exists
    // but lacks its input byte.
    struct Case {
        const GUID* guid;
        ULONG method;
        std::vector<uint8_t> input;
        NTSTATUS status;
    } cases[] = {
        {&Ambrel_HardwareStatistics_GUID, 1, {}, STATUS_SUCCESS},
        {&Ambrel_HardwareStatistics_GUID, 2, {1}, STATUS_WMI_ITEMID_NOT_FOUND},
        {&Ambrel_HardwareConfiguration_GUID, 1, {}, STATUS_WMI_GUID_NOT_FOUND},
        {&Ambrel_CyclicAudioStatistics_GUID, 2, {}, STATUS_INVALID_PARAMETER_MIX},
        {&Ambrel_CyclicAudioStatistics_GUID, 3, {}, STATUS_WMI_ITEMID_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        auto r = plat::portcls::wmi_method(fdo, *c.guid, c.method, c.input);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.completed);
        // No data comes back, whether the method succeeded or was refused.
        EXPECT_EQ(r.information, 0u);
    }
    // The call without input must not have switched monitoring.
    EXPECT_EQ(ice->CyclicAudioStatistics.EnhancedPerformanceMonitoringEnabled, 0);

    // Nonzero values are planted in two different streams, so the reset has something to clear in
    // each.
    ice->CyclicAudioStatistics.PlaybackStatistics.StreamCount = 3;
    ice->CyclicAudioStatistics.MicCaptureStatistics.BytesTransferred = 99;
    EXPECT_EQ(plat::portcls::wmi_method(fdo, Ambrel_CyclicAudioStatistics_GUID, 2, {1}).status, STATUS_SUCCESS);
    // The reset runs after the switch on purpose: the counters drop to 0 while the monitoring flag
    // stays 1, so a reset does not turn monitoring off.
    EXPECT_EQ(plat::portcls::wmi_method(fdo, Ambrel_CyclicAudioStatistics_GUID, 1, {}).status, STATUS_SUCCESS);
    EXPECT_EQ(ice->CyclicAudioStatistics.EnhancedPerformanceMonitoringEnabled, 1);
    EXPECT_EQ(ice->CyclicAudioStatistics.PlaybackStatistics.StreamCount, 0u);
    EXPECT_EQ(ice->CyclicAudioStatistics.MicCaptureStatistics.BytesTransferred, 0u);
}

TEST_F(IceTest, AMethodCallWhoseInputOverrunsItsBufferIsRefused) {
    // A request claiming more input than its buffer holds never reaches the provider.
    IRP irp;
    // Built by hand so that the claimed input size and the real buffer size can disagree.
    PlatInitializeIrp(&irp, IRP_MJ_SYSTEM_CONTROL, IRP_MN_EXECUTE_METHOD);
    uint8_t buffer[sizeof(WMI_METHOD_CALL) + 1] = {};
    // Claims 64 bytes of input, while only one byte follows the header in the buffer.
    WMI_METHOD_CALL call{0, 2, 64};
    std::memcpy(buffer, &call, sizeof(call));
    auto& wmi = irp.Stack[0].Parameters.WMI;
    // WMI names the target device object here, so the request is addressed to this device.
    wmi.ProviderId = (ULONG_PTR)fdo;
    wmi.DataPath = const_cast<GUID*>(&Ambrel_CyclicAudioStatistics_GUID);
    wmi.BufferSize = sizeof(buffer);
    wmi.Buffer = buffer;
    EXPECT_EQ(plat::portcls::dispatch(fdo, &irp), STATUS_INVALID_PARAMETER);
    // A refused request must still be completed, or its sender would wait for ever.
    EXPECT_TRUE(irp.Completed);
    EXPECT_EQ(ice->CyclicAudioStatistics.EnhancedPerformanceMonitoringEnabled, 0);
}

}  // namespace
