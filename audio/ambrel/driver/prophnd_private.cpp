// The topology filter's private property set: the codec's feature list and its raw registers, for a
// client outside the system.
#include "ambrel/driver/debug.h"
#include "ambrel/driver/prophnd.h"
#include "ambrel/driver/sprcodec.h"

// Answers read-only queries about the codec, with the property id choosing the kind of answer: ids
// 0 to 29 give a feature as a ULONG, 30 and 31 a register dump of one codec in the aggregate, 32
// to 35 a single register as a USHORT. PropertyHandler_PrivateSet checks the verb, id and buffer
// for all of them, and ReadCodecRegisters relies on that for its 256 bytes. The item table at the
// end binds each id to this one handler.
static const char STR_MODULENAME[] = "ZEB prophnd: ";

namespace {

constexpr GUID KSPROPSETID_Private = {0x9401F565, 0xBD8D, 0x4483, {0xAE, 0xD9, 0xBE, 0x93, 0x82, 0x23, 0x0E, 0x78}};

constexpr ULONG kLastFeatureId = 29, kFirstCodecRegs = 30, kSecondCodecRegs = 31, kLastId = 35;
constexpr ULONG kRegisterCount = 64;
// The dump's size as clients know it: twice what the 64 registers fill; the rest answers zero.
constexpr ULONG kDumpSize = 256;

// Must split the ids at the same limits as PropertyHandler_PrivateSet, which writes into the
// buffer on the strength of this size.
ULONG SizeNeeded(ULONG id) {
    if (id <= kLastFeatureId) return sizeof(ULONG);
    if (id <= kSecondCodecRegs) return kDumpSize;
    return sizeof(USHORT);
}

// Registers 0-63 of one codec of the aggregate's list; a missing codec answers all ones.
NTSTATUS ReadCodecRegisters(PPCPROPERTY_REQUEST r, PCODEC pAggregate, ULONG entry) {
    // A successful query holds a reference, so each way out after it has to release the interface;
    // the list entry is used before that.
    ISuperCodec* pSuper = nullptr;
    NTSTATUS ntStatus = pAggregate->QueryInterface(IID_ISuperCodec, reinterpret_cast<PVOID*>(&pSuper));
    if (!NT_SUCCESS(ntStatus)) {
        DOUT(DBG_ERR, ("Failed reading codec in private property handler"));
        return ntStatus;
    }
    PCODEC* codecs = nullptr;
    LONG count = 0;
    pSuper->GetCodecList(&codecs, &count);
    PCODEC pCodec = codecs && (LONG)entry < count ? codecs[entry] : nullptr;
    auto* regs = static_cast<PUSHORT>(r->Value);
    if (!pCodec) {
        // The whole buffer is filled, not just 256 bytes, and ValueSize stays as the client sent
        // it.
        RtlFillMemory(r->Value, r->ValueSize, 0xFF);
        pSuper->Release();
        return STATUS_SUCCESS;
    }
    for (ULONG i = 0; i < kRegisterCount; ++i) {
        if (!NT_SUCCESS(ntStatus = pCodec->ReadCodec(i, TRUE, &regs[i]))) {
            DOUT(DBG_ERR, ("Failed reading codec in private property handler"));
            pSuper->Release();
            // Reports only the registers already read: a failure at register 10 leaves 20 valid
            // bytes.
            r->ValueSize = i * sizeof(USHORT);
            return ntStatus;
        }
    }
    pSuper->Release();
    // 64 registers of 2 bytes fill 128 bytes; the other 128 are cleared so that no old buffer
    // content goes back to the client.
    RtlZeroMemory(&regs[kRegisterCount], kDumpSize - kRegisterCount * sizeof(USHORT));
    r->ValueSize = kDumpSize;
    return STATUS_SUCCESS;
}

NTSTATUS PropertyHandler_PrivateSet(PPCPROPERTY_REQUEST r) {
    PAGED_CODE();
    DOUT(DBG_PROP_HNDLR, ("Entered Private property handler\n"));
    if (!(r->Verb & KSPROPERTY_TYPE_GET)) {
        DOUT(DBG_PROP_HNDLR, ("We only support gets\n"));
        return STATUS_INVALID_PARAMETER;
    }
    const ULONG id = r->PropertyItem->Id;
    // Bounds the id for the feature array and for kRegister below; being unsigned, it needs no
    // lower test.
    if (id > kLastId) return STATUS_INVALID_PARAMETER;
    if (r->ValueSize < SizeNeeded(id) || !r->Value) {
        DOUT(DBG_PROP_HNDLR, ("ValueSize buffer to small!"));
        r->ValueSize = SizeNeeded(id);
        return STATUS_INVALID_PARAMETER;
    }
    PCODEC pCodec = TopologyOf(r)->Codec();
    if (id <= kLastFeatureId) {
        if (id == FEATURE_SURROUND) DOUT(DBG_PRINT, ("Get for surround feature received"));
        *static_cast<PULONG>(r->Value) = pCodec->GetCodecDescription()->Feature[id] ? TRUE : FALSE;
        r->ValueSize = sizeof(ULONG);
        return STATUS_SUCCESS;
    }
    if (id <= kSecondCodecRegs) return ReadCodecRegisters(r, pCodec, id - kFirstCodecRegs);
    // Indexed by id - 32: ids 32 and 33 read registers 0x3E and 0x3F, ids 34 and 35 both read
    // register 0.
    static const ULONG kRegister[] = {0x3E, 0x3F, 0, 0};
    NTSTATUS ntStatus = pCodec->ReadCodec(kRegister[id - 32], TRUE, static_cast<PUSHORT>(r->Value));
    if (!NT_SUCCESS(ntStatus)) {
        DOUT(DBG_ERR, ("Failed reading codec in private property handler"));
        return ntStatus;
    }
    r->ValueSize = sizeof(USHORT);
    return STATUS_SUCCESS;
}

#define ITEM(id) {&KSPROPSETID_Private, id, PCPROPERTY_ITEM_FLAG_GET, PropertyHandler_PrivateSet}
const PCPROPERTY_ITEM PrivateItems[] = {
    ITEM(27), ITEM(28), ITEM(0),  ITEM(32), ITEM(33), ITEM(6),  ITEM(34), ITEM(35), ITEM(1),
    ITEM(2),  ITEM(3),  ITEM(4),  ITEM(5),  ITEM(7),  ITEM(8),  ITEM(9),  ITEM(10), ITEM(11),
    ITEM(12), ITEM(13), ITEM(14), ITEM(15), ITEM(16), ITEM(17), ITEM(18), ITEM(19), ITEM(20),
    ITEM(21), ITEM(22), ITEM(23), ITEM(24), ITEM(25), ITEM(26), ITEM(29), ITEM(30), ITEM(31),
};
#undef ITEM
// Ties the number of entries to the id range, as the automation table below takes its count from
// kLastId. It checks the count alone, so a repeated id would still compile.
static_assert(sizeof(PrivateItems) / sizeof(PrivateItems[0]) == kLastId + 1);

}  // namespace

const PCAUTOMATION_TABLE AutomationPrivate = {sizeof(PCPROPERTY_ITEM), kLastId + 1, PrivateItems,
                                              sizeof(PCMETHOD_ITEM), 0, nullptr, sizeof(PCEVENT_ITEM), 0, nullptr, 0};
