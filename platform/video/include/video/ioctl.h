// The standard video requests and the records they carry, as display drivers and the port send them.
#pragma once

#include "nt/types.h"

// Builds a device control code: device type 0x23 (video) in the high word, the function number
// from bit 2 up, and zeros for any access and the buffered method. Function 0x102 gives 0x102 << 2
// = 0x408, so the code is 0x00230408.
#define VIDEO_CTL_CODE(function) (0x00230000UL | ((ULONG)(function) << 2))

#define IOCTL_VIDEO_ENABLE_VDM VIDEO_CTL_CODE(0x000)
#define IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS VIDEO_CTL_CODE(0x008)
#define IOCTL_VIDEO_SAVE_HARDWARE_STATE VIDEO_CTL_CODE(0x080)
#define IOCTL_VIDEO_RESTORE_HARDWARE_STATE VIDEO_CTL_CODE(0x081)
#define IOCTL_VIDEO_QUERY_AVAIL_MODES VIDEO_CTL_CODE(0x100)
#define IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES VIDEO_CTL_CODE(0x101)
#define IOCTL_VIDEO_QUERY_CURRENT_MODE VIDEO_CTL_CODE(0x102)
#define IOCTL_VIDEO_SET_CURRENT_MODE VIDEO_CTL_CODE(0x103)
#define IOCTL_VIDEO_RESET_DEVICE VIDEO_CTL_CODE(0x104)
#define IOCTL_VIDEO_LOAD_AND_SET_FONT VIDEO_CTL_CODE(0x105)
#define IOCTL_VIDEO_SET_PALETTE_REGISTERS VIDEO_CTL_CODE(0x106)
#define IOCTL_VIDEO_SET_COLOR_REGISTERS VIDEO_CTL_CODE(0x107)
#define IOCTL_VIDEO_SET_CURSOR_ATTR VIDEO_CTL_CODE(0x10A)
#define IOCTL_VIDEO_QUERY_CURSOR_ATTR VIDEO_CTL_CODE(0x10B)
#define IOCTL_VIDEO_SET_CURSOR_POSITION VIDEO_CTL_CODE(0x10C)
#define IOCTL_VIDEO_QUERY_CURSOR_POSITION VIDEO_CTL_CODE(0x10D)
#define IOCTL_VIDEO_GET_BANK_SELECT_CODE VIDEO_CTL_CODE(0x115)
#define IOCTL_VIDEO_MAP_VIDEO_MEMORY VIDEO_CTL_CODE(0x116)
#define IOCTL_VIDEO_UNMAP_VIDEO_MEMORY VIDEO_CTL_CODE(0x117)
#define IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES VIDEO_CTL_CODE(0x118)
#define IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES VIDEO_CTL_CODE(0x119)
#define IOCTL_VIDEO_QUERY_COLOR_CAPABILITIES VIDEO_CTL_CODE(0x11A)
#define IOCTL_VIDEO_SET_POWER_MANAGEMENT VIDEO_CTL_CODE(0x11B)
#define IOCTL_VIDEO_GET_POWER_MANAGEMENT VIDEO_CTL_CODE(0x11C)
#define IOCTL_VIDEO_SHARE_VIDEO_MEMORY VIDEO_CTL_CODE(0x11D)
#define IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY VIDEO_CTL_CODE(0x11E)
#define IOCTL_VIDEO_SET_COLOR_LUT_DATA VIDEO_CTL_CODE(0x11F)
#define IOCTL_VIDEO_GET_CHILD_STATE VIDEO_CTL_CODE(0x120)
#define IOCTL_VIDEO_VALIDATE_CHILD_STATE_CONFIGURATION VIDEO_CTL_CODE(0x121)
#define IOCTL_VIDEO_SET_CHILD_STATE_CONFIGURATION VIDEO_CTL_CODE(0x122)
#define IOCTL_VIDEO_SWITCH_DUALVIEW VIDEO_CTL_CODE(0x123)

// RequestedMode names a mode by the ModeIndex of its information record, which need not be its
// position in the returned list.
typedef struct _VIDEO_MODE {
    ULONG RequestedMode;
} VIDEO_MODE, *PVIDEO_MODE;

// Asked for before the mode list, so the caller can size its buffer: 10 modes of 80 bytes need
// 800. Step through the list by ModeInformationLength.
typedef struct _VIDEO_NUM_MODES {
    ULONG NumModes;
    ULONG ModeInformationLength;
} VIDEO_NUM_MODES, *PVIDEO_NUM_MODES;

