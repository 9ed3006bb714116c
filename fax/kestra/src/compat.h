// The current operations the entry points of interface version 3.7 call: a table a test may replace
// entry by entry to watch what an entry hands on.
#pragma once

#include "kestra/src/fax.h"
#include "kestra/vell37.h"


namespace kestra {

#define VELL_COMPAT_OPS(X)                                                                                             \
    X(VellFaxBeginRaw) X(VellFaxBegin) X(VellFaxBeginTiff) X(VellFaxPoll) X(VellFaxBeginSend) X(VellFaxBeginSendRaw)  \
    X(VellFaxBeginSendTiff) X(VellFaxBeginReceive) X(VellFaxSend) X(VellFaxReceive) X(VellFaxT30Params)              \
    X(VellFaxOverlay) X(VellFaxSpace) X(VellFaxSendPageDCX) X(VellFaxNextPageDCX) X(VellFaxRcvPageDCX) X(VellDataFSK) \
    X(VellFaxAbort) X(VellFaxSetNSF) X(VellFaxSetSubPwdSep) X(VellFaxTurnaround) X(VellFaxT30Holdup)                  \
    X(VellFaxSetModeSwitch) X(VellFaxCheckModeSwitch) X(VellFaxSendData) X(VellFaxReceiveData) X(VellFaxSendFile)     \
    X(VellFaxReceiveFile) X(VellFaxNextPageRaw) X(VellFaxEndOfDocument) X(VellFaxEndReception) X(VellFaxHeader)       \
    X(VellFaxPageParams) X(VellFaxStripParams) X(VellFaxGetRemoteInfo) X(VellFaxWaitForTraining)                      \
    X(VellFaxReceivePage) X(VellFaxReceivePages) X(VellFaxSetReceiveFmt) X(VellFaxNextPageTiff)                       \
    X(VellFaxSendPageTiff) X(VellFaxRcvPageTiff) X(VellFaxSendPage) X(VellFaxNextPage) X(VellFaxDownloadFont)         \
    X(VellFaxDownloadFontData) X(VellFaxSetLocalId) X(VellInfopktOpen) X(VellInfopktOpenMem) X(VellInfopktFtell)      \
    X(VellInfopktClose) X(VellInfopktFseek) X(VellInfopktGet) X(VellInfopktUnget) X(VellInfopktPut)                   \
    X(VellInfopktUser) X(VellPromptOpen) X(VellPromptClose) X(VellPromptPlay) X(VellSpeechModify)                     \
    X(VellSpeechPlayData) X(VellSpeechPlayFile) X(VellSpeechPlay) X(VellSpeechRecordData) X(VellSpeechRecordFile)     \
    X(VellSpeechRecord) X(VellT434TagName) X(VellT434ParseFile) X(VellT434EmitFile) X(VellTiffOpen) X(VellTiffClose)  \
    X(VellTiffReadIFD) X(VellTiffReadImage) X(VellTiffWriteImage) X(VellTiffReadRes) X(VellTiffWriteIFD)             \
    X(VellTiffWriteRes) X(VellHistoryDumpUnit) X(VellHistoryDump) X(VellHistoryDumpAll) X(VellHistoryClearUnit)       \
    X(VellHistoryClear) X(VellHistoryClearAll) X(VellLineInterruptLimit) X(VellLineAlert) X(VellLineAttach)           \
    X(VellLineDetach) X(VellLineReset) X(VellLinesAvail) X(VellLineInfo) X(VellLineConfig) X(VellLineDigitalInit)     \
    X(VellLineDigitalInitData) X(VellDownload) X(VellDownloadData) X(VellLineDialString) X(VellLineOriginateCall)     \
    X(VellLineOrigCallDB) X(VellLineCallProgressEnable) X(VellLineCallProgressDisable) X(VellLineAnswer)              \
    X(VellLoopCurrentDetectEnable) X(VellLoopCurrentDetectDisable) X(VellLineWaitForCall) X(VellLineTerminateCall)    \
    X(VellDataCP) X(VellDialDBUpdate) X(VellDialDBCheck) X(VellDialDBList) X(VellTonePlay) X(VellTonePlayBeep)        \
    X(VellCPGen) X(VellCPGenAdv) X(VellToneDetectEnable) X(VellToneDetectDisable) X(VellToneFlush) X(VellToneGet)     \
    X(VellToneUnget) X(VellTonePeek)

struct CompatOps {
#define VELL_COMPAT_OP(name) decltype(&::name) name;
    VELL_COMPAT_OPS(VELL_COMPAT_OP)
#undef VELL_COMPAT_OP
};

// The operations the 3.7 entries call: the library's own unless a test put others in.
CompatOps& compat_ops();

}  // namespace kestra
