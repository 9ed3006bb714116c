// The telephony service provider interface, version 2.0: the handles, the completion and event
// routines, the structures and the codes that a provider and the telephony service exchange.
#pragma once

#include "win32/base.h"
#include "win32/time.h"

// Sets out the binary contract between a telephony service provider and the service that calls it,
// as types, codes and callback signatures with nothing to run. Handles come in two families, HDRV
// ones issued by the provider and HTAPI ones issued by the service, and each side hands the
// other's back unread. Slow work is reported through ASYNC_COMPLETION, and changes on a line or
// call through LINEEVENT. The larger structures are a fixed part followed by data found through
// size and offset pairs, so field order and width must stay as they are.
typedef struct HDRVLINE__* HDRVLINE;
typedef struct HDRVCALL__* HDRVCALL;
typedef struct HTAPILINE__* HTAPILINE;
typedef struct HTAPICALL__* HTAPICALL;
typedef HTAPICALL* LPHTAPICALL;
typedef HDRVLINE* LPHDRVLINE;
typedef HDRVCALL* LPHDRVCALL;
// The service passes this id with an asynchronous request. A provider returns the same id to say
// the work is pending, and later gives it to ASYNC_COMPLETION so that the service can match the
// result to the request.
typedef DWORD DRV_REQUESTID;
typedef struct HPROVIDER__* HPROVIDER;

// Zero in result means success. The LINEERR codes have the top bit set, so they turn negative in a
// 32-bit LONG and cannot be confused with a positive request id.
typedef void(CALLBACK* ASYNC_COMPLETION)(DRV_REQUESTID request, LONG result);
// The meaning of the three parameters depends on message. They are pointer-wide because some
// messages carry handles or addresses in them, which a DWORD would cut short in a 64-bit process.
typedef void(CALLBACK* LINEEVENT)(HTAPILINE line, HTAPICALL call, DWORD message, DWORD_PTR param1, DWORD_PTR param2,
                                  DWORD_PTR param3);
typedef void(CALLBACK* TSPI_CALLBACK)(void);

// The major version is in the high word and the minor version in the low word: 0x00020000 is 2.0,
// and 2.2 would be 0x00020002. Versions can therefore be compared as plain numbers.
#define TAPI_CURRENT_VERSION 0x00020000

// Errors.
#define LINEERR_CALLUNAVAIL 0x80000007
#define LINEERR_DIALBILLING 0x80000009
#define LINEERR_DIALPROMPT 0x8000000B
#define LINEERR_DIALQUIET 0x8000000C
#define LINEERR_INCOMPATIBLEAPIVERSION 0x8000000D
#define LINEERR_INCOMPATIBLEEXTVERSION 0x8000000E
#define LINEERR_INUSE 0x80000011
#define LINEERR_INVALADDRESSID 0x80000015
#define LINEERR_INVALCALLHANDLE 0x8000001C
#define LINEERR_INVALCALLSTATE 0x8000001E
#define LINEERR_INVALLINEHANDLE 0x8000002B
#define LINEERR_INVALMEDIAMODE 0x8000002F
#define LINEERR_INVALPARAM 0x80000032
#define LINEERR_INVALPOINTER 0x80000035
#define LINEERR_NODEVICE 0x80000042
#define LINEERR_NODRIVER 0x80000043
#define LINEERR_NOMEM 0x80000044
#define LINEERR_NOMULTIPLEINSTANCE 0x80000045
#define LINEERR_OPERATIONFAILED 0x80000048
#define LINEERR_OPERATIONUNAVAIL 0x80000049
#define LINEERR_RESOURCEUNAVAIL 0x80000047

// Messages to the event routine.
#define LINE_ADDRESSSTATE 0
#define LINE_CALLINFO 1
#define LINE_CALLSTATE 2
#define LINE_LINEDEVSTATE 8
// Announces a call that the service does not know yet. The provider sends its own HDRVCALL in
// param1 and, in param2, the address where the service writes its HTAPICALL; later events for the
// call need that handle.
#define LINE_NEWCALL 500
#define LINE_CALLDEVSPECIFIC 501

