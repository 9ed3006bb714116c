// DirectX Video Acceleration 1: the records a decoder hands a driver's motion-compensation callbacks
// in its compressed buffers (byte-packed, as the decoders write them), the buffer types, function
// codes and the connection GUIDs.
#pragma once

#include "gdi/types.h"

// A rectangle of the user-mode records: the same four LONGs as RECTL.
typedef RECTL RECT;

inline constexpr GUID DXVA_ModeMPEG1_A = {0x1B81BE09, 0xA0C7, 0x11D3, {0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5}};
inline constexpr GUID DXVA_ModeMPEG2_A = {0x1B81BE0A, 0xA0C7, 0x11D3, {0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5}};
inline constexpr GUID DXVA_ModeMPEG2_B = {0x1B81BE0B, 0xA0C7, 0x11D3, {0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5}};
inline constexpr GUID DXVA_ModeMPEG2_C = {0x1B81BE0C, 0xA0C7, 0x11D3, {0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5}};
inline constexpr GUID DXVA_ModeMPEG2_D = {0x1B81BE0D, 0xA0C7, 0x11D3, {0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5}};
inline constexpr GUID DXVA_NoEncrypt = {0x1B81BED0, 0xA0C7, 0x11D3, {0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5}};

// Compressed-buffer types (DXVA_BufferDescription.dwTypeIndex, and the index into the table
// GetMoCompBuffInfo answers).
#define DXVA_PICTURE_DECODE_BUFFER 1
#define DXVA_MACROBLOCK_CONTROL_BUFFER 2
#define DXVA_RESIDUAL_DIFFERENCE_BUFFER 3
#define DXVA_DEBLOCKING_CONTROL_BUFFER 4
#define DXVA_INVERSE_QUANTIZATION_MATRIX_BUFFER 5
#define DXVA_SLICE_CONTROL_BUFFER 6
#define DXVA_BITSTREAM_DATA_BUFFER 7
#define DXVA_AYUV_BUFFER 8
#define DXVA_IA44_SURFACE_BUFFER 9
#define DXVA_DPXD_SURFACE_BUFFER 10
#define DXVA_HIGHLIGHT_BUFFER 11
#define DXVA_DCCMD_SURFACE_BUFFER 12
#define DXVA_ALPHA_BLEND_COMBINATION_BUFFER 13
#define DXVA_PICTURE_RESAMPLE_BUFFER 14
#define DXVA_READ_BACK_BUFFER 15
#define DXVA_NUM_TYPES_COMP_BUFFERS 16

// RenderMoComp's dwFunction: the function in the top byte for work, or a configuration query kind
// (bits 31-8) over the function for probes and locks.
#define DXVA_PICTURE_DECODING_FUNCTION 1
#define DXVA_ALPHA_BLEND_DATA_LOAD_FUNCTION 2
#define DXVA_ALPHA_BLEND_COMBINATION_FUNCTION 3
#define DXVA_PICTURE_RESAMPLE_FUNCTION 4
#define DXVA_QUERYORREPLYFUNCFLAG_DECODER_PROBE_QUERY 0xFFFFF1
#define DXVA_QUERYORREPLYFUNCFLAG_DECODER_LOCK_QUERY 0xFFFFF5
#define DXVA_QUERYORREPLYFUNCFLAG_ACCEL_PROBE_OK_COPY 0xFFFFF8
#define DXVA_QUERYORREPLYFUNCFLAG_ACCEL_PROBE_OK_PLUS 0xFFFFF9
#define DXVA_QUERYORREPLYFUNCFLAG_ACCEL_LOCK_FALSE_PLUS 0xFFFFFB
#define DXVA_QUERYORREPLYFUNCFLAG_ACCEL_LOCK_OK_COPY 0xFFFFFC
#define DXVA_QUERYORREPLYFUNCFLAG_ACCEL_PROBE_FALSE_PLUS 0xFFFFFF

// Picture structure (bPicStructure)
#define DXVA_PICTURE_STRUCTURE_TOP_FIELD 1
#define DXVA_PICTURE_STRUCTURE_BOTTOM_FIELD 2
#define DXVA_PICTURE_STRUCTURE_FRAME 3

