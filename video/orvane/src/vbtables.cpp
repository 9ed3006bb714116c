// The bandwidth-factor sub-functions: the factor, the mode-list rebuild it causes and the refresh
// tables the display utility draws its choices from.
#include "orvane/src/vbcontrol.h"

namespace {

// The position in this list is the row number of every refresh table, and the extended reply also
// carries the list itself, so reordering it changes what callers see. BuildRefreshTable also
// counts on rows 0 and 1 being 640x480 and 800x600. The zero rows match no record of 480 lines or
// more.
const USHORT kResolutions[16][2] = {{640, 480},  {800, 600},   {1024, 768}, {1280, 1024}, {1600, 1200}, {1920, 1440},
                                    {2048, 1536}, {800, 480},  {1024, 576}, {1280, 720},  {1280, 960},  {848, 480},
                                    {852, 480},   {0, 0},      {0, 0},      {0, 0}};

// Indexed by resolution, depth group and slot; one table takes 16 * 4 * 16 * 2 = 2048 bytes, a
// size the extended reply's offsets rely on.
typedef USHORT REFRESH_TABLE[16][4][16];

// Depth group of a record: 8, 16 and 32 bpp; -1 for the depths the tables do not show.
int DepthGroup(const VGA_MODE* m) {
    // 32 bpp goes to group 3, so group 2 stays zero in the tables. Callers must test for -1 before
    // using the result as an index.
    switch (m->usBitsPerPixel) {
    case 8: return 0;
    case 16: return 1;
    case 32: return 3;
    }
    return -1;
}

bool Is(const VGA_MODE* m, ULONG res) {
    return m->usWidth == kResolutions[res][0] && m->usHeight == kResolutions[res][1];
}

// The single-table form: records come by resolution in list order; a record of another resolution
// leaves the row empty, and no walk runs past the 14 rows or 16 slots.
VOID BuildRefreshTable(PHW_DEVICE_EXTENSION hwde, USHORT (*table)[4][16]) {
    // The pointer is not reset between rows: the list is walked once, in step with the
    // resolutions. If the list goes from 640x480 straight to 1024x768, row 1 stays empty and the
    // record waits for row 2.
    const VGA_MODE* m = hwde->pModeTable;
    const VGA_MODE* end = m + hwde->ulModeCount;
    ULONG devices = hwde->ulDisplayConfig & 15;
    for (ULONG res = 0; res < 14; ++res) {
        VideoPortZeroMemory(table[res], sizeof(table[res]));
        ULONG used[4] = {};
        for (; m < end && m->usHeight >= 480 && Is(m, res); ++m) {
            int g = DepthGroup(m);
            // A record of another depth or beyond the 16 slots is passed over, but the walk still
            // advances, so the following rows are still reached.
            if (g < 0 || used[g] == 16) continue;
            // A record that is not offered takes its slot with a zero, so the slot number remains
            // the record's position within its depth.
            USHORT rate = m->bOffered ? static_cast<USHORT>(m->ulRefreshRate) : 0;
            // The comparison is with the whole device nibble, so these substitutions apply only
            // when the TV or the LCD is the sole display.
            if (rate && devices == DEV_TV && hwde->usTvStandard == 1) rate = 50;
            else if (rate == 72 && devices == DEV_LCD && res <= 1) rate = 70;
            table[res][g][used[g]++] = rate;
        }
    }
}

VOID Adjust(PHW_DEVICE_EXTENSION hwde, ULONG lead, ULONG res, ULONG group, USHORT* slot) {
    if (lead == DEV_TV && hwde->usTvStandard == 1) {
        // Zero means not offered and has to stay zero; only a listed rate becomes 50.
        if (*slot) *slot = 50;
        return;
    }
    if (lead == DEV_LCD && *slot == 72 && (kResolutions[res][1] == 480 || kResolutions[res][0] == 800)) {
        *slot = 70;
        return;
    }
    // With LCD and CRT1 both configured and one of these bridge kinds, 8 bpp rates are capped at
    // 60: 75 becomes 60, while 56 and an empty slot stay as they are.
    if (group == 0 && *slot > 59 && (hwde->ulDisplayConfig & (DEV_LCD | DEV_CRT1)) == (DEV_LCD | DEV_CRT1) &&
        (hwde->jBridgeKind & 0x16))
        *slot = 60;
}

VOID BuildRefreshTableEx(PHW_DEVICE_EXTENSION hwde, USHORT (*first)[4][16], USHORT (*second)[4][16]) {
    ULONG kind = 3, lead = 0;
    ULONG config = hwde->ulDisplayConfig;
    VgaSplitDisplayConfig(&kind, &lead, nullptr, config);
    // Table a takes the rates this device offers and b those of bOfferedOther. The code below
    // decides which caller's table each one is and, separately, which single table gets the rate
    // substitutions.
    USHORT (*a)[4][16] = first, (*b)[4][16] = second, (*adjusted)[4][16] = second;
    if (kind == 0) {
        if (hwde->ulDisplayPath == 1) {
            a = second;
            b = first;
            adjusted = first;
        }
    } else {
        // The tables change places only when the kind is not 2 and the lead devices include
        // DEV_SECOND.
        if (!(kind == 2 || !(lead & DEV_SECOND))) {
            a = second;
            b = first;
        }
        if (kind == 2 && (config & DEV_SECOND)) adjusted = first;
    }
    VideoPortZeroMemory(first, sizeof(REFRESH_TABLE));
    VideoPortZeroMemory(second, sizeof(REFRESH_TABLE));
    ULONG used[16][4] = {};
    // The walk ends at the first record below 480 lines, so taller records must come before it in
    // the list.
    for (ULONG i = 0; i < hwde->ulModeCount && hwde->pModeTable[i].usHeight >= 480; ++i) {
        const VGA_MODE* m = &hwde->pModeTable[i];
        int g = DepthGroup(m);
        ULONG res = 0;
        while (res < 16 && !Is(m, res)) ++res;
        // The test for 16 has to come first, because used has no row for an unknown resolution.
        if (res == 16 || g < 0 || used[res][g] == 16) continue;
        // The slot is taken whether or not the record is offered, so the same slot in both tables
        // speaks of the same record.
        ULONG slot = used[res][g]++;
        if (m->bOffered) a[res][g][slot] = static_cast<USHORT>(m->ulRefreshRate);
        if (m->bOfferedOther) b[res][g][slot] = static_cast<USHORT>(m->ulRefreshRate);
    }
    for (ULONG res = 0; res < 16; ++res)
        for (ULONG g = 0; g < 4; ++g)
            for (ULONG s = 0; s < 16; ++s) Adjust(hwde, lead, res, g, &adjusted[res][g][s]);
}

ULONG Arrangement(ULONG config) { return (config >> 4) & 3; }

// From one view to two or back; the arrangement without displays counts as neither.
bool ArrangementChanged(ULONG before, ULONG after) {
    // Values 1 and 2 are the two-view arrangements. Going from 0x01 to 0x12 is a change, going
    // from 0x12 to 0x21 is not, and 3 on either side never is.
    bool twoBefore = Arrangement(before) == 1 || Arrangement(before) == 2;
    bool twoAfter = Arrangement(after) == 1 || Arrangement(after) == 2;
    return (Arrangement(before) == 0 && twoAfter) || (twoBefore && Arrangement(after) == 0);
}

}  // namespace