// Call states are single bits, so dwCallStates in LINEADDRESSCAPS can list several at once, while
// a LINE_CALLSTATE event names one state in param1. Dialing and proceeding together make the mask
// 0x210.
#define LINECALLSTATE_IDLE 0x00000001
#define LINECALLSTATE_OFFERING 0x00000002
#define LINECALLSTATE_ACCEPTED 0x00000004
#define LINECALLSTATE_DIALTONE 0x00000008
#define LINECALLSTATE_DIALING 0x00000010
#define LINECALLSTATE_RINGBACK 0x00000020
#define LINECALLSTATE_BUSY 0x00000040
#define LINECALLSTATE_SPECIALINFO 0x00000080
#define LINECALLSTATE_CONNECTED 0x00000100
#define LINECALLSTATE_PROCEEDING 0x00000200
#define LINECALLSTATE_DISCONNECTED 0x00004000
#define LINECALLSTATE_UNKNOWN 0x00008000

// Detail bits that tell which item changed. They travel in param1 for LINE_LINEDEVSTATE and
// LINE_CALLINFO, but in param2 for LINE_ADDRESSSTATE, where param1 holds the address id.
#define LINEDEVSTATE_RINGING 0x00000002
#define LINEDEVSTATE_NUMCALLS 0x00000800
#define LINEADDRESSSTATE_NUMCALLS 0x00000020
#define LINECALLINFOSTATE_RATE 0x00000008
#define LINECALLINFOSTATE_CALLEDID 0x00010000

#define LINEMEDIAMODE_G3FAX 0x00000020
#define LINEBEARERMODE_VOICE 0x00000001
#define LINEADDRESSMODE_ADDRESSID 0x00000001
#define STRINGFORMAT_UNICODE 3
#define STRINGFORMAT_BINARY 4
#define LINECALLSELECT_CALL 0x00000004
#define LINECALLPARTYID_PARTIAL 0x00000010
#define LINECALLPARTYID_UNAVAIL 0x00000040

// Modes that refine a call state, sent in param2 of LINE_CALLSTATE and kept in dwCallStateMode.
// The groups reuse the same numbers: 1 is a busy station, a missing circuit or a normal
// disconnect, so the state must be read before the mode.
#define LINEBUSYMODE_STATION 0x00000001
#define LINEBUSYMODE_TRUNK 0x00000002
#define LINESPECIALINFO_NOCIRCUIT 0x00000001
#define LINESPECIALINFO_CUSTIRREG 0x00000002
#define LINESPECIALINFO_REORDER 0x00000004
#define LINEDISCONNECTMODE_NORMAL 0x00000001
#define LINEDISCONNECTMODE_UNKNOWN 0x00000002
#define LINEDISCONNECTMODE_NOANSWER 0x00000040
#define LINEDISCONNECTMODE_UNAVAIL 0x00000800
#define LINEDISCONNECTMODE_NODIALTONE 0x00001000

// Bits for the operations a call accepts at the moment, combined in dwCallFeatures. A ringing call
// that may be answered or dropped has 0x04 | 0x80 = 0x84.
#define LINECALLFEATURE_ACCEPT 0x00000001
#define LINECALLFEATURE_ANSWER 0x00000004
#define LINECALLFEATURE_DIAL 0x00000040
#define LINECALLFEATURE_DROP 0x00000080

#define LINEDEVCAPFLAGS_CLOSEDROP 0x00000020
#define LINEDEVCAPFLAGS_DIALDIALTONE 0x00000100
// The line and the address use different bits for making a call: 0x8 here in dwLineFeatures, 0x2
// for LINEADDRFEATURE_MAKECALL in dwAddressFeatures. The two are not interchangeable.
#define LINEFEATURE_MAKECALL 0x00000008
#define LINEADDRESSSHARING_PRIVATE 0x00000001
#define LINEDIALTONEMODE_UNAVAIL 0x00000020
#define LINEADDRFEATURE_MAKECALL 0x00000002
#define LINEDEVSTATUSFLAGS_CONNECTED 0x00000001
#define LINEDEVSTATUSFLAGS_INSERVICE 0x00000004
#define LINECALLORIGIN_OUTBOUND 0x00000001
#define LINECALLREASON_DIRECT 0x00000001

