// The video ROM image's tables, read with every offset checked against the image: an image is
// outside input, and a damaged one refuses the mode set instead of reading past its end.
#pragma once

#include "orvane/src/orvane.h"

typedef struct _ROM_READER {
    const UCHAR* pjRom;
    ULONG ulLength;
    BOOLEAN bBad;  // an offset fell outside the image, or a table had no end
} ROM_READER;

UCHAR RomByte(ROM_READER* rom, ULONG offset);
USHORT RomWord(ROM_READER* rom, ULONG offset);
VOID RomOpen(ROM_READER* rom, PHW_DEVICE_EXTENSION hwde);

// What the ROM-table mode set found and chose, and the second path's state it hands on.
typedef struct _ROM_MODE_STATE {
    ROM_READER Rom;
    ULONG ulMode;           // bits 0-6 of the mode number
    ULONG ulModeEntry;      // offset of the mode entry
    USHORT usModeFlags;
    ULONG ulRefreshEntry;   // offset of the chosen refresh entry (0 for standard modes)
    ULONG ulModeType;       // colour class
    BOOLEAN bClearMemory;
    // CRT2
    USHORT usCrt2Flags;
    USHORT usCrt2Info;
    USHORT usLcdResolution;
    USHORT usLcdType;
    USHORT usLcdOptions;
} ROM_MODE_STATE;

// Tables of the image, each checked when found.
BOOLEAN RomFindMode(ROM_MODE_STATE* s, ULONG mode);
ULONG RomClockEntrySize(ROM_READER* rom);          // 0 when the table has no first clock of 25
ULONG RomClockMHz(ROM_READER* rom, ULONG index);    // last word of clock entry `index`
ULONG RomMemoryClockEntry(ROM_READER* rom, ULONG type);  // offset of the memory-clock entry
ULONG RomLineOffset(ROM_MODE_STATE* s, BOOLEAN interlaced);
ULONG ColourFactor(ULONG modeType, BOOLEAN k31);

// Second path (crt2.cpp)
VOID GetVideoBridgeState(PHW_DEVICE_EXTENSION hwde, ROM_MODE_STATE* s);
VOID GetLcdState(PHW_DEVICE_EXTENSION hwde, ROM_MODE_STATE* s);
ULONG SetCrt2Mode(PHW_DEVICE_EXTENSION hwde, ROM_MODE_STATE* s);
VOID DetectCrt2Devices(PHW_DEVICE_EXTENSION hwde);
// First path helpers the second path shares (romset.cpp)
VOID LoadDefaultPalette(PHW_DEVICE_EXTENSION hwde, ULONG dacClass, PUCHAR indexPort, PUCHAR dataPort);
ULONG SetModeFromRomState(PHW_DEVICE_EXTENSION hwde, ROM_MODE_STATE* s, ULONG ulModeNumber);