// wMBtype bits of a macroblock-control record
#define DXVA_MB_INTRA 0x0001               // bit 0: intra macroblock
#define DXVA_MB_MOTION_FORWARD 0x0002      // bit 1: MVector[0] and [2] predict from the forward picture
#define DXVA_MB_MOTION_BACKWARD 0x0004     // bit 2: MVector[1] and [3] from the backward picture
#define DXVA_MB_FIELD_RESIDUAL 0x0020      // bit 5: field transform
#define DXVA_MB_SCAN_METHOD_MASK 0x00C0    // bits 7-6
#define DXVA_MB_MOTION_TYPE_SHIFT 8        // bits 9-8: 1 field, 2 frame (16x8 in a field picture), 3 dual prime
#define DXVA_MB_MOTION_TYPE_MASK 0x0300
#define DXVA_MB_FIELD_SELECT_SHIFT 12      // bits 15-12: the reference field of MVector[0] to [3]

#pragma pack(push, 1)
typedef struct _DXVA_ConnectMode {
    GUID guidMode;
    WORD wRestrictedMode;
} DXVA_ConnectMode;

typedef struct _DXVA_BufferDescription {
    DWORD dwTypeIndex;
    DWORD dwBufferIndex;
    DWORD dwDataOffset;
    DWORD dwDataSize;
    DWORD dwFirstMBaddress;
    DWORD dwNumMBsInBuffer;
    DWORD dwWidth;
    DWORD dwHeight;
    DWORD dwStride;
    DWORD dwReservedBits;
} DXVA_BufferDescription;

typedef struct _DXVA_PictureParameters {
    WORD wDecodedPictureIndex;
    WORD wDeblockedPictureIndex;
    WORD wForwardRefPictureIndex;
    WORD wBackwardRefPictureIndex;
    WORD wPicWidthInMBminus1;
    WORD wPicHeightInMBminus1;
    BYTE bMacroblockWidthMinus1;
    BYTE bMacroblockHeightMinus1;
    BYTE bBlockWidthMinus1;
    BYTE bBlockHeightMinus1;
    BYTE bBPPminus1;
    BYTE bPicStructure;
    BYTE bSecondField;
    BYTE bPicIntra;
    BYTE bPicBackwardPrediction;
    BYTE bBidirectionalAveragingMode;
    BYTE bMVprecisionAndChromaRelation;
    BYTE bChromaFormat;
    BYTE bPicScanFixed;
    BYTE bPicScanMethod;
    BYTE bPicReadbackRequests;
    BYTE bRcontrol;
    BYTE bPicSpatialResid8;
    BYTE bPicOverflowBlocks;
    BYTE bPicExtrapolation;
    BYTE bPicDeblocked;
    BYTE bPicDeblockConfined;
    BYTE bPic4MVallowed;
    BYTE bPicOBMC;
    BYTE bPicBinPB;
    BYTE bMV_RPS;
    BYTE bReservedBits;
    WORD wBitstreamFcodes;
    WORD wBitstreamPCEelements;
    BYTE bBitstreamConcealmentNeed;
    BYTE bBitstreamConcealmentMethod;
} DXVA_PictureParameters;

// The picture index that names no picture.
#define DXVA_NO_PICTURE 0xFFFF

typedef struct _DXVA_MVvalue {
    SHORT horz;
    SHORT vert;
} DXVA_MVvalue;

// Records for an accelerator that does the inverse transform: the coefficients of each of the six
// blocks are counted in bNumCoef.
typedef struct _DXVA_MBctrl_I_OffHostIDCT_1 {
    WORD wMBaddress;
    WORD wMBtype;
    DWORD dwMB_SNL;  // bits 31-24 skipped macroblocks after this one, bits 23-0 the dword of its first coefficients
    WORD wPatternCode;
    BYTE bNumCoef[6];
} DXVA_MBctrl_I_OffHostIDCT_1;

typedef struct _DXVA_MBctrl_P_OffHostIDCT_1 {
    WORD wMBaddress;
    WORD wMBtype;
    DWORD dwMB_SNL;
    WORD wPatternCode;
    BYTE bNumCoef[6];
    DXVA_MVvalue MVector[4];  // forward first, backward second; field vectors of the second field after
} DXVA_MBctrl_P_OffHostIDCT_1;

typedef struct _DXVA_MBctrl_I_HostResidDiff_1 {
    WORD wMBaddress;
    WORD wMBtype;
    DWORD dwMB_SNL;
    WORD wPatternCode;
    WORD wPC_Overflow;
    DWORD dwReservedBits2;
} DXVA_MBctrl_I_HostResidDiff_1;

typedef struct _DXVA_MBctrl_P_HostResidDiff_1 {
    WORD wMBaddress;
    WORD wMBtype;
    DWORD dwMB_SNL;
    WORD wPatternCode;
    WORD wPC_Overflow;
    DWORD dwReservedBits2;
    DXVA_MVvalue MVector[4];
} DXVA_MBctrl_P_HostResidDiff_1;

