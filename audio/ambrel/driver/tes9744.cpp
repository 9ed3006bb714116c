// The maker's 9744 codec, whose variable rates are hidden so that only 48000 Hz is used, and its 9756
// codec, whose vendor registers are set after every register reset.
#include "ambrel/driver/debug.h"
#include "ambrel/driver/vendor_codecs.h"

static const char STR_MODULENAME[] = "ZEB tes9744: ";

namespace {

class CTess9744 : public CCodec {
public:
    explicit CTess9744(PUNKNOWN outer) : CCodec(outer) {}

    NTSTATUS ReadCodec(ULONG ulRegister, BOOL bShadowed, PUSHORT pValue) override {
        PAGED_CODE();
        DOUT(DBG_CODECREGS, ("CTess9744::ReadCodec"));
        NTSTATUS ntStatus = CCodec::ReadCodec(ulRegister, bShadowed, pValue);
        if (ulRegister == AC97REG_EXT_AUDIO_ID) *pValue &= 0xFFFE;
        return ntStatus;
    }
};

class CTess9756 : public CCodec {
public:
    explicit CTess9756(PUNKNOWN outer) : CCodec(outer) {}

    NTSTATUS Init(PCONTROLLER pController, ULONG ulCodecOffset) override {
        PAGED_CODE();
        NTSTATUS ntStatus = CCodec::Init(pController, ulCodecOffset);
        if (!NT_SUCCESS(ntStatus)) return ntStatus;
        return InitVendorRegisters();
    }
    NTSTATUS ResetRegisters(BOOL bFullReset) override {
        PAGED_CODE();
        NTSTATUS ntStatus = CCodec::ResetRegisters(bFullReset);
        if (!NT_SUCCESS(ntStatus)) return ntStatus;
        return InitVendorRegisters();
    }

private:
    // The register reset leaves the vendor range alone; 70h is opened with a key while 6Eh and 72h
    // take their bits, then closed again.
    NTSTATUS InitVendorRegisters() {
        PAGED_CODE();
        DOUT(DBG_INIT, ("Doing Tessaly 9756 specific Init stuff."));
        USHORT a = 0, saved = 0, c = 0;
        ReadCodecShadowed(0x37, &a);
        ReadCodecShadowed(0x38, &saved);
        ReadCodecShadowed(0x39, &c);
        const struct {
            ULONG reg;
            USHORT value;
        } writes[] = {{0x37, (USHORT)(a | 0x1000)}, {0x38, 0xABBA}, {0x39, (USHORT)(c | 0x0400)}, {0x38, saved}};
        NTSTATUS ntStatus = STATUS_SUCCESS;
        for (const auto& w : writes) {
            if (!NT_SUCCESS(ntStatus = WriteCodec(w.reg, w.value))) {
                DOUT(DBG_ERR, ("Error Writing vendor reserved reg."));
                return ntStatus;
            }
        }
        return ntStatus;
    }
};

}  // namespace

NTSTATUS CreateTess9744Codec(PUNKNOWN* ppUnknown) {
    PAGED_CODE();
    ASSERTMSG("ppUnknown", ppUnknown);
    return CreateObject<CTess9744, PCODEC>(ppUnknown);
}

NTSTATUS CreateTess9756Codec(PUNKNOWN* ppUnknown) {
    PAGED_CODE();
    ASSERTMSG("ppUnknown", ppUnknown);
    return CreateObject<CTess9756, PCODEC>(ppUnknown);
}
