// The multi-codec aggregate: finding the codecs, the combined description, and routing every
// register access to the codec or codecs that serve it.
#include "ambrel/driver/sprcodec.h"

#include "ambrel/driver/ctrlr.h"
#include "ambrel/driver/debug.h"

// Puts one or two codecs behind a single codec interface. Init resets the AC link, has the factory
// fill m_Codecs, and then merges the codecs' features into m_CodecDescription. The merge ends by
// writing several registers through the class's own WriteCodec, which filters values by that same
// description, so the features have to be settled before those writes. The remaining methods ask
// or tell the codecs in m_Codecs up to m_NumCodecs and fold their answers into one.
static const char STR_MODULENAME[] = "ZEB sprcodec: ";
static const char STR_FILENAME[] = "sprcodec";

NTSTATUS CreateSuperCodec(PUNKNOWN* ppUnknown) {
    PAGED_CODE();
    ASSERT(ppUnknown);
    return CreateObject<CSuperCodec, ISuperCodec*>(ppUnknown);
}

CSuperCodec::~CSuperCodec() {
    DOUT(DBG_INIT, ("Cleaning up super codec."));
    // The whole array is walked rather than m_NumCodecs entries, because a failed Init can leave a
    // codec in slot 1 that was never counted. The surround, center/LFE and modem pointers only
    // alias these entries and hold no reference of their own.
    for (auto& pCodec : m_Codecs) {
        if (pCodec) pCodec->Release();
        pCodec = nullptr;
    }
}

NTSTATUS CSuperCodec::NonDelegatingQueryInterface(REFIID riid, PVOID* ppObject) {
    PAGED_CODE();
    ASSERT(ppObject);
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_Icodec)) {
        *ppObject = static_cast<PCODEC>(this);
    } else if (IsEqualGUID(riid, IID_ISuperCodec)) {
        *ppObject = static_cast<ISuperCodec*>(this);
    } else if (IsEqualGUID(riid, IID_IController) && m_pController) {
        *ppObject = m_pController;
    } else {
        *ppObject = nullptr;
        return STATUS_INVALID_PARAMETER;
    }
    // The pointer is untyped by now, but COM interfaces begin with the IUnknown methods, so the
    // AddRef reaches whichever object was handed out, the controller included.
    static_cast<PUNKNOWN>(*ppObject)->AddRef();
    return STATUS_SUCCESS;
}

// Keeps modem-only codecs out of the audio loops; an empty slot counts as not audio.
bool CSuperCodec::IsAudio(PCODEC pCodec) {
    if (!pCodec) return false;
    ULONG type = pCodec->GetCodecDescription()->CodecType;
    return type == CODEC_TYPE_AUDIO || type == CODEC_TYPE_AMC;
}

NTSTATUS CSuperCodec::Init(PCONTROLLER pController, ULONG ulCodecOffset) {
    PAGED_CODE();
    ASSERT(pController);
    if (ulCodecOffset != 0) {
        DERR("Super codec should have the primary offset!");
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    }
    m_pController = pController;
    m_Codecs[0] = m_Codecs[1] = nullptr;
    // The factory gives each role to the first codec that offers it, so these must be null before
    // the first codec is created.
    m_pSurroundCodec = m_pCenterLfeCodec = m_pModemCodec = nullptr;

    BOOL bPrimary = NT_SUCCESS(m_pController->ResetAcLink(PRIMARY_CODEC_READY));
    BOOL bSecondary = NT_SUCCESS(m_pController->ResetAcLink(SECONDARY_CODEC_READY));
    // One answering link is enough. Whichever it was, the first codec is then looked for at offset
    // 0.
    if (!bPrimary && !bSecondary) {
        DERR("No primary codec detected!");
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    }

    NTSTATUS ntStatus = CreateCodecForVendor(0, &m_Codecs[0]);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to initialize the primary codec!");
        return ntStatus;
    }
    m_NumCodecs = 1;
    // STATUS_OR188X_CHAINED is non-negative and so passes NT_SUCCESS above. It means the primary
    // already looks after its chain, so no second object is made and m_NumCodecs stays 1.
    if (ntStatus != STATUS_OR188X_CHAINED && bPrimary && bSecondary) {
        ntStatus = CreateCodecForVendor(0x40, &m_Codecs[1]);
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Failed to initialize the secondary codec!");
            return ntStatus;
        }
        m_NumCodecs = 2;
    }
    // PowerChangeState waits on wake-up only for the links that answered here.
    m_bPrimaryReady = bPrimary ? TRUE : FALSE;
    m_bSecondaryReady = bSecondary ? TRUE : FALSE;

    ntStatus = BuildSuperCodecDescription();
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to build the description of the super codec!");
        return ntStatus;
    }

    ULONG ulStatus = 0;
    ntStatus = m_pController->ReadBMCtrl(GLOB_STA, &ulStatus);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to get global status!");
        return ntStatus;
    }
    // With no modem codec nothing else needs the link, so MD3 is set now. PowerChangeState tests
    // this bit before it turns the AC link off in D3.
    if (!m_pModemCodec) {
        ntStatus = m_pController->WriteBMCtrl(GLOB_STA, (ULONG)(ulStatus | GLOB_STA_MD3));
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Failed to set MD3!");
            return ntStatus;
        }
    }
    m_PowerState = PowerDeviceD0;
    return STATUS_SUCCESS;
}