// Embedded by value three times in LINEDEVCAPS and once in LINECALLINFO, so another field here
// would shift everything after it in both.
typedef struct linedialparams_tag {
    DWORD dwDialPause, dwDialSpeed, dwDigitDuration, dwWaitForDialtone;
} LINEDIALPARAMS;


typedef struct lineextensionid_tag {
    DWORD dwExtensionID0, dwExtensionID1, dwExtensionID2, dwExtensionID3;
} LINEEXTENSIONID, *LPLINEEXTENSIONID;

// The fixed parts as the service of version 2.2 lays them out.
typedef struct linedevcaps_tag {
    // The caller sets dwTotalSize to the bytes it allocated. The filler must not write past that,
    // reports in dwNeededSize what the whole answer takes and in dwUsedSize what it wrote. A
    // caller that finds needed above total allocates more and asks again. Offsets count bytes from
    // the start of the structure.
    DWORD dwTotalSize, dwNeededSize, dwUsedSize, dwProviderInfoSize, dwProviderInfoOffset, dwSwitchInfoSize,
        dwSwitchInfoOffset, dwPermanentLineID, dwLineNameSize, dwLineNameOffset, dwStringFormat, dwAddressModes,
        dwNumAddresses, dwBearerModes, dwMaxRate, dwMediaModes, dwGenerateToneModes, dwGenerateToneMaxNumFreq,
        dwGenerateDigitModes, dwMonitorToneMaxNumFreq, dwMonitorToneMaxNumEntries, dwMonitorDigitModes,
        dwGatherDigitsMinTimeout, dwGatherDigitsMaxTimeout, dwMedCtlDigitMaxListSize, dwMedCtlMediaMaxListSize,
        dwMedCtlToneMaxListSize, dwMedCtlCallStateMaxListSize, dwDevCapFlags, dwMaxNumActiveCalls, dwAnswerMode,
        dwRingModes, dwLineStates, dwUUIAcceptSize, dwUUIAnswerSize, dwUUIMakeCallSize, dwUUIDropSize,
        dwUUISendUserUserInfoSize, dwUUICallInfoSize;
    LINEDIALPARAMS MinDialParams, MaxDialParams, DefaultDialParams;
    DWORD dwNumTerminals, dwTerminalCapsSize, dwTerminalCapsOffset, dwTerminalTextEntrySize, dwTerminalTextSize,
        dwTerminalTextOffset, dwDevSpecificSize, dwDevSpecificOffset, dwLineFeatures, dwSettableDevStatus,
        dwDeviceClassesSize, dwDeviceClassesOffset;
    // Starts at byte 252: 39 DWORDs (156 bytes), three dial parameter blocks (48) and 12 more
    // DWORDs (48). Its 16 bytes bring the total to 268.
    GUID PermanentLineGuid;
} LINEDEVCAPS, *LPLINEDEVCAPS;
// Stops the build when a field is added, dropped or widened, since the other side reads these
// fields by fixed position.
static_assert(sizeof(LINEDEVCAPS) == 268);

