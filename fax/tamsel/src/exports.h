// The provider's entry points as the telephony service calls them.
#pragma once

#include "win32/tspi.h"
#include "win32/windows.h"

#define TSP_API extern "C" __attribute__((visibility("default")))

TSP_API LONG TSPI_providerEnumDevices(DWORD permanent_provider_id, LPDWORD lines, LPDWORD phones, HPROVIDER provider,
                                      TSPI_CALLBACK line_create, TSPI_CALLBACK phone_create);
TSP_API LONG TSPI_providerInit(DWORD version, DWORD permanent_provider_id, DWORD line_device_id_base,
                               DWORD phone_device_id_base, DWORD lines, DWORD phones, ASYNC_COMPLETION completion,
                               LPDWORD options);
TSP_API LONG TSPI_providerShutdown(DWORD version, DWORD permanent_provider_id);

TSP_API LONG TSPI_lineNegotiateTSPIVersion(DWORD device_id, DWORD low, DWORD high, LPDWORD version);
TSP_API LONG TSPI_lineNegotiateExtVersion(DWORD device_id, DWORD tspi_version, DWORD low, DWORD high,
                                          LPDWORD version);
TSP_API LONG TSPI_lineSelectExtVersion(HDRVLINE line, DWORD version);
TSP_API LONG TSPI_lineGetExtensionID(DWORD device_id, DWORD tspi_version, LPLINEEXTENSIONID id);
TSP_API LONG TSPI_lineGetNumAddressIDs(HDRVLINE line, LPDWORD count);
TSP_API LONG TSPI_lineGetCallAddressID(HDRVCALL call, LPDWORD address);
TSP_API LONG TSPI_lineGetDevCaps(DWORD device_id, DWORD tspi_version, DWORD ext_version, LPLINEDEVCAPS caps);
TSP_API LONG TSPI_lineGetAddressCaps(DWORD device_id, DWORD address_id, DWORD tspi_version, DWORD ext_version,
                                     LPLINEADDRESSCAPS caps);
TSP_API LONG TSPI_lineGetAddressStatus(HDRVLINE line, DWORD address_id, LPLINEADDRESSSTATUS status);
TSP_API LONG TSPI_lineGetLineDevStatus(HDRVLINE line, LPLINEDEVSTATUS status);
TSP_API LONG TSPI_lineGetCallStatus(HDRVCALL call, LPLINECALLSTATUS status);
TSP_API LONG TSPI_lineGetCallInfo(HDRVCALL call, LPLINECALLINFO info);
TSP_API LONG TSPI_lineGetID(HDRVLINE line, DWORD address_id, HDRVCALL call, DWORD select, LPVARSTRING id,
                            LPCWSTR device_class, HANDLE process);
TSP_API LONG TSPI_lineSetDefaultMediaDetection(HDRVLINE line, DWORD modes);
TSP_API LONG TSPI_lineSetMediaMode(HDRVCALL call, DWORD modes);
TSP_API LONG TSPI_lineConditionalMediaDetection(HDRVLINE line, DWORD modes, LPLINECALLPARAMS params);
TSP_API LONG TSPI_lineSetStatusMessages(HDRVLINE line, DWORD line_states, DWORD address_states);

TSP_API LONG TSPI_lineOpen(DWORD device_id, HTAPILINE htLine, LPHDRVLINE hdLine, DWORD version, LINEEVENT event_proc);
TSP_API LONG TSPI_lineClose(HDRVLINE line);
TSP_API LONG TSPI_lineMakeCall(DRV_REQUESTID request, HDRVLINE line, HTAPICALL htCall, LPHDRVCALL hdCall,
                               LPCWSTR destination, DWORD country_code, LPLINECALLPARAMS params);
TSP_API LONG TSPI_lineDial(DRV_REQUESTID request, HDRVCALL call, LPCWSTR destination, DWORD country_code);
TSP_API LONG TSPI_lineAccept(DRV_REQUESTID request, HDRVCALL call, LPCSTR user_info, DWORD size);
TSP_API LONG TSPI_lineAnswer(DRV_REQUESTID request, HDRVCALL call, LPCSTR user_info, DWORD size);
TSP_API LONG TSPI_lineDrop(DRV_REQUESTID request, HDRVCALL call, LPCSTR user_info, DWORD size);
TSP_API LONG TSPI_lineCloseCall(HDRVCALL call);
TSP_API LONG TSPI_lineDevSpecific(DRV_REQUESTID request, HDRVLINE line, DWORD address_id, HDRVCALL call, LPVOID params,
                                  DWORD size);

TSP_API LONG TSPI_providerConfig(HWND owner, DWORD permanent_provider_id);
TSP_API LONG TSPI_providerInstall(HWND owner, DWORD permanent_provider_id);
TSP_API LONG TSPI_providerRemove(HWND owner, DWORD permanent_provider_id);
TSP_API LONG TSPI_providerGenericDialogData(DWORD_PTR object, DWORD object_type, LPVOID params, DWORD size);
TSP_API LONG TSPI_providerUIIdentify(LPWSTR name);
TSP_API LONG TUISPI_lineConfigDialog(TUISPIDLLCALLBACK callback, DWORD device_id, HWND owner, LPCWSTR device_class);
TSP_API LONG TUISPI_providerConfig(TUISPIDLLCALLBACK callback, HWND owner, DWORD permanent_provider_id);
TSP_API LONG TUISPI_providerInstall(TUISPIDLLCALLBACK callback, HWND owner, DWORD permanent_provider_id);
TSP_API LONG TUISPI_providerRemove(TUISPIDLLCALLBACK callback, HWND owner, DWORD permanent_provider_id);