// Independent bits for AttributeFlags, combined with OR: a colour graphics mode has at least
// 0x0003.
#define VIDEO_MODE_COLOR 0x0001
#define VIDEO_MODE_GRAPHICS 0x0002
#define VIDEO_MODE_PALETTE_DRIVEN 0x0004
#define VIDEO_MODE_MANAGED_PALETTE 0x0008
#define VIDEO_MODE_INTERLACED 0x0010
#define VIDEO_MODE_NO_OFF_SCREEN 0x0020
#define VIDEO_MODE_NO_64_BIT_ACCESS 0x0040

typedef struct _VIDEO_MODE_INFORMATION {
    ULONG Length;
    ULONG ModeIndex;
    ULONG VisScreenWidth;
    ULONG VisScreenHeight;
    // Bytes from the start of one scan line to the next. It can exceed the visible width: 1024
    // pixels at 16 bits need at least 2048.
    ULONG ScreenStride;
    ULONG NumberOfPlanes;
    ULONG BitsPerPlane;
    ULONG Frequency;
    ULONG XMillimeter;
    ULONG YMillimeter;
    ULONG NumberRedBits;
    ULONG NumberGreenBits;
    ULONG NumberBlueBits;
    // The masks place each channel within a pixel. A 5-6-5 mode has bit counts 5, 6, 5 and masks
    // 0xF800, 0x07E0, 0x001F.
    ULONG RedMask;
    ULONG GreenMask;
    ULONG BlueMask;
    ULONG AttributeFlags;
    ULONG VideoMemoryBitmapWidth;
    ULONG VideoMemoryBitmapHeight;
    ULONG DriverSpecificAttributeFlags;
} VIDEO_MODE_INFORMATION, *PVIDEO_MODE_INFORMATION;
// Twenty 4-byte fields; adding or resizing one breaks the layout both sides of the request share.
static_assert(sizeof(VIDEO_MODE_INFORMATION) == 80);

typedef struct _VIDEO_CLUTDATA {
    UCHAR Red;
    UCHAR Green;
    UCHAR Blue;
    UCHAR Unused;
} VIDEO_CLUTDATA, *PVIDEO_CLUTDATA;

// A variable-length record whose declared size already holds one entry. A table of 256 needs 4 +
// 256 * 4 = 1028 bytes.
typedef struct _VIDEO_CLUT {
    USHORT NumEntries;
    USHORT FirstEntry;
    // The two views share the same four bytes. On a little-endian machine red is the lowest: red
    // 0x11, green 0x22, blue 0x33, unused 0 read as 0x00332211.
    union {
        VIDEO_CLUTDATA RgbArray;
        ULONG RgbLong;
    } LookupTable[1];
} VIDEO_CLUT, *PVIDEO_CLUT;
static_assert(sizeof(VIDEO_CLUT) == 8);

typedef struct _VIDEO_MEMORY {
    PVOID RequestedVirtualAddress;
} VIDEO_MEMORY, *PVIDEO_MEMORY;

// The reply to a map request: the whole mapped video memory, and the part of it that serves as
// frame buffer.
typedef struct _VIDEO_MEMORY_INFORMATION {
    PVOID VideoRamBase;
    ULONG VideoRamLength;
    PVOID FrameBufferBase;
    ULONG FrameBufferLength;
} VIDEO_MEMORY_INFORMATION, *PVIDEO_MEMORY_INFORMATION;
// Holds only with 4-byte pointers; 8-byte ones would enlarge the record and stop the build here.
static_assert(sizeof(VIDEO_MEMORY_INFORMATION) == 16);

typedef struct _VIDEO_PUBLIC_ACCESS_RANGES {
    ULONG InIoSpace;
    ULONG MappedInIoSpace;
    PVOID VirtualAddress;
} VIDEO_PUBLIC_ACCESS_RANGES, *PVIDEO_PUBLIC_ACCESS_RANGES;
static_assert(sizeof(VIDEO_PUBLIC_ACCESS_RANGES) == 12);

typedef struct _VIDEO_SHARE_MEMORY {
    HANDLE ProcessHandle;
    // Offset and size select a part of video memory, in bytes, for the process named by the
    // handle.
    ULONG ViewOffset;
    ULONG ViewSize;
    PVOID RequestedVirtualAddress;
} VIDEO_SHARE_MEMORY, *PVIDEO_SHARE_MEMORY;
static_assert(sizeof(VIDEO_SHARE_MEMORY) == 16);

