// The lowest layer: register access through the memory window or the I/O ports, PCI configuration
// access and the bus-0 search, the AC-link cold reset, S/PDIF output, the UART drain and delays.
#pragma once

#include "nt/kernel.h"

inline constexpr ULONG kNoPciDevice = 0xFFFFFFFF;
inline constexpr USHORT kVendorId = 0x7D16;

// Through the window when set (always, in this build), else through the ports.
extern const BOOLEAN gbUseRegisterWindow;

ULONG ReadHwReg32(ULONG offset);
USHORT ReadHwReg16(ULONG offset);
UCHAR ReadHwReg8(ULONG offset);
void WriteHwReg32(ULONG offset, ULONG value);
void WriteHwReg16(ULONG offset, USHORT value);
void WriteHwReg8(ULONG offset, UCHAR value);

// Port access at the accelerator's port base.
ULONG ReadPort32(ULONG offset);
USHORT ReadPort16(ULONG offset);
UCHAR ReadPort8(ULONG offset);
void WritePort32(ULONG offset, ULONG value);
void WritePort16(ULONG offset, USHORT value);
void WritePort8(ULONG offset, UCHAR value);

ULONG ReadPciConfig(ULONG id, UCHAR offset);
void WritePciConfig(ULONG id, UCHAR offset, ULONG value);
ULONG FindPciDevice(USHORT vendor, USHORT device);
ULONG GetPmModemBit();
void SetPmModemBit(BOOLEAN set);

void AcColdReset();
BOOLEAN IsAcLinkRunning();
void EnableSpdifOut(BOOLEAN nonPcm);
void DisableSpdifOut();
void DrainUart(ULONG portBase);
// 100-ns units: a sleep below dispatch level, else a spin on the system time.
void Delay(LONG units);

inline constexpr LONG kMs = 10000;