// The loop ends at the first audio codec whose value is 0, so values 1 and 0 give 0. Otherwise the
// result is the last audio codec's value, or 1 if there is no audio codec.
ULONG CSuperCodec::GetCommonFeature(ULONG ulFeature) {
    ULONG ulValue = 1;
    for (LONG i = 0; i < m_NumCodecs && ulValue; ++i)
        if (IsAudio(m_Codecs[i])) ulValue = m_Codecs[i]->GetCodecDescription()->Feature[ulFeature];
    return ulValue;
}

// Leaves the AND of all masked values in *pValue and reports whether they were equal: 0x03C0 and
// 0x0340 give 0x0340 with STATUS_NO_MATCH. That status is an error code, so callers must test for
// it before NT_SUCCESS. A lone codec matches itself.
NTSTATUS CSuperCodec::CompareCodecRegister(ULONG ulRegister, USHORT wMask, PUSHORT pValue) {
    ASSERT(pValue);
    NTSTATUS ntStatus = m_Codecs[0]->ReadCodec(ulRegister, FALSE, pValue);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to read value from the primary codec!");
        return ntStatus;
    }
    *pValue &= wMask;
    NTSTATUS result = STATUS_SUCCESS;
    for (LONG i = 1; i < m_NumCodecs; ++i) {
        if (!IsAudio(m_Codecs[i])) continue;
        USHORT v = 0;
        ntStatus = m_Codecs[i]->ReadCodec(ulRegister, FALSE, &v);
        if (!NT_SUCCESS(ntStatus)) {
            DOUT(DBG_ERR, ("Failed to read value from codec #%d!", (int)i));
            return ntStatus;
        }
        v &= wMask;
        if (result == STATUS_SUCCESS && v != *pValue) {
            DOUT(DBG_INIT, ("Codec #%d returned different value.", (int)i));
            DOUT(DBG_INIT, ("   ANDing 0x%4x with 0x%4x.", (unsigned)v, (unsigned)*pValue));
            result = STATUS_NO_MATCH;
        }
        *pValue &= v;
    }
    return result;
}

