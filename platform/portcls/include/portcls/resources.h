// Resource lists handed to an adapter's start routine: ports, interrupts, memory and DMA channels,
// each in its translated and untranslated form.
#pragma once

#include "portcls/unknown.h"

// Stored in a descriptor's one-byte Type, where it tells which member of the union u holds the
// data.
typedef enum _CM_RESOURCE_TYPE {
    CmResourceTypeNull = 0,
    CmResourceTypePort = 1,
    CmResourceTypeInterrupt = 2,
    CmResourceTypeMemory = 3,
    CmResourceTypeDma = 4,
} CM_RESOURCE_TYPE;

// The meaning of a Flags bit depends on Type: 0x0001 marks I/O space on a port entry but an
// edge-triggered line on an interrupt entry. Level sensitive is 0, so it cannot be tested with a
// bitwise AND; check that the latched bit is clear instead.
#define CM_RESOURCE_PORT_IO 0x0001
#define CM_RESOURCE_INTERRUPT_LEVEL_SENSITIVE 0x0000
#define CM_RESOURCE_INTERRUPT_LATCHED 0x0001

typedef ULONG_PTR KAFFINITY;

// Read Type before touching u: the members overlap, so an interrupt's Level and Vector occupy the
// same bytes as a port's Start.
typedef struct _CM_PARTIAL_RESOURCE_DESCRIPTOR {
    UCHAR Type;
    UCHAR ShareDisposition;
    USHORT Flags;
    union {
        struct {
            PHYSICAL_ADDRESS Start;
            ULONG Length;
        } Port;
        struct {
            ULONG Level;
            ULONG Vector;
            KAFFINITY Affinity;
        } Interrupt;
        struct {
            PHYSICAL_ADDRESS Start;
            ULONG Length;
        } Memory;
        struct {
            ULONG Channel;
            ULONG Port;
            ULONG Reserved1;
        } Dma;
    } u;
} CM_PARTIAL_RESOURCE_DESCRIPTOR, *PCM_PARTIAL_RESOURCE_DESCRIPTOR;

// Variable-length record: the array is declared with one element but Count says how many follow. A
// list of 3 therefore needs sizeof the structure plus 2 more descriptors.
typedef struct _CM_PARTIAL_RESOURCE_LIST {
    USHORT Version;
    USHORT Revision;
    ULONG Count;
    CM_PARTIAL_RESOURCE_DESCRIPTOR PartialDescriptors[1];
} CM_PARTIAL_RESOURCE_LIST, *PCM_PARTIAL_RESOURCE_LIST;

typedef struct _CM_FULL_RESOURCE_DESCRIPTOR {
    INTERFACE_TYPE InterfaceType;
    ULONG BusNumber;
    CM_PARTIAL_RESOURCE_LIST PartialResourceList;
} CM_FULL_RESOURCE_DESCRIPTOR, *PCM_FULL_RESOURCE_DESCRIPTOR;

// List[1] is not simply the second element when the first holds more than one partial descriptor,
// because each full descriptor ends in a variable-length array. Step past the last partial
// descriptor to reach the next one.
typedef struct _CM_RESOURCE_LIST {
    ULONG Count;
    CM_FULL_RESOURCE_DESCRIPTOR List[1];
} CM_RESOURCE_LIST, *PCM_RESOURCE_LIST;

inline constexpr IID IID_IResourceList = {0x22C6AC60, 0x851B, 0x11D0, {0x9A, 0x7F, 0x00, 0xAA, 0x00, 0x38, 0xAC, 0xFE}};

class IResourceList : public IUnknown {
public:
    virtual ULONG NumberOfEntries() = 0;
    virtual ULONG NumberOfEntriesOfType(CM_RESOURCE_TYPE type) = 0;
    // The index counts entries of that type only; null when there are not that many.
    virtual PCM_PARTIAL_RESOURCE_DESCRIPTOR FindTranslatedEntry(CM_RESOURCE_TYPE type, ULONG index) = 0;
    virtual PCM_PARTIAL_RESOURCE_DESCRIPTOR FindUntranslatedEntry(CM_RESOURCE_TYPE type, ULONG index) = 0;
    virtual NTSTATUS AddEntry(PCM_PARTIAL_RESOURCE_DESCRIPTOR translated,
                              PCM_PARTIAL_RESOURCE_DESCRIPTOR untranslated) = 0;
    virtual NTSTATUS AddEntryFromParent(IResourceList* parent, CM_RESOURCE_TYPE type, ULONG index) = 0;
    virtual PCM_RESOURCE_LIST TranslatedList() = 0;
    virtual PCM_RESOURCE_LIST UntranslatedList() = 0;

    // These shortcuts are not virtual, so they add nothing to the interface's method table and an
    // implementer supplies just the pure methods above. For entry kinds without a shortcut, call
    // the general finder with the type.
    ULONG NumberOfPorts() { return NumberOfEntriesOfType(CmResourceTypePort); }
    ULONG NumberOfInterrupts() { return NumberOfEntriesOfType(CmResourceTypeInterrupt); }
    ULONG NumberOfMemories() { return NumberOfEntriesOfType(CmResourceTypeMemory); }
    ULONG NumberOfDmas() { return NumberOfEntriesOfType(CmResourceTypeDma); }
    PCM_PARTIAL_RESOURCE_DESCRIPTOR FindTranslatedPort(ULONG n) { return FindTranslatedEntry(CmResourceTypePort, n); }
    PCM_PARTIAL_RESOURCE_DESCRIPTOR FindTranslatedInterrupt(ULONG n) {
        return FindTranslatedEntry(CmResourceTypeInterrupt, n);
    }
    PCM_PARTIAL_RESOURCE_DESCRIPTOR FindTranslatedMemory(ULONG n) {
        return FindTranslatedEntry(CmResourceTypeMemory, n);
    }
    PCM_PARTIAL_RESOURCE_DESCRIPTOR FindUntranslatedPort(ULONG n) {
        return FindUntranslatedEntry(CmResourceTypePort, n);
    }

protected:
    ~IResourceList() = default;
};
typedef IResourceList* PRESOURCELIST;

extern "C" {
// A list with room for `maximum` entries, filled from the two lists (either may be null).
NTSTATUS PcNewResourceList(PRESOURCELIST* list, PUNKNOWN outer, POOL_TYPE pool, PCM_RESOURCE_LIST translated,
                           PCM_RESOURCE_LIST untranslated);
// Takes a parent and a capacity but no entries; AddEntryFromParent is the method that names a
// parent's entry by type and index.
NTSTATUS PcNewResourceSublist(PRESOURCELIST* list, PUNKNOWN outer, POOL_TYPE pool, PRESOURCELIST parent,
                              ULONG maximum);
}