VP_STATUS VBBandwidthFactor(PHW_DEVICE_EXTENSION hwde, PVIDEO_REQUEST_PACKET rp) {
    VideoPortDebugPrint(Warn, (PCHAR) "[VBControl]SubFunc: TOVESC_BANDWIDTHFACTOR\n");
    if (hwde->ulBehavior != 0) return ERROR_INVALID_PARAMETER;
    VP_STATUS status = NO_ERROR;
    if (!VbNeedLengths(rp, 12, TOVESC_BANDWIDTHFACTOR_SIZE, &status)) return status;
    auto* in = static_cast<PULONG>(rp->InputBuffer);
    // The factor is fixed: operation 1 stores 2 whatever value the caller sent, and operation 0
    // only reports it.
    ULONG factor = 2;
    if (in[1] == 1) {
        in[2] = factor;
        if (VgaWriteRegistry(hwde, u"Tov.2D.BandWidthFactor", &factor, 4) != NO_ERROR) return ERROR_INVALID_FUNCTION;
    } else if (in[1] != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    // Must run before the reply is filled, since the bandwidths and the mode list read below are
    // to reflect the new setup.
    VgaSetupDisplayConfig(hwde);
    auto* out = static_cast<PUCHAR>(rp->OutputBuffer);
    VgaMoveBytes(out, &factor, 4);
    VgaMoveBytes(out + 4, &hwde->usBandwidth1, 2);
    VgaMoveBytes(out + 6, &hwde->usBandwidth2, 2);
    VgaMoveBytes(out + 8, &hwde->ulMemorySize, 4);
    auto* tables = reinterpret_cast<USHORT(*)[4][16]>(out + 12);
    BuildRefreshTable(hwde, tables);
    // The second table is left empty. Each holds 14 rows of 128 bytes: 12 + 1792 = 1804, and 1804
    // + 1792 = 3596, the full reply.
    VideoPortZeroMemory(out + 1804, 14 * 4 * 16 * 2);
    rp->StatusBlock->Information = TOVESC_BANDWIDTHFACTOR_SIZE;
    return NO_ERROR;
}

VP_STATUS VBBandwidthFactorEx(PHW_DEVICE_EXTENSION hwde, PVIDEO_REQUEST_PACKET rp) {
    if (hwde->ulBehavior != 1) return ERROR_INVALID_PARAMETER;
    VideoPortDebugPrint(Warn, (PCHAR) "[VBControl]SubFunc: TOVESC_BANDWIDTHFACTOR\n");
    VP_STATUS status = NO_ERROR;
    if (!VbNeedLengths(rp, 28, TOVESC_BANDWIDTHFACTOR_EX_SIZE, &status)) return status;
    auto* in = static_cast<PUCHAR>(rp->InputBuffer);
    UCHAR map[16];
    VgaMoveBytes(map, in + 8, 16);
    ULONG op, factor;
    VgaMoveBytes(&op, in + 4, 4);
    VgaMoveBytes(&factor, in + 24, 4);
    // Registry values and overrides go through the primary extension when there is one, while the
    // display configuration is that of the calling device.
    PHW_DEVICE_EXTENSION p = hwde->pPrimaryExtension ? hwde->pPrimaryExtension : hwde;
    ULONG saved = hwde->ulDisplayConfig;
    if (op == 0) {
        factor = VgaReadRegistryDword(p, u"Tov.2D.BandWidthFactor", 2);
    } else if (op == 1 || op == 2) {
        // Operation 2 tries the map and factor without storing them; operation 1 stores them
        // first.
        if (op == 1) {
            VgaWriteRegistry(p, u"Tov.2D.MapTable", map, 16);
            VgaWriteRegistry(p, u"Tov.2D.BandWidthFactor", &factor, 4);
        }
        // These pointers lead to locals of this call, so they must be cleared before it returns.
        // The unknown operation leaves before they are set, and nothing returns between here and
        // the clearing at the end.
        p->pjMapTable = map;
        p->pulBandwidthFactor = &factor;
        p->jConfigLock = 0;
        VgaSetupDisplayConfig(hwde);
    } else {
        return ERROR_INVALID_PARAMETER;
    }
    // The input shares the buffer; everything needed from it was taken above.
    auto* out = static_cast<PUCHAR>(rp->OutputBuffer);
    auto* first = reinterpret_cast<USHORT(*)[4][16]>(out + 74);
    auto* second = reinterpret_cast<USHORT(*)[4][16]>(out + 2122);
    // The tables must be built before the restore below, while the requested configuration is
    // still in force. They fill 74 to 2122 and 2122 to 4170, the end of the reply.
    BuildRefreshTableEx(hwde, first, second);
    out[0] = static_cast<UCHAR>(hwde->ulDisplayConfig);
    out[1] = static_cast<UCHAR>(hwde->ulDetectedDevices);
    VgaMoveBytes(out + 2, &factor, 4);
    VgaMoveBytes(out + 6, &hwde->usBandwidth1, 2);
    VgaMoveBytes(out + 8, &hwde->usBandwidth2, 2);
    VgaMoveBytes(out + 10, kResolutions, sizeof(kResolutions));

    UCHAR kept[16];
    // All 16 entries get the old configuration, so whichever one the setup looks up leads back to
    // it.
    for (UCHAR& k : kept) k = static_cast<UCHAR>(saved);
    p->pjMapTable = kept;
    // A trial is always undone. Otherwise the old configuration returns only when the request
    // switched between one view and two.
    if (op == 2 || ArrangementChanged(saved, hwde->ulDisplayConfig)) {
        hwde->ulDisplayConfig = saved;
        VgaSetupDisplayConfig(hwde);
    }
    p->pjMapTable = nullptr;
    p->pulBandwidthFactor = nullptr;
    p->jConfigLock = 1;
    rp->StatusBlock->Information = TOVESC_BANDWIDTHFACTOR_EX_SIZE;
    return NO_ERROR;
}