// Describes one address on a line, so it is asked for by device and address id together. The state
// and mode fields are masks of what can occur, not what is happening now; the current values are
// in LINEADDRESSSTATUS and LINECALLSTATUS.
typedef struct lineaddresscaps_tag {
    DWORD dwTotalSize, dwNeededSize, dwUsedSize, dwLineDeviceID, dwAddressSize, dwAddressOffset, dwDevSpecificSize,
        dwDevSpecificOffset, dwAddressSharing, dwAddressStates, dwCallInfoStates, dwCallerIDFlags, dwCalledIDFlags,
        dwConnectedIDFlags, dwRedirectionIDFlags, dwRedirectingIDFlags, dwCallStates, dwDialToneModes, dwBusyModes,
        dwSpecialInfo, dwDisconnectModes, dwMaxNumActiveCalls, dwMaxNumOnHoldCalls, dwMaxNumOnHoldPendingCalls,
        dwMaxNumConference, dwMaxNumTransConf, dwAddrCapFlags, dwCallFeatures, dwRemoveFromConfCaps,
        dwRemoveFromConfState, dwTransferModes, dwParkModes, dwForwardModes, dwMaxForwardEntries, dwMaxSpecificEntries,
        dwMinFwdNumRings, dwMaxFwdNumRings, dwMaxCallCompletions, dwCallCompletionConds, dwCallCompletionModes,
        dwNumCompletionMessages, dwCompletionMsgTextEntrySize, dwCompletionMsgTextSize, dwCompletionMsgTextOffset,
        dwAddressFeatures, dwPredictiveAutoTransferStates, dwNumCallTreatments, dwCallTreatmentListSize,
        dwCallTreatmentListOffset, dwDeviceClassesSize, dwDeviceClassesOffset, dwMaxCallDataSize, dwCallFeatures2,
        dwMaxNoAnswerTimeout, dwConnectedModes, dwOfferingModes, dwAvailableMediaModes;
} LINEADDRESSCAPS, *LPLINEADDRESSCAPS;
static_assert(sizeof(LINEADDRESSCAPS) == 228);

typedef struct lineaddressstatus_tag {
    DWORD dwTotalSize, dwNeededSize, dwUsedSize, dwNumInUse, dwNumActiveCalls, dwNumOnHoldCalls,
        dwNumOnHoldPendCalls, dwAddressFeatures, dwNumRingsNoAnswer, dwForwardNumEntries, dwForwardSize,
        dwForwardOffset, dwTerminalModesSize, dwTerminalModesOffset, dwDevSpecificSize, dwDevSpecificOffset;
} LINEADDRESSSTATUS, *LPLINEADDRESSSTATUS;
static_assert(sizeof(LINEADDRESSSTATUS) == 64);

typedef struct linedevstatus_tag {
    DWORD dwTotalSize, dwNeededSize, dwUsedSize, dwNumOpens, dwOpenMediaModes, dwNumActiveCalls, dwNumOnHoldCalls,
        dwNumOnHoldPendCalls, dwLineFeatures, dwNumCallCompletions, dwRingMode, dwSignalLevel, dwBatteryLevel,
        dwRoamMode, dwDevStatusFlags, dwTerminalModesSize, dwTerminalModesOffset, dwDevSpecificSize,
        dwDevSpecificOffset, dwAvailableMediaModes, dwAppInfoSize, dwAppInfoOffset;
} LINEDEVSTATUS, *LPLINEDEVSTATUS;
static_assert(sizeof(LINEDEVSTATUS) == 88);

typedef struct linecallstatus_tag {
    DWORD dwTotalSize, dwNeededSize, dwUsedSize, dwCallState, dwCallStateMode, dwCallPrivilege, dwCallFeatures,
        dwDevSpecificSize, dwDevSpecificOffset, dwCallFeatures2;
    // Time at which the call entered dwCallState, stored by value: 40 bytes of DWORDs plus 16 here
    // make a fixed part of 56 bytes.
    SYSTEMTIME tStateEntryTime;
} LINECALLSTATUS, *LPLINECALLSTATUS;

// A header of 24 bytes with the string after it. A 10-byte string placed directly behind the
// header has dwStringOffset 24, dwStringSize 10 and dwNeededSize 34. Sizes are bytes, not
// characters, also for STRINGFORMAT_UNICODE.
typedef struct varstring_tag {
    DWORD dwTotalSize, dwNeededSize, dwUsedSize, dwStringFormat, dwStringSize, dwStringOffset;
} VARSTRING, *LPVARSTRING;

