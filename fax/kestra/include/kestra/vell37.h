// The entry points of interface version 3.7: every value a positional argument, results through
// pointer arguments, and the per-unit compatibility table that applications set directly.
#pragma once

#include "kestra/vell.h"

#pragma pack(push, 1)

// The earlier interface's page report, call information and remote information.
struct VellPageReport37 {
    VellResult result;
    int32_t pages;
    int32_t bad_pages;
    char remote_id[21];
    PAGE_RES* first;
    PAGE_RES* last;
};
static_assert(sizeof(VellPageReport37) == 45);

struct VellCallInfo37 {
    VellResult result;
    int32_t alert;
    int32_t call_type;
    char number[128];
};
static_assert(sizeof(VellCallInfo37) == 144);

struct VellRemoteInfo37 {
    VellResult result;
    char remote_id[21];
    uint8_t nsf_nss_frame[256];
    char subaddress[21];
    char password[21];
    char selective_polling[21];
    int32_t resolution;
};
static_assert(sizeof(VellRemoteInfo37) == 352);

// One unit's record of the compatibility table; applications set its fields directly.
struct VellOldCompat {
    int32_t reset_status;
    int32_t open_file;
    int32_t record_time;
    uint8_t manual_receive;
    uint8_t manual_transmit;
    uint8_t stop_on_cp;
    uint8_t confirm_wait;
    uint8_t term_digit;
    VellPageReport37* page_report;
};
static_assert(sizeof(VellOldCompat) == 21);

#pragma pack(pop)

enum { VELL_COMPAT_UNITS = 96 };
typedef int (*VellStopFunc)(VellLine* line, int arg);
typedef int (*VellAbortFunc)(VellLine* line, int arg);
VELL_API VellOldCompat _p_vell_old_compat[VELL_COMPAT_UNITS];
VELL_API int32_t _p_vell_api_ver_compiled;