typedef struct _VIDEO_SHARE_MEMORY_INFORMATION {
    ULONG SharedViewOffset;
    ULONG SharedViewSize;
    PVOID VirtualAddress;
} VIDEO_SHARE_MEMORY_INFORMATION, *PVIDEO_SHARE_MEMORY_INFORMATION;
static_assert(sizeof(VIDEO_SHARE_MEMORY_INFORMATION) == 12);

// The VGA requests' records.
typedef struct _VIDEO_CURSOR_ATTRIBUTES {
    USHORT Width;   // text modes: the cursor's end line
    USHORT Height;  // text modes: its start line
    SHORT Column;
    SHORT Row;
    UCHAR Rate;
    UCHAR Enable;
} VIDEO_CURSOR_ATTRIBUTES, *PVIDEO_CURSOR_ATTRIBUTES;
// Four 2-byte fields and two single bytes; with 2-byte alignment no padding follows.
static_assert(sizeof(VIDEO_CURSOR_ATTRIBUTES) == 10);

typedef struct _VIDEO_CURSOR_POSITION {
    SHORT Column;
    SHORT Row;
} VIDEO_CURSOR_POSITION, *PVIDEO_CURSOR_POSITION;

// Sized like the colour table, but with 2-byte entries: 16 colours need 4 + 16 * 2 = 36 bytes.
typedef struct _VIDEO_PALETTE_DATA {
    USHORT NumEntries;
    USHORT FirstEntry;
    USHORT Colors[1];
} VIDEO_PALETTE_DATA, *PVIDEO_PALETTE_DATA;

// The glyph bytes start at offset 8, while the declared size is 12 because of tail padding.
// Measure from Font, not from sizeof: 4096 font bytes make a 4104-byte record.
typedef struct _VIDEO_LOAD_FONT_INFORMATION {
    USHORT WidthInPixels;
    USHORT HeightInPixels;
    ULONG FontSize;
    UCHAR Font[1];
} VIDEO_LOAD_FONT_INFORMATION, *PVIDEO_LOAD_FONT_INFORMATION;
static_assert(sizeof(VIDEO_LOAD_FONT_INFORMATION) == 12);

#define VideoNotBanked 0
// The offsets count bytes from the start of this record to bank-switching code that follows it in
// the same buffer.
typedef struct _VIDEO_BANK_SELECT {
    ULONG Length;
    ULONG Size;
    ULONG BankingFlags;
    ULONG BankingType;
    ULONG PlanarHCBankingType;
    ULONG BitmapWidthInBytes;
    ULONG BitmapSize;
    ULONG Granularity;
    ULONG PlanarHCGranularity;
    ULONG CodeOffset;
    ULONG PlanarHCBankCodeOffset;
    ULONG PlanarHCEnableCodeOffset;
    ULONG PlanarHCDisableCodeOffset;
} VIDEO_BANK_SELECT, *PVIDEO_BANK_SELECT;
static_assert(sizeof(VIDEO_BANK_SELECT) == 52);

// A saved VGA state: the request carries where the state buffer is and how long; the buffer starts
// with this header, whose offsets (from the buffer's start) place each block.
typedef struct _VIDEO_HARDWARE_STATE_HEADER {
    ULONG Length;
    // The 0x30 entries cover ports 0x3B0 to 0x3DF, so port 0x3C0 is at index 0x10.
    UCHAR PortValue[0x30];  // by port - 0x3B0
    USHORT AttribIndexDataState;
    USHORT BasicSequencerOffset;
    USHORT BasicCrtContOffset;
    USHORT BasicGraphContOffset;
    USHORT BasicAttribContOffset;
    USHORT BasicDacOffset;
    USHORT BasicLatchesOffset;
    USHORT ExtendedSequencerOffset;
    USHORT ExtendedCrtContOffset;
    USHORT ExtendedGraphContOffset;
    USHORT ExtendedAttribContOffset;
    USHORT ExtendedDacOffset;
    USHORT ExtendedValidatorStateOffset;
    USHORT ExtendedMiscDataOffset;
    // One length serves all four planes, though each has an offset of its own.
    ULONG PlaneLength;
    ULONG Plane1Offset;
    ULONG Plane2Offset;
    ULONG Plane3Offset;
    ULONG Plane4Offset;
    ULONG VGAStateFlags;
    ULONG DIBOffset;
    ULONG DIBBitsPerPixel;
    ULONG DIBXResolution;
    ULONG DIBYResolution;
    ULONG DIBXlatOffset;
    ULONG DIBXlatLength;
    ULONG VesaInfoOffset;
    PVOID FrameBufferData;
    ULONG Reserved[7];
} VIDEO_HARDWARE_STATE_HEADER, *PVIDEO_HARDWARE_STATE_HEADER;
// The length, port bytes and 16-bit fields fill 4 + 48 + 28 = 80 bytes, so the 32-bit fields after
// them start aligned without padding; those add 84.
static_assert(sizeof(VIDEO_HARDWARE_STATE_HEADER) == 164);
#define VIDEO_STATE_NON_STANDARD_VGA 0x0001
#define VIDEO_STATE_UNEMULATED_VGA_STATE 0x0002
#define VIDEO_STATE_PACKED_CHAIN4_MODE 0x0004

