#include "hollin/miniport/src/extension.h"

ZAN_ADAPTER_LIST ZanAdapterList;

namespace {

// The capability bit of a PCI device, or -1.
int chip_bit(ULONG device) {
    static const struct {
        USHORT device;
        int bit;
    } kBits[] = {{0x7B03, 0}, {0x7B06, 1}, {0x7B23, 2}, {0x7B13, 3}, {0x7B27, 4},
                 {0x7B55, 5}, {0x7B5B, 6}, {0x7B3D, 7}, {0x7B3E, 8}, {0x7B47, 10}};
    for (const auto& k : kBits) {
        if (k.device == device) {
            return k.bit;
        }
    }
    return -1;
}

}  // namespace

VOID ZanInitAdapterList(VOID) {
    ZAN_ADAPTER_LIST& l = ZanAdapterList;
    for (ULONG i = 0; i < ZAN_MAX_ADAPTERS; ++i) {
        ZAN_ADAPTER_SLOT& s = l.Slots[i];
        s.pExtension = nullptr;
        s.pPrev = i ? &l.Slots[i - 1] : nullptr;
        s.pNext = i + 1 < ZAN_MAX_ADAPTERS ? &l.Slots[i + 1] : nullptr;
    }
    l.pHead = &l.Slots[0];
    l.pTail = &l.Slots[ZAN_MAX_ADAPTERS - 1];
    l.ulCount = 0;
    l.ulPublishedCount = 0;
    l.pFirstAdapter = nullptr;
    l.bFirstCall = TRUE;
}

BOOLEAN ZanAddAdapter(PZAN_DEVICE_EXTENSION pExt) {
    for (ZAN_ADAPTER_SLOT* s = ZanAdapterList.pHead; s; s = s->pNext) {
        if (!s->pExtension) {
            s->pExtension = pExt;
            return TRUE;
        }
    }
    return FALSE;
}

PZAN_DEVICE_EXTENSION ZanFindListedAdapter(BOOLEAN (*visit)(PZAN_DEVICE_EXTENSION, PVOID), PVOID context) {
    for (ZAN_ADAPTER_SLOT* s = ZanAdapterList.pHead; s; s = s->pNext) {
        if (s->pExtension && visit(s->pExtension, context)) {
            return s->pExtension;
        }
    }
    return nullptr;
}

BOOLEAN ZanIsChipInMask(PZAN_DEVICE_EXTENSION pExt, ULONG mask) {
    int bit = chip_bit(pExt->ulPciDeviceId);
    return bit >= 0 && (mask >> bit & 1) ? TRUE : FALSE;
}

BOOLEAN ZanIsZ560(PZAN_DEVICE_EXTENSION pExt) {
    return pExt->ulPciDeviceId == 0x7B47 && pExt->pBoard && pExt->pBoard->ulChipRev >= 0x80 ? TRUE : FALSE;
}
