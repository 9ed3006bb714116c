// Scalar types, calling-convention names and basic records of the platform, defined once for every
// deliverable. ULONG and LONG are 32-bit (long is 32-bit on i386); 64-bit integers and doubles are
// 8-byte aligned inside structures as the platform lays them out; wide characters are 16-bit.
#pragma once

#include <cstddef>
#include <cstdint>

#define VOID void
#define CONST const
#define IN
#define OUT
#define OPTIONAL
#define UNALIGNED
// One calling convention for the whole build; the names stay so signatures read as the platform's.
#define NTAPI
#define APIENTRY
#define WINAPI
#define CALLBACK
#define STDMETHODCALLTYPE
#define FASTCALL
#define DDKAPI
#define EXTERN_C extern "C"

// Entry points a module exports; everything else in a deliverable is hidden.
#define DRVEXPORT extern "C" __attribute__((visibility("default")))

typedef char CHAR;
typedef signed char SCHAR;
typedef unsigned char UCHAR;
typedef unsigned char BYTE;
typedef short SHORT;
typedef unsigned short USHORT;
typedef unsigned short WORD;
typedef int INT;
typedef unsigned int UINT;
typedef long LONG;
typedef unsigned long ULONG;
typedef unsigned long DWORD;
// BOOL is four bytes and BOOLEAN one, so they are not interchangeable in records, and narrowing
// can change the truth value: 0x100 is true as a BOOL but becomes 0 when stored in a BOOLEAN.
typedef int BOOL;
typedef unsigned char BOOLEAN;
typedef float FLOAT;
// The i386 ABI used by GCC aligns 8-byte scalars to 4 inside structures, so the attribute decides
// the layout. With it, a LONGLONG that follows a ULONG sits at offset 8 instead of 4, and that
// record takes 16 bytes instead of 12.
typedef double DOUBLE __attribute__((aligned(8)));
typedef long long LONGLONG __attribute__((aligned(8)));
typedef unsigned long long ULONGLONG __attribute__((aligned(8)));
typedef ULONGLONG DWORDLONG;
typedef LONGLONG LONG64;
typedef ULONGLONG ULONG64;
typedef ULONGLONG DWORD64;
typedef int INT32;
typedef unsigned int UINT32;
typedef long LONG32;
typedef unsigned long ULONG32;
typedef unsigned long DWORD32;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef long LONG_PTR;
typedef unsigned long ULONG_PTR;
typedef ULONG_PTR DWORD_PTR;
typedef ULONG_PTR SIZE_T;
typedef LONG_PTR SSIZE_T;
// char16_t is a type of its own, so u"" literals match it, while L"" literals (wchar_t) and USHORT
// pointers do not convert without a cast.
typedef char16_t WCHAR;
// Signed on purpose: failure statuses have the top bit set and therefore compare as negative.
typedef LONG NTSTATUS;
typedef LONG HRESULT;
typedef UCHAR KIRQL;
typedef ULONG ACCESS_MASK;
typedef ULONG LCID;
typedef WORD LANGID;

typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef CHAR* PCHAR;
typedef CHAR* PSZ;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef const CHAR* PCSTR;
typedef const CHAR* PCSZ;
typedef UCHAR* PUCHAR;
typedef BYTE* PBYTE;
typedef BYTE* LPBYTE;
typedef SHORT* PSHORT;
typedef USHORT* PUSHORT;
typedef WORD* PWORD;
typedef LONG* PLONG;
typedef ULONG* PULONG;
typedef DWORD* PDWORD;
typedef DWORD* LPDWORD;
typedef INT* PINT;
typedef UINT* PUINT;
typedef BOOL* PBOOL;
typedef BOOLEAN* PBOOLEAN;
typedef LONGLONG* PLONGLONG;
typedef ULONGLONG* PULONGLONG;
typedef ULONG_PTR* PULONG_PTR;
typedef SIZE_T* PSIZE_T;
typedef WCHAR* PWCHAR;
typedef WCHAR* PWSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* PCWSTR;
typedef const WCHAR* LPCWSTR;
typedef FLOAT* PFLOAT;
typedef NTSTATUS* PNTSTATUS;
typedef KIRQL* PKIRQL;

#define TRUE 1
#define FALSE 0

