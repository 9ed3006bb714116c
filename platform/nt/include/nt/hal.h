// Register, port and PCI configuration access, and interrupt connection. Every access goes through
// the simulated bus, so device models see each one in order.
#pragma once

#include "nt/sync.h"

extern "C" {
UCHAR NTAPI READ_REGISTER_UCHAR(volatile UCHAR* reg);
USHORT NTAPI READ_REGISTER_USHORT(volatile USHORT* reg);
ULONG NTAPI READ_REGISTER_ULONG(volatile ULONG* reg);
VOID NTAPI WRITE_REGISTER_UCHAR(volatile UCHAR* reg, UCHAR value);
VOID NTAPI WRITE_REGISTER_USHORT(volatile USHORT* reg, USHORT value);
VOID NTAPI WRITE_REGISTER_ULONG(volatile ULONG* reg, ULONG value);
VOID NTAPI READ_REGISTER_BUFFER_UCHAR(volatile UCHAR* reg, PUCHAR buffer, ULONG count);
VOID NTAPI READ_REGISTER_BUFFER_USHORT(volatile USHORT* reg, PUSHORT buffer, ULONG count);
VOID NTAPI READ_REGISTER_BUFFER_ULONG(volatile ULONG* reg, PULONG buffer, ULONG count);
VOID NTAPI WRITE_REGISTER_BUFFER_UCHAR(volatile UCHAR* reg, PUCHAR buffer, ULONG count);
VOID NTAPI WRITE_REGISTER_BUFFER_USHORT(volatile USHORT* reg, PUSHORT buffer, ULONG count);
VOID NTAPI WRITE_REGISTER_BUFFER_ULONG(volatile ULONG* reg, PULONG buffer, ULONG count);

UCHAR NTAPI READ_PORT_UCHAR(PUCHAR port);
USHORT NTAPI READ_PORT_USHORT(PUSHORT port);
ULONG NTAPI READ_PORT_ULONG(PULONG port);
VOID NTAPI WRITE_PORT_UCHAR(PUCHAR port, UCHAR value);
VOID NTAPI WRITE_PORT_USHORT(PUSHORT port, USHORT value);
VOID NTAPI WRITE_PORT_ULONG(PULONG port, ULONG value);
VOID NTAPI READ_PORT_BUFFER_UCHAR(PUCHAR port, PUCHAR buffer, ULONG count);
VOID NTAPI READ_PORT_BUFFER_USHORT(PUSHORT port, PUSHORT buffer, ULONG count);
VOID NTAPI READ_PORT_BUFFER_ULONG(PULONG port, PULONG buffer, ULONG count);
VOID NTAPI WRITE_PORT_BUFFER_UCHAR(PUCHAR port, PUCHAR buffer, ULONG count);
VOID NTAPI WRITE_PORT_BUFFER_USHORT(PUSHORT port, PUSHORT buffer, ULONG count);
VOID NTAPI WRITE_PORT_BUFFER_ULONG(PULONG port, PULONG buffer, ULONG count);
}

typedef enum _BUS_DATA_TYPE {
    ConfigurationSpaceUndefined = -1,
    Cmos,
    EisaConfiguration,
    Pos,
    CbusConfiguration,
    PCIConfiguration,
} BUS_DATA_TYPE;

typedef enum _INTERFACE_TYPE { InterfaceTypeUndefined = -1, Internal, Isa, Eisa, MicroChannel, TurboChannel, PCIBus } INTERFACE_TYPE;

// The slot number packs the device (bits 0-4) and function (bits 5-7).
typedef struct _PCI_SLOT_NUMBER {
    ULONG AsULONG;
} PCI_SLOT_NUMBER;
inline ULONG PciSlotDevice(ULONG slot) { return slot & 0x1F; }
inline ULONG PciSlotFunction(ULONG slot) { return (slot >> 5) & 0x7; }
inline ULONG PciSlot(ULONG device, ULONG function) { return (device & 0x1F) | (function & 0x7) << 5; }

#define PCI_INVALID_VENDORID 0xFFFF

typedef struct _PCI_COMMON_CONFIG {
    USHORT VendorID;
    USHORT DeviceID;
    USHORT Command;
    USHORT Status;
    UCHAR RevisionID;
    UCHAR ProgIf;
    UCHAR SubClass;
    UCHAR BaseClass;
    UCHAR CacheLineSize;
    UCHAR LatencyTimer;
    UCHAR HeaderType;
    UCHAR BIST;
    ULONG BaseAddresses[6];
    ULONG CIS;
    USHORT SubVendorID;
    USHORT SubSystemID;
    ULONG ROMBaseAddress;
    UCHAR CapabilitiesPtr;
    UCHAR Reserved1[3];
    ULONG Reserved2;
    UCHAR InterruptLine;
    UCHAR InterruptPin;
    UCHAR MinimumGrant;
    UCHAR MaximumLatency;
    UCHAR DeviceSpecific[192];
} PCI_COMMON_CONFIG, *PPCI_COMMON_CONFIG;
static_assert(sizeof(PCI_COMMON_CONFIG) == 256);
#define PCI_COMMON_HDR_LENGTH 64

extern "C" {
// Bytes read or written; 0 when no function answers at that slot (a read then fills all ones).
ULONG NTAPI HalGetBusData(BUS_DATA_TYPE type, ULONG bus, ULONG slot, PVOID buffer, ULONG length);
ULONG NTAPI HalGetBusDataByOffset(BUS_DATA_TYPE type, ULONG bus, ULONG slot, PVOID buffer, ULONG offset, ULONG length);
ULONG NTAPI HalSetBusData(BUS_DATA_TYPE type, ULONG bus, ULONG slot, PVOID buffer, ULONG length);
ULONG NTAPI HalSetBusDataByOffset(BUS_DATA_TYPE type, ULONG bus, ULONG slot, PVOID buffer, ULONG offset, ULONG length);
}

// Interrupts: a service routine connected to a line runs at device level when its model raises it.
typedef struct _KINTERRUPT KINTERRUPT, *PKINTERRUPT;
typedef BOOLEAN(NTAPI KSERVICE_ROUTINE)(PKINTERRUPT interrupt, PVOID context);
typedef KSERVICE_ROUTINE* PKSERVICE_ROUTINE;
typedef BOOLEAN(NTAPI KSYNCHRONIZE_ROUTINE)(PVOID context);
typedef KSYNCHRONIZE_ROUTINE* PKSYNCHRONIZE_ROUTINE;
typedef enum _KINTERRUPT_MODE { LevelSensitive, Latched } KINTERRUPT_MODE;

extern "C" {
// `vector` is the bus interrupt line number; `irql` the device level the routine runs at.
NTSTATUS NTAPI IoConnectInterrupt(PKINTERRUPT* interrupt, PKSERVICE_ROUTINE routine, PVOID context,
                                  PKSPIN_LOCK lock, ULONG vector, KIRQL irql, KIRQL synchronize_irql,
                                  KINTERRUPT_MODE mode, BOOLEAN shared, ULONG affinity, BOOLEAN floating_save);
VOID NTAPI IoDisconnectInterrupt(PKINTERRUPT interrupt);
BOOLEAN NTAPI KeSynchronizeExecution(PKINTERRUPT interrupt, PKSYNCHRONIZE_ROUTINE routine, PVOID context);
}