NTSTATUS CSuperCodec::BuildSuperCodecDescription() {
    PAGED_CODE();
    USHORT wValue = 0;
    NTSTATUS ntStatus = CompareCodecRegister(AC97REG_VENDOR_ID1, 0xFFFF, &wValue);
    bool bSameMaker = true;
    if (ntStatus == STATUS_NO_MATCH) {
        bSameMaker = false;
    } else if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to determine codec Vendor ID1 equality!");
        return ntStatus;
    }
    // The second ID matters only if the first agreed. The verdict selects the log text; the
    // features are combined the same way in both cases.
    if (bSameMaker) {
        ntStatus = CompareCodecRegister(AC97REG_VENDOR_ID2, 0xFFFF, &wValue);
        if (ntStatus == STATUS_NO_MATCH) {
            bSameMaker = false;
        } else if (!NT_SUCCESS(ntStatus)) {
            DERR("Failed to determine codec Vendor ID2 equality!");
            return ntStatus;
        }
    }
    if (!bSameMaker) {
        DOUT(DBG_INIT, ("Codecs are different.  We only support"));
        DOUT(DBG_INIT, ("optional features common to all codecs."));
    }
    // Bits 6 to 9 are compared for the log only, so neither a mismatch nor a failed read ends the
    // setup.
    ntStatus = CompareCodecRegister(AC97REG_RESET, 0x03C0, &wValue);
    if (ntStatus == STATUS_NO_MATCH)
        DOUT(DBG_INIT, ("Codecs support varying bit resolutions."));
    else if (!NT_SUCCESS(ntStatus))
        DERR("Failed to determine codec bit resolution!");

    BOOL* f = m_CodecDescription.Feature;
    // Both loops depend on the order of the feature enumeration. The first range needs every audio
    // codec to agree, the second is copied from the primary alone; a new feature placed inside a
    // range takes on that rule.
    for (ULONG i = FEATURE_VARIABLE_SAMPLE_RATE; i <= FEATURE_VARIABLE_DEPTH; ++i) f[i] = GetCommonFeature(i) ? TRUE : FALSE;
    PCODEC_DESCRIPTION pPrimary = m_Codecs[0]->GetCodecDescription();
    for (ULONG i = FEATURE_TRUE_LINE_LEVEL_OUT; i <= FEATURE_MONOOUT_MSB; ++i) f[i] = pPrimary->Feature[i];

    bool bSameTechnique = true;
    for (LONG i = 1; i < m_NumCodecs && bSameTechnique; ++i)
        if (IsAudio(m_Codecs[i]) && m_Codecs[i]->GetCodecDescription()->Technique3D != pPrimary->Technique3D)
            bSameTechnique = false;
    if (bSameTechnique) {
        m_CodecDescription.Technique3D = pPrimary->Technique3D;
    } else {
        // Differing 3D techniques cannot share one setting. With the feature cleared here, the
        // WriteCodec calls below strip the enhance bits from the general register and write 0 to
        // the 3D register.
        m_CodecDescription.Technique3D = 0;
        f[FEATURE_STEREO_ENHANCE] = FALSE;
        f[FEATURE_STEREO_ENHANCE_BYPASS] = FALSE;
    }
    // Taken from the roles the factory assigned, which includes a secondary codec that was
    // remapped to other slots.
    f[FEATURE_SURROUND] = m_pSurroundCodec ? TRUE : FALSE;
    f[FEATURE_CENTER_LFE] = m_pCenterLfeCodec ? TRUE : FALSE;
    f[FEATURE_SOFTWARE_SRC] = FALSE;

    // Bring the codecs in line with what the combined description allows.
    if (!f[FEATURE_MASTER_MSB]) {
        ntStatus = ReadCodecShadowed(AC97REG_MASTER_VOLUME, &wValue);
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Failed to get the master volume value!");
            return ntStatus;
        }
        // Not a plain write-back: WriteCodec cuts the fields to five bits, so 0x2020 reaches the
        // codec as 0x1F1F. wValue itself stays uncut, and the two writes below are cut in the same
        // way or do nothing if no codec has that role.
        ntStatus = WriteCodec(AC97REG_MASTER_VOLUME, wValue);
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Failed to set the master volume value!");
            return ntStatus;
        }
        ntStatus = WriteCodec(AC97REG_CENTER_LFE_VOLUME, wValue);
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Failed to set the center and LFE volume value!");
            return ntStatus;
        }
        ntStatus = WriteCodec(AC97REG_SURROUND_VOLUME, wValue);
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Failed to set the surround volume value!");
            return ntStatus;
        }
    }
    if (f[FEATURE_TONE]) {
        ntStatus = ReadCodecShadowed(AC97REG_MASTER_TONE, &wValue);
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Failed to get the tone register value!");
            return ntStatus;
        }
        // 0x0F0F is left alone because WriteCodec passes it unchanged. For other values the write
        // is needed only if a lowest bit has to be cleared.
        if (wValue != 0x0F0F && (!f[FEATURE_BASS_LSB] || !f[FEATURE_TREBLE_LSB])) {
            ntStatus = WriteCodec(AC97REG_MASTER_TONE, wValue);
            if (!NT_SUCCESS(ntStatus)) return ntStatus;
        }
    }
    ntStatus = ReadCodecShadowed(AC97REG_GENERAL, &wValue);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to get the general register value!");
        return ntStatus;
    }
    // The value came from the primary; writing it back filters it by the common features and
    // brings the other audio codecs to the same setting. The 3D register below is treated
    // likewise.
    ntStatus = WriteCodec(AC97REG_GENERAL, wValue);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to set the general reigster value!");
        return ntStatus;
    }
    ntStatus = ReadCodecShadowed(AC97REG_3D_CONTROL, &wValue);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to get the 3D register value!");
        return ntStatus;
    }
    ntStatus = WriteCodec(AC97REG_3D_CONTROL, wValue);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to set the 3D reigster value!");
        return ntStatus;
    }
    return STATUS_SUCCESS;
}