// The halves overlay QuadPart with the low one first, which relies on a little-endian machine:
// QuadPart 0x100000002 reads as LowPart 2 and HighPart 1. HighPart is signed here and carries the
// sign of the whole; the unsigned twin below differs in that.
typedef union _LARGE_INTEGER {
    struct {
        ULONG LowPart;
        LONG HighPart;
    };
    struct {
        ULONG LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef union _ULARGE_INTEGER {
    struct {
        ULONG LowPart;
        ULONG HighPart;
    };
    struct {
        ULONG LowPart;
        ULONG HighPart;
    } u;
    ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

typedef LARGE_INTEGER PHYSICAL_ADDRESS, *PPHYSICAL_ADDRESS;

// These stop the build where long is 64-bit, since the record layouts in this header would
// silently change there.
static_assert(sizeof(ULONG) == 4 && sizeof(LONG) == 4 && sizeof(ULONG_PTR) == 4, "32-bit build");
static_assert(sizeof(LARGE_INTEGER) == 8 && alignof(LARGE_INTEGER) == 8);
static_assert(sizeof(WCHAR) == 2);

typedef struct _GUID {
    ULONG Data1;
    USHORT Data2;
    USHORT Data3;
    UCHAR Data4[8];
} GUID, *PGUID, *LPGUID;
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
static_assert(sizeof(GUID) == 16);

// Compares field by field. IID and CLSID are typedefs of GUID, so this function and the operator
// below accept them in any mix.
inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }

// Both lengths count bytes, so three characters give a Length of 6. Code must go by Length,
// because the buffer need not end in a NUL.
typedef struct _UNICODE_STRING {
    USHORT Length;         // bytes, without a terminator
    USHORT MaximumLength;  // bytes
    PWSTR Buffer;
} UNICODE_STRING, *PUNICODE_STRING;
typedef const UNICODE_STRING* PCUNICODE_STRING;

typedef struct _STRING {
    USHORT Length;
    USHORT MaximumLength;
    PCHAR Buffer;
} STRING, ANSI_STRING, *PSTRING, *PANSI_STRING;

// Links are embedded in the record they chain and point at other links, not at records;
// CONTAINING_RECORD leads back to the owner.
typedef struct _LIST_ENTRY {
    struct _LIST_ENTRY* Flink;
    struct _LIST_ENTRY* Blink;
} LIST_ENTRY, *PLIST_ENTRY;

typedef struct _SINGLE_LIST_ENTRY {
    struct _SINGLE_LIST_ENTRY* Next;
} SINGLE_LIST_ENTRY, *PSINGLE_LIST_ENTRY;

#define FIELD_OFFSET(type, field) ((LONG)offsetof(type, field))
// Steps back from a member to its record: a field at offset 8 found at 0x1008 gives 0x1000. The
// address must really be that field of that type, since the casts remove every check.
#define CONTAINING_RECORD(address, type, field) \
    ((type*)((PCHAR)(address) - (ULONG_PTR)offsetof(type, field)))
// Needs a true array. A pointer compiles too but divides the pointer's own size, so a PULONG would
// yield 1.
#define ARRAYSIZE(a) (sizeof(a) / sizeof((a)[0]))
#define UNREFERENCED_PARAMETER(p) ((void)(p))

#define MAKEWORD(lo, hi) ((WORD)(((BYTE)(lo)) | ((WORD)((BYTE)(hi))) << 8))
// The high half is widened to DWORD before the shift so that its bits survive: MAKELONG(0x5678,
// 0x1234) is 0x12345678. A high half of 0x8000 or more makes the result negative.
#define MAKELONG(lo, hi) ((LONG)(((WORD)(lo)) | ((DWORD)((WORD)(hi))) << 16))
#define LOWORD(l) ((WORD)((DWORD_PTR)(l) & 0xffff))
#define HIWORD(l) ((WORD)((DWORD_PTR)(l) >> 16))
#define LOBYTE(w) ((BYTE)((DWORD_PTR)(w) & 0xff))
#define HIBYTE(w) ((BYTE)((DWORD_PTR)(w) >> 8))

// A four-character pool tag as the platform stores it: the first character in the lowest byte.
constexpr ULONG MakePoolTag(const char (&s)[5]) {
    // Going through UCHAR keeps a character above 0x7F from sign-extending over the higher bytes.
    // "Abcd" becomes 0x64636241.
    return (ULONG)(UCHAR)s[0] | (ULONG)(UCHAR)s[1] << 8 | (ULONG)(UCHAR)s[2] << 16 |
           (ULONG)(UCHAR)s[3] << 24;
}
