// The DX3038 DAA codec at the AC-link's secondary position: its power-up and set-up, the link
// control bits, the controller's modem GPIO port, and the link's side of device power changes.
#include "mirrow/driver/adpthw.h"
#include "mirrow/driver/hwchan.h"
#include "mirrow/driver/mirrow.h"
#include "mirrow/driver/modemlink.h"

BOOLEAN gModemLinkActive = FALSE;
USHORT gModemExtId = 0;
UCHAR gModemCodecSelect = 0x80;
PUCHAR gTxStaging = nullptr;

namespace {

constexpr ULONG kModemTag = MakePoolTag("Wdm ");
constexpr LONG k3Ms = -30000, k16Ms = -160000;
constexpr ULONG kGpioPolls = 65535;

void Fail(int event) {
    DbgPrint("pellat: ");
    DbgPrint("Modem----> InitDX3038 Fail on event %d\n", event);
    DbgPrint("\n");
}

bool Ready(USHORT status) { return Line1() ? (status & 0x0F) == 0x0F : (status & 0x33) == 0x33; }
UCHAR RateRegister() { return Line1() ? 0x40 : 0x42; }

// Audio function and power-management function on bus 0, by their PCI ids.
void SetConfigBits(USHORT device, UCHAR offset, ULONG bits) {
    ULONG id = FindPciDevice(kVendorId, device);
    if (id != kNoPciDevice) WritePciConfig(id, offset, ReadPciConfig(id, offset) | bits);
}

}  // namespace

BOOLEAN Line1() { return gModemExtId & 1; }
USHORT ModemRegRead(UCHAR reg) { return ModemCodecRead(reg | gModemCodecSelect); }
ULONG ModemRegWrite(UCHAR reg, USHORT value) { return ModemCodecWrite(reg | gModemCodecSelect, value); }

BOOLEAN InitDX3038() {
    if (ModemRegWrite(0x3C, 0)) return Fail(1), FALSE;
    Delay(k3Ms);
    if (!(ModemRegRead(0x3C) & 1)) return Fail(2), FALSE;
    ModemRegWrite(RateRegister(), 7200);
    if (ModemRegWrite(Line1() ? 0x46 : 0x48, 0)) return Fail(3), FALSE;
    Delay(k3Ms);
    if (ModemRegWrite(0x3E, 0x00FF)) return Fail(4), FALSE;
    bool ready = false;
    for (int i = 0; i < 10 && !ready; ++i) {
        Delay(k16Ms);
        ready = Ready(ModemRegRead(0x3E));
    }
    if (!ready) return Fail(5), FALSE;
    if (ModemRegWrite(0x4E, 0xFFEA)) return Fail(6), FALSE;
    const struct {
        UCHAR reg;
        USHORT value;
    } steps[] = {{0x5C, 0xF010}, {0x50, 0x0002}, {0x52, 0x0002}, {0x54, 0}};
    int event = 7;
    for (const auto& s : steps) {
        Delay(k3Ms);
        if (ModemRegWrite(s.reg, s.value)) return Fail(event), FALSE;
        ++event;
    }
    Delay(k3Ms);
    if (Line1()) {
        if (ModemRegWrite(0x4C, 0xFFEA)) return Fail(11), FALSE;
    } else {
        ModemRegWrite(0x4C, 0xF800);
    }
    Delay(k3Ms);
    if (ModemRegWrite(0x56, ModemRegRead(0x56) & 0xFF88)) return Fail(12), FALSE;
    Delay(k3Ms);
    if (!Ready(ModemRegRead(0x3E))) return Fail(Line1() ? 13 : 14), FALSE;
    return TRUE;
}

void SetModemLinkControl() { WriteHwReg8(0x49, ReadHwReg8(0x49) | 0x3A); }

LONG ModemGpioWrite(USHORT value) {
    ULONG i = 0;
    while (i < kGpioPolls && (ReadHwReg8(0x4D) & 0x80)) ++i;
    if (i == kGpioPolls) return -1;
    WriteHwReg16(0x4E, value);
    WriteHwReg8(0x4D, 0x80);
    return 0;
}

void FreeTxStaging() {
    if (gTxStaging) ExFreePoolWithTag(gTxStaging, kModemTag);
    gTxStaging = nullptr;
}

BOOLEAN RenewTxStaging() {
    FreeTxStaging();
    gTxStaging = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, kTxStagingBytes, kModemTag));
    if (!gTxStaging) return FALSE;
    RtlZeroMemory(gTxStaging, kTxStagingBytes);
    return TRUE;
}

ULONG PowerDown() {
    QuiesceModemStreams(FALSE);
    FreeTxStaging();
    return 1;
}

ULONG PowerDownDaa() {
    InitDX3038();
    Delay(k3Ms);
    if (ModemRegWrite(0x3E, 0x0E00)) return 0;
    Delay(k3Ms);
    if (ModemRegWrite(0x56, 0x1000)) return 0;
    Delay(k3Ms);
    return 1;
}

void SetModemPciBits() {
    SetConfigBits(0x7902, 0x44, 1u << 21);
    SetConfigBits(0x7902, 0xE0, 1u << 8);
    SetConfigBits(0x7905, 0x80, 1u << 27);
}

namespace {
ULONG ResumeInit() {
    SetModemLinkControl();
    if (!InitDX3038()) {
        DbgPrint("pellat: ");
        DbgPrint("Modem --> Fail on InitDX3038\n");
        DbgPrint("\n");
        return 0;
    }
    for (ModemStream* s = gModemStreams; s; s = s->Next) {
        ResetModemBuffer(s, gBlockSamples);
        ProgramModemChannel(s);
    }
    QuiesceModemStreams(FALSE);
    return RenewTxStaging() ? kLinkInitDone : 0;
}
}  // namespace

ULONG Resume() { return ResumeInit() && ACLinkStart(); }

void RestoreModemChannels() {
    QuiesceModemStreams(FALSE);
    for (ModemStream* s = gModemStreams; s; s = s->Next) ProgramModemChannel(s);
}
