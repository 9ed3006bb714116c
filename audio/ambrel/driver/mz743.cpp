// The maker's MZ743 codec: S/PDIF through its vendor register 66h, and bass and treble in a tone
// register that takes the AC'97 value shifted right by one bit.
#include "ambrel/driver/debug.h"
#include "ambrel/driver/vendor_codecs.h"

static const char STR_MODULENAME[] = "ZEB mz743: ";
static const char STR_FILENAME[] = "mz743";

namespace {

constexpr ULONG kSpdifControl = 0x33;
constexpr USHORT kSpdifInit = 0x9A01, kSpdifOn = 0x0001, kSpdifOff = 0x0004;

USHORT Switched(USHORT w, BOOL bOn) {
    return bOn ? (USHORT)((w & ~kSpdifOff) | kSpdifOn) : (USHORT)((w | kSpdifOff) & ~kSpdifOn);
}

class CMz743 : public CCodec {
public:
    explicit CMz743(PUNKNOWN outer) : CCodec(outer) {}

    NTSTATUS Init(PCONTROLLER pController, ULONG ulCodecOffset) override {
        PAGED_CODE();
        ASSERTMSG("pController", pController);
        NTSTATUS ntStatus = CCodec::Init(pController, ulCodecOffset);
        if (!NT_SUCCESS(ntStatus)) return ntStatus;
        // The output and the tone controls exist whatever the AC'97 registers say; the "Disable"
        // switches still take them away.
        const BOOL bSpdif = m_pController->IsFeatureEnabled(FEATURE_SPDIF);
        if (!NT_SUCCESS(ntStatus = WriteCodec(kSpdifControl, Switched(kSpdifInit, bSpdif)))) return ntStatus;
        DOUT(DBG_INIT, ("Overriding CCodec: the mz743 has proprietary spdif support"));
        m_CodecDescription.Feature[FEATURE_SPDIF] = bSpdif;
        m_bSpdifEnabled = bSpdif;
        DOUT(DBG_INIT, ("Overriding what CCodec thinks, the mz743 has bass & treble"));
        static const FEATURE kTone[] = {FEATURE_TONE, FEATURE_BASS_LSB, FEATURE_TREBLE_LSB};
        for (FEATURE f : kTone) m_CodecDescription.Feature[f] = m_pController->IsFeatureEnabled(f);
        return STATUS_SUCCESS;
    }

    NTSTATUS EnableSpdif(BOOL bOn) override {
        PAGED_CODE();
        USHORT w = 0;
        ReadCodecShadowed(kSpdifControl, &w);
        NTSTATUS ntStatus = WriteCodec(kSpdifControl, Switched(w, bOn));
        if (!NT_SUCCESS(ntStatus)) {
            if (bOn) DERR("Couldn't set spdif on!");
            return ntStatus;
        }
        m_bSpdifEnabled = bOn;
        return STATUS_SUCCESS;
    }

    NTSTATUS WriteCodec(ULONG ulRegister, USHORT wValue) override {
        PAGED_CODE();
        if (ulRegister != AC97REG_MASTER_TONE) return CCodec::WriteCodec(ulRegister, wValue);
        m_wShadow[AC97REG_MASTER_TONE] = wValue;
        NTSTATUS ntStatus = m_pController->WriteBMCodec(m_ulCodecOffset + AC97REG_MASTER_TONE, (USHORT)(wValue >> 1));
        if (!NT_SUCCESS(ntStatus)) {
            DOUT(DBG_ERR, ("WriteCodec failed to write %s register!", CodecRegisterNames[AC97REG_MASTER_TONE]));
            return ntStatus;
        }
        return STATUS_SUCCESS;
    }

    // The S/PDIF control last written comes back after D3; a full reset leaves it to Init.
    NTSTATUS ResetRegisters(BOOL bFullReset) override {
        PAGED_CODE();
        NTSTATUS ntStatus = CCodec::ResetRegisters(bFullReset);
        if (!NT_SUCCESS(ntStatus)) return ntStatus;
        if (!bFullReset && !NT_SUCCESS(ntStatus = WriteCodec(kSpdifControl, m_wShadow[kSpdifControl]))) {
            DOUT(DBG_ERR, ("Failed to init SPDIF control register!"));
            return ntStatus;
        }
        return STATUS_SUCCESS;
    }
};

}  // namespace

NTSTATUS CreateMz743Codec(PUNKNOWN* ppUnknown) {
    PAGED_CODE();
    ASSERTMSG("ppUnknown", ppUnknown);
    return CreateObject<CMz743, PCODEC>(ppUnknown);
}