// Input to a provider, so it has a total size but no needed or used size to report back.
typedef struct linecallparams_tag {
    DWORD dwTotalSize, dwBearerMode, dwMinRate, dwMaxRate, dwMediaMode, dwCallParamFlags, dwAddressMode,
        dwAddressID;
} LINECALLPARAMS, *LPLINECALLPARAMS;

typedef struct linecallinfo_tag {
    DWORD dwTotalSize, dwNeededSize, dwUsedSize;
    DWORD hLine;  // the application's line handle, 32 bits wide
    DWORD dwLineDeviceID, dwAddressID, dwBearerMode, dwRate, dwMediaMode, dwAppSpecific, dwCallID, dwRelatedCallID,
        dwCallParamFlags, dwCallStates, dwMonitorDigitModes, dwMonitorMediaModes;
    LINEDIALPARAMS DialParams;
    DWORD dwOrigin, dwReason, dwCompletionID, dwNumOwners, dwNumMonitors, dwCountryCode, dwTrunk;
    DWORD dwCallerIDFlags, dwCallerIDSize, dwCallerIDOffset, dwCallerIDNameSize, dwCallerIDNameOffset;
    DWORD dwCalledIDFlags, dwCalledIDSize, dwCalledIDOffset, dwCalledIDNameSize, dwCalledIDNameOffset;
    DWORD dwConnectedIDFlags, dwConnectedIDSize, dwConnectedIDOffset, dwConnectedIDNameSize, dwConnectedIDNameOffset;
    DWORD dwRedirectionIDFlags, dwRedirectionIDSize, dwRedirectionIDOffset, dwRedirectionIDNameSize,
        dwRedirectionIDNameOffset;
    DWORD dwRedirectingIDFlags, dwRedirectingIDSize, dwRedirectingIDOffset, dwRedirectingIDNameSize,
        dwRedirectingIDNameOffset;
    DWORD dwAppNameSize, dwAppNameOffset, dwDisplayableAddressSize, dwDisplayableAddressOffset, dwCalledPartySize,
        dwCalledPartyOffset, dwCommentSize, dwCommentOffset, dwDisplaySize, dwDisplayOffset, dwUserUserInfoSize,
        dwUserUserInfoOffset, dwHighLevelCompSize, dwHighLevelCompOffset, dwLowLevelCompSize, dwLowLevelCompOffset,
        dwChargingInfoSize, dwChargingInfoOffset, dwTerminalModesSize, dwTerminalModesOffset, dwDevSpecificSize,
        dwDevSpecificOffset;
    DWORD dwCallTreatment, dwCallDataSize, dwCallDataOffset, dwSendingFlowspecSize, dwSendingFlowspecOffset,
        dwReceivingFlowspecSize, dwReceivingFlowspecOffset;
} LINECALLINFO, *LPLINECALLINFO;
static_assert(sizeof(LINECALLINFO) == 324);

// The telephony client library's provider list.
typedef struct lineproviderlist_tag {
    DWORD dwTotalSize, dwNeededSize, dwUsedSize, dwNumProviders, dwProviderListSize, dwProviderListOffset;
} LINEPROVIDERLIST, *LPLINEPROVIDERLIST;
// The entries form an array at dwProviderListOffset, 12 bytes apiece, so two providers give a
// dwProviderListSize of 24. The file name offset counts from the start of LINEPROVIDERLIST, not
// from the entry.
typedef struct lineproviderentry_tag {
    DWORD dwPermanentProviderID, dwProviderFilenameSize, dwProviderFilenameOffset;
} LINEPROVIDERENTRY, *LPLINEPROVIDERENTRY;
typedef LONG(WINAPI* LINEGETPROVIDERLISTW)(DWORD api_version, LPLINEPROVIDERLIST list);
// What object identifies, such as a line or a provider, depends on object_type, so the type must
// be looked at first.
typedef LONG(CALLBACK* TUISPIDLLCALLBACK)(DWORD_PTR object, DWORD object_type, LPVOID params, DWORD size);
typedef void* HWND;