// The request is just a pointer and a length; the state itself stays in the buffer pointed to.
typedef struct _VIDEO_HARDWARE_STATE {
    PVIDEO_HARDWARE_STATE_HEADER StateHeader;
    ULONG StateLength;
} VIDEO_HARDWARE_STATE, *PVIDEO_HARDWARE_STATE;
static_assert(sizeof(VIDEO_HARDWARE_STATE) == 8);

// IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS carries the TV-output record of the display stack.
#define VP_COMMAND_GET 0x0001
#define VP_COMMAND_SET 0x0002
// Bits for dwFlags, telling which of the mode and standard fields the command concerns.
#define VP_FLAGS_TV_MODE 0x0001
#define VP_FLAGS_TV_STANDARD 0x0002
#define VP_MODE_WIN_GRAPHICS 0x0001
#define VP_MODE_TV_PLAYBACK 0x0002
// Each standard is one bit, so a mask can offer several: NTSC-M with PAL-M is 0x0041.
#define VP_TV_STANDARD_NTSC_M 0x0001
#define VP_TV_STANDARD_PAL_M 0x0040
#define VP_TV_STANDARD_WIN_VGA 0x8000

typedef struct _VIDEOPARAMETERS {
    GUID Guid;
    ULONG dwOffset;
    ULONG dwCommand;
    ULONG dwFlags;
    ULONG dwMode;
    ULONG dwTVStandard;
    ULONG dwAvailableModes;
    ULONG dwAvailableTVStandard;
    ULONG dwFlickerFilter;
    ULONG dwOverScanX;
    ULONG dwOverScanY;
    ULONG dwMaxUnscaledX;
    ULONG dwMaxUnscaledY;
    ULONG dwPositionX;
    ULONG dwPositionY;
    ULONG dwBrightness;
    ULONG dwContrast;
    ULONG dwCPType;
    ULONG dwCPCommand;
    ULONG dwCPStandard;
    ULONG dwCPKey;
    ULONG bCP_APSTriggerBits;
    UCHAR bOEMCopyProtection[256];
} VIDEOPARAMETERS, *PVIDEOPARAMETERS;
// The 16-byte GUID, 21 fields of 4 bytes and the 256-byte tail: 16 + 84 + 256 = 356.
static_assert(sizeof(VIDEOPARAMETERS) == 356);
// dwCommand follows the GUID and dwOffset, 16 + 4 = 20; three more fields put dwTVStandard at 32.
static_assert(offsetof(VIDEOPARAMETERS, dwCommand) == 20 && offsetof(VIDEOPARAMETERS, dwTVStandard) == 32);

// IOCTL_VIDEO_QUERY_COLOR_CAPABILITIES.
#define VIDEO_DEVICE_COLOR 0x00000001
#define VIDEO_OPTIONAL_GAMMET_TABLE 0x00000002
typedef struct _VIDEO_COLOR_CAPABILITIES {
    ULONG Length;
    ULONG AttributeFlags;
    LONG RedPhosphoreDecay;
    LONG GreenPhosphoreDecay;
    LONG BluePhosphoreDecay;
    LONG WhiteChromaticity_x;
    LONG WhiteChromaticity_y;
    // Differs from the field above only by the capital: y is a chromaticity coordinate, Y the
    // luminance.
    LONG WhiteChromaticity_Y;
    LONG RedChromaticity_x;
    LONG RedChromaticity_y;
    LONG GreenChromaticity_x;
    LONG GreenChromaticity_y;
    LONG BlueChromaticity_x;
    LONG BlueChromaticity_y;
    LONG WhiteGamma;
    LONG RedGamma;
    LONG GreenGamma;
    LONG BlueGamma;
} VIDEO_COLOR_CAPABILITIES, *PVIDEO_COLOR_CAPABILITIES;
// Eighteen 4-byte fields, so no padding can occur.
static_assert(sizeof(VIDEO_COLOR_CAPABILITIES) == 72);