// Residual coefficients for an accelerator that does the inverse transform: one coefficient each,
// or four grouped (bConfig4GroupedCoefs). The index word's bit 0 marks a block's last coefficient.
typedef struct _DXVA_TCoefSingle {
    WORD wIndexWithEOB;
    SHORT TCoefValue;
} DXVA_TCoefSingle;

typedef struct _DXVA_TCoef4Group {
    BYTE TCoefIDX[4];
    SHORT TCoefValue[4];
} DXVA_TCoef4Group;

typedef struct _DXVA_QmatrixData {
    BYTE bNewQmatrix[4];  // intra luma, inter luma, intra chroma, inter chroma
    WORD Qmatrix[4][64];
} DXVA_QmatrixData;

typedef struct _DXVA_SliceInfo {
    WORD wHorizontalPosition;
    WORD wVerticalPosition;
    DWORD dwSliceBitsInBuffer;
    DWORD dwSliceDataLocation;
    BYTE bStartCodeBitOffset;
    BYTE bReservedBits;
    WORD wMBbitOffset;
    WORD wNumberMBsInSlice;
    WORD wQuantizerScaleCode;
    WORD wBadSliceChopping;
} DXVA_SliceInfo;

typedef struct _DXVA_AYUVsample2 {
    BYTE bCrValue;
    BYTE bCbValue;
    BYTE bY_Value;
    BYTE bSampleAlpha8;
} DXVA_AYUVsample2;

typedef struct _DXVA_Highlight {
    WORD wHighlightActive;
    WORD wHighlightIndices;
    WORD wHighlightAlphas;
    RECT HighlightRect;
} DXVA_Highlight;

typedef struct _DXVA_BlendCombination {
    WORD wPictureSourceIndex;
    WORD wBlendedDestinationIndex;
    RECT PictureSourceRect16thPel;
    RECT PictureDestinationRect;
    RECT GraphicSourceRect;
    RECT GraphicDestinationRect;
    WORD wBlendDelay;
    BYTE bBlendOn;
    BYTE bWholePlaneAlpha;
    DXVA_AYUVsample2 OutsideYUVcolor;
} DXVA_BlendCombination;

typedef struct _DXVA_ConfigPictureDecode {
    DWORD dwFunction;
    DWORD dwReservedBits[3];
    GUID guidConfigBitstreamEncryption;
    GUID guidConfigMBcontrolEncryption;
    GUID guidConfigResidDiffEncryption;
    BYTE bConfigBitstreamRaw;
    BYTE bConfigMBcontrolRasterOrder;
    BYTE bConfigResidDiffHost;
    BYTE bConfigSpatialResid8;
    BYTE bConfigResid8Subtraction;
    BYTE bConfigSpatialHost8or9Clipping;
    BYTE bConfigSpatialResidInterleaved;
    BYTE bConfigIntraResidUnsigned;
    BYTE bConfigResidDiffAccelerator;
    BYTE bConfigHostInverseScan;
    BYTE bConfigSpecificIDCT;
    BYTE bConfig4GroupedCoefs;
} DXVA_ConfigPictureDecode;

typedef struct _DXVA_ConfigAlphaLoad {
    DWORD dwFunction;
    DWORD dwReservedBits[3];
    BYTE bConfigDataType;
} DXVA_ConfigAlphaLoad;

typedef struct _DXVA_ConfigAlphaCombine {
    DWORD dwFunction;
    DWORD dwReservedBits[3];
    BYTE bConfigBlendType;
    BYTE bConfigPictureResizing;
    BYTE bConfigOnlyUsePicDestRectArea;
    BYTE bConfigGraphicResizing;
    BYTE bConfigWholePlaneAlpha;
} DXVA_ConfigAlphaCombine;
#pragma pack(pop)

static_assert(sizeof(DXVA_ConnectMode) == 18 && sizeof(DXVA_BufferDescription) == 40);
static_assert(sizeof(DXVA_PictureParameters) == 44 && sizeof(DXVA_MBctrl_P_OffHostIDCT_1) == 32 &&
              sizeof(DXVA_MBctrl_I_OffHostIDCT_1) == 16);
static_assert(sizeof(DXVA_TCoef4Group) == 12 && sizeof(DXVA_QmatrixData) == 516 && sizeof(DXVA_SliceInfo) == 22);
static_assert(sizeof(DXVA_Highlight) == 22 && sizeof(DXVA_BlendCombination) == 76 && sizeof(DXVA_AYUVsample2) == 4);
static_assert(sizeof(DXVA_ConfigPictureDecode) == 76 && sizeof(DXVA_ConfigAlphaLoad) == 17 &&
              sizeof(DXVA_ConfigAlphaCombine) == 21);