// Unlike QueryInterface, this adds no reference for the caller.
NTSTATUS CSuperCodec::GetController(PCONTROLLER* ppController) {
    *ppController = m_pController;
    return STATUS_SUCCESS;
}

// A rate counts only if every audio codec takes it, since they are run as one device.
BOOL CSuperCodec::IsDacRateSupported(ULONG ulRate) {
    BOOL bSupported = TRUE;
    for (LONG i = 0; i < m_NumCodecs; ++i)
        if (IsAudio(m_Codecs[i])) bSupported = bSupported && m_Codecs[i]->IsDacRateSupported(ulRate);
    return bSupported;
}

BOOL CSuperCodec::IsAdcRateSupported(ULONG ulRate) {
    BOOL bSupported = TRUE;
    for (LONG i = 0; i < m_NumCodecs; ++i)
        if (IsAudio(m_Codecs[i])) bSupported = bSupported && m_Codecs[i]->IsAdcRateSupported(ulRate);
    return bSupported;
}

NTSTATUS CSuperCodec::EnableSpdif(BOOL bOn) {
    for (LONG i = 0; i < m_NumCodecs; ++i)
        if (m_Codecs[i]) m_Codecs[i]->EnableSpdif(bOn);
    return STATUS_SUCCESS;
}

// On if any codec is on. A failed query resets the answer to FALSE, even if an earlier codec
// reported on.
NTSTATUS CSuperCodec::IsSpdifEnabled(PBOOL Enable) {
    ASSERT(Enable);
    *Enable = FALSE;
    for (LONG i = 0; i < m_NumCodecs; ++i) {
        if (!m_Codecs[i]) continue;
        BOOL bOn = FALSE;
        NTSTATUS ntStatus = m_Codecs[i]->IsSpdifEnabled(&bOn);
        if (!NT_SUCCESS(ntStatus)) {
            *Enable = FALSE;
            return ntStatus;
        }
        *Enable = *Enable || bOn;
    }
    return STATUS_SUCCESS;
}

// A failure does not stop the loop, so the remaining codecs still get the value; the caller sees
// only a general failure code.
NTSTATUS CSuperCodec::WriteSpdifControl(USHORT wValue) {
    bool bFailed = false;
    for (LONG i = 0; i < m_NumCodecs; ++i)
        if (m_Codecs[i] && !NT_SUCCESS(m_Codecs[i]->WriteSpdifControl(wValue))) bFailed = true;
    return bFailed ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
}

// Hands out the internal array itself without adding references, so the entries remain owned by
// this object.
NTSTATUS CSuperCodec::GetCodecList(PCODEC** pppCodecs, PLONG plNumCodecs) {
    *pppCodecs = m_Codecs;
    *plNumCodecs = m_NumCodecs;
    return STATUS_SUCCESS;
}
