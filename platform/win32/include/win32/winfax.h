// The fax service client library ("winfax.dll"), loaded by name: registration and removal of a
// fax device provider.
#pragma once

#include "win32/base.h"

typedef BOOL(WINAPI* PFAXREGISTERSERVICEPROVIDERW)(LPCWSTR guid, LPCWSTR friendly_name, LPCWSTR image_name,
                                                   LPCWSTR tsp_name);
typedef BOOL(WINAPI* PFAXUNREGISTERSERVICEPROVIDERW)(LPCWSTR guid);