VELL_API void _37_VellFaxBeginRaw(VellLine* line, int station, int send, int receive, int resolution, int width, int bft_file, VellResult* result);
VELL_API void _37_VellFaxBegin(VellLine* line, int station, VellInfopkt* send_stream, VellInfopkt* rcv_stream, VellResult* result);
VELL_API void _37_VellFaxBeginTiff(VellLine* line, int station, VellTiff* send_tiff, VellTiff* rcv_tiff, VellResult* result);
VELL_API int _37_VellFaxPoll(VellLine* line, int station, VellInfopkt* send_stream, VellInfopkt* rcv_stream, char* local_id, VellPageReport37* report);
VELL_API void _37_VellFaxBeginSend(VellLine* line, VellResult* result, VellInfopkt* send_stream);
VELL_API int _37_VellFaxBeginSendRaw(VellLine* line, int resolution, int width, int bft_file);
VELL_API void _37_VellFaxBeginSendTiff(VellLine* line, VellTiff* send_tiff, VellResult* result);
VELL_API int _37_VellFaxBeginReceive(VellLine* line);
VELL_API int _37_VellFaxSend(VellLine* line, VellInfopkt* send_stream, char* local_id, VellPageReport37* report);
VELL_API int _37_VellFaxReceive(VellLine* line, VellInfopkt* rcv_stream, char* local_id, VellPageReport37* report);
VELL_API void _37_VellFaxT30Params(VellLine* line, int rate, int scan);
VELL_API int _37_VellFaxOverlay(VellLine* line, int overlay, int overlay_mode);
VELL_API void _37_VellFaxSpace(VellLine* line, int space_lines, int space_mode, VellResult* result);
VELL_API int _37_VellFaxSendPageDCX(VellLine* line, FILE* dcx_file, VellResult* result);
VELL_API int _37_VellFaxNextPageDCX(VellLine* line, FILE* dcx_file, int first_page, VellResult* result);
VELL_API int _37_VellFaxRcvPageDCX(VellLine* line, FILE* dcx_file, VellResult* result);
VELL_API int _37_VellDataFSK(VellLine* line, char* data);
VELL_API int _37_VellFaxAbort(VellLine* line);
VELL_API void _37_VellFaxSetNSF(VellLine* line, int nsf_kind, char* data, int data_len);
VELL_API void _37_VellFaxSetSubPwdSep(VellLine* line, int subpwdsep_kind, char* data);
VELL_API void _37_VellFaxTurnaround(VellLine* line, int turnaround);
VELL_API int _37_VellFaxT30Holdup(VellLine* line, int holdup_mode, VellHoldupFunc holdup_func, int holdup_arg);
VELL_API void _37_VellFaxSetModeSwitch(VellLine* line, int mode_switch, VellResult* result);
VELL_API void _37_VellFaxCheckModeSwitch(VellLine* line);
VELL_API void _37_VellFaxSendData(VellLine* line, char* data, int data_len, int data_fmt, VellResult* result);
VELL_API int _37_VellFaxReceiveData(VellLine* line, char* data, int data_len, int* resolution, int* width, int* more_pages, VellResult* result);
VELL_API void _37_VellFaxSendFile(VellLine* line, char* file, int data_fmt, VellResult* result);
VELL_API void _37_VellFaxReceiveFile(VellLine* line, char* file, int* resolution, int* width, int* more_pages, VellResult* result);
VELL_API void _37_VellFaxNextPageRaw(VellLine* line, int resolution, int width, int bft_file);
VELL_API int _37_VellFaxEndOfDocument(VellLine* line, int, VellResult* result);
VELL_API int _37_VellFaxEndReception(VellLine* line, VellResult* result);
VELL_API void _37_VellFaxHeader(VellLine* line, int hdr_font, int hdr_mode, char* hdr_format);
VELL_API void _37_VellFaxPageParams(VellLine* line, int p1, int p2, int p3, int p4, int p5, int p6, int p7);
VELL_API void _37_VellFaxStripParams(VellLine* line, int format, int resolution, int width, int a1, int a2, int a3, int a4, int a5);
VELL_API void _37_VellFaxGetRemoteInfo(VellLine* line, VellRemoteInfo37* info);
VELL_API void _37_VellFaxWaitForTraining(VellLine* line, VellResult* result);
VELL_API int _37_VellFaxReceivePage(VellLine* line, VellInfopkt* rcv_stream, VellResult* result);
VELL_API void _37_VellFaxReceivePages(VellLine* line, VellInfopkt* rcv_stream, VellResult* result);
VELL_API int _37_VellFaxSetReceiveFmt(VellLine* line, int data_fmt);
VELL_API int _37_VellFaxNextPageTiff(VellLine* line, VellTiff* send_tiff, int first_page, VellResult* result);
VELL_API int _37_VellFaxSendPageTiff(VellLine* line, VellTiff* send_tiff, VellResult* result);
VELL_API int _37_VellFaxRcvPageTiff(VellLine* line, VellTiff* rcv_tiff, VellResult* result, VellTiffTag* rcv_tags, int rcv_tag_count);
VELL_API int _37_VellFaxSendPage(VellLine* line, VellInfopkt* send_stream, VellResult* result);
VELL_API int _37_VellFaxNextPage(VellLine* line, VellInfopkt* send_stream);
VELL_API int _37_VellFaxDownloadFont(VellLine* line, char* file, int font);
VELL_API int _37_VellFaxDownloadFontData(VellLine* line, char* data, int data_len, int font);
VELL_API int _37_VellFaxSetLocalId(VellLine* line, char* local_id);
VELL_API VellInfopkt* _37_VellInfopktOpen(char* path, char* mode);
VELL_API VellInfopkt* _37_VellInfopktOpenMem(char* mem, int mem_size);
VELL_API int _37_VellInfopktFtell(VellInfopkt* stream);
VELL_API int _37_VellInfopktClose(VellInfopkt* stream);
VELL_API int _37_VellInfopktFseek(VellInfopkt* stream, int offset, int whence);
VELL_API char* _37_VellInfopktGet(VellInfopkt* stream, int get_mode);
VELL_API int _37_VellInfopktUnget(VellInfopkt* stream, char* packet);
VELL_API int _37_VellInfopktPut(VellInfopkt* stream, char* packet);
VELL_API int _37_VellInfopktUser(VellInfopkt* stream, VellInfopktUserFunc user_func, int user_arg);
VELL_API void* _37_VellPromptOpen(char* path, char* mode);
VELL_API int _37_VellPromptClose(void* prompt);
VELL_API void _37_VellPromptPlay(VellLine* line, void* prompt, int prompt_index, VellStopFunc stop_func, int stop_arg, VellResult* result);
VELL_API int _37_VellSpeechModify(VellLine* line, int modify);
VELL_API void _37_VellSpeechPlayData(VellLine* line, char* data, int data_len, int coding, int rate, int bps, int afe, int dfmt, VellStopFunc stop_func, int stop_arg, VellResult* result);
VELL_API void _37_VellSpeechPlayFile(VellLine* line, char* file, int coding, int rate, int bps, int afe, int dfmt, VellStopFunc stop_func, int stop_arg, VellResult* result);
VELL_API void _37_VellSpeechPlay(VellLine* line, VellInfopkt* stream, VellStopFunc stop_func, int stop_arg, VellResult* result);
VELL_API int _37_VellSpeechRecordData(VellLine* line, char* data, int data_len, int coding, int rate, int bps, int afe, int dfmt, int silence_time, int silence_detect, VellStopFunc stop_func, int stop_arg, VellResult* result);
VELL_API void _37_VellSpeechRecordFile(VellLine* line, char* file, int coding, int rate, int bps, int afe, int dfmt, int max_time, int silence_time, int silence_detect, VellStopFunc stop_func, int stop_arg, VellResult* result);
VELL_API void _37_VellSpeechRecord(VellLine* line, VellInfopkt* stream, int coding, int rate, int bps, int afe, int dfmt, int max_time, int silence_time, int silence_detect, VellStopFunc stop_func, int stop_arg, VellResult* result);
VELL_API const char* _37_VellT434TagName(int tag);
VELL_API int _37_VellT434ParseFile(FILE* file, VellT434ParseFunc parse_func, int user_arg);
VELL_API int _37_VellT434EmitFile(FILE* file, VellT434EmitFunc emit_func, int user_arg);
VELL_API VellTiff* _37_VellTiffOpen(char* path, char* mode);
VELL_API int _37_VellTiffClose(VellTiff* tiff);
VELL_API int _37_VellTiffReadIFD(VellTiff* tiff, VellTiffTagFunc tag_func, int tag_arg);
VELL_API int _37_VellTiffReadImage(VellTiff* tiff, char* buf, int len);
VELL_API int _37_VellTiffWriteImage(VellTiff* tiff, char* buf, int len);
VELL_API int _37_VellTiffReadVertRes(VellTiff* tiff, VellTiffTag* yres_tag);
VELL_API int _37_VellTiffWriteIFD(VellTiff* tiff, VellTiffTag* ifd_out);
VELL_API int _37_VellTiffWriteVertRes(VellTiff* tiff, int vres);
VELL_API void _37_vell_dump_history_unit(int unit, FILE* file, int last);
VELL_API void _37_vell_dump_history(int* unit, FILE* file, int last);
VELL_API void _37_vell_dump_history_all(FILE* file, int last);
VELL_API void _37_vell_clear_history_unit(int unit);
VELL_API void _37_vell_clear_history(int* unit);
VELL_API void _37_vell_clear_history_all(void);
VELL_API void _37_VellLineInterruptLimit(VellLine* line, int value);
VELL_API void _37_VellLineAlert(int unit);
VELL_API VellLine* _37_VellLineAttach(int unit);
VELL_API void _37_VellLineDetach(VellLine* line);
VELL_API int _37_VellLineReset(VellLine* line, char* file);
VELL_API char* _37_VellLinesAvail(void);
VELL_API int _37_VellLineInfo(int unit, int* line_type, int* port);
VELL_API int _37_VellLineConfig(VellLine* line, char* config_line);
VELL_API int _37_VellLineDigitalInit(VellLine* line, char* file);
VELL_API int _37_VellLineDigitalInitData(VellLine* line, int b1, int b2, int b3, int b4, int b5, int b6, int u1, int u2, int u3, int u4);
VELL_API int _37_VellDownload(VellLine* line, char* file, int kind, uint8_t* reply, VellResult* result);
VELL_API int _37_VellDownloadData(VellLine* line, char* data, int length, int kind, uint8_t* reply, VellResult* result);
VELL_API int _37_VellLineDialString(VellLine* line, char* dial_string);
VELL_API int _37_VellLineOriginateCall(VellLine* line, char* dial_string, int cp_mode, int, VellCallInfo37* info, VellAbortFunc abort_func, int abort_arg);
VELL_API int _37_VellLineOrigCallDB(VellLine* line, char* dial_string, int cp_mode, int, VellCallInfo37* info, VellAbortFunc abort_func, int abort_arg, char* db_file, char* number, int* wait, int* reason);
VELL_API int _37_VellLineCallProgressEnable(VellLine* line, int cp_mode, int cp_param);
VELL_API int _37_VellLineCallProgressDisable(VellLine* line);
VELL_API void _37_VellLineAnswer(VellLine* line);
VELL_API void _37_VellLoopCurrentDetectEnable(VellLine* line);
VELL_API void _37_VellLoopCurrentDetectDsbl(VellLine* line);
VELL_API int _37_VellLineWaitForCall(VellLine* line, int timeout, VellCallInfo37* info);
VELL_API void _37_VellLineTerminateCall(VellLine* line, VellResult* result);
VELL_API int _37_VellDataCP(VellLine* line, int* cp_class, int* cp_code);
VELL_API int _37_VellDialDBUpdate(VellLine* line, char* db_file, char* number, void* call_result);
VELL_API int _37_VellDialDBCheck(VellLine* line, char* db_file, char* number, int* wait, int* reason);
VELL_API int _37_VellDialDBList(char* db_file, int (*list_func)(const char*, int), int abort_arg);
VELL_API int _37_VellTonePlay(VellLine* line, int tone, int timeout, int tone_kind);
VELL_API int _37_VellTonePlayBeep(VellLine* line, int beep_tone, int timeout, int beep_level);
VELL_API int _37_VellCPGen(VellLine* line, int cp_gen);
VELL_API int _37_VellCPGenAdv(VellLine* line, int cp_gen_adv1, int cp_gen_adv2);
VELL_API int _37_VellToneDetectEnable(VellLine* line, int detect_mode);
VELL_API int _37_VellToneDetectDisable(VellLine* line);
VELL_API void _37_VellToneFlush(VellLine* line);
VELL_API int _37_VellToneGet(VellLine* line, int timeout, VellResult* result);
VELL_API void _37_VellToneUnget(VellLine* line, int tone);
VELL_API int _37_VellTonePeek(VellLine* line);
VELL_API int _37_vell_set_debug_mode(int mask);
