// Registry keys of the port-class model: the driver's and the device's keys and their subkeys.
#pragma once

#include "portcls/unknown.h"

typedef enum {
    GeneralRegistryKey,
    DeviceRegistryKey,
    DriverRegistryKey,
    HwProfileRegistryKey,
    DeviceInterfaceRegistryKey,
} PORT_CLASS_REGISTRY_KEY_TYPE;

inline constexpr IID IID_IRegistryKey = {0xE8DA4302, 0xF304, 0x11D0, {0x95, 0x8B, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3}};

class IRegistryKey : public IUnknown {
public:
    virtual NTSTATUS QueryKey(KEY_INFORMATION_CLASS info_class, PVOID info, ULONG length, PULONG result_length) = 0;
    virtual NTSTATUS EnumerateKey(ULONG index, KEY_INFORMATION_CLASS info_class, PVOID info, ULONG length,
                                  PULONG result_length) = 0;
    virtual NTSTATUS QueryValueKey(PUNICODE_STRING name, KEY_VALUE_INFORMATION_CLASS info_class, PVOID info,
                                   ULONG length, PULONG result_length) = 0;
    virtual NTSTATUS EnumerateValueKey(ULONG index, KEY_VALUE_INFORMATION_CLASS info_class, PVOID info,
                                       ULONG length, PULONG result_length) = 0;
    virtual NTSTATUS SetValueKey(PUNICODE_STRING name, ULONG type, PVOID data, ULONG size) = 0;
    // Opens or creates a subkey; `attributes` names it relative to this key.
    virtual NTSTATUS NewSubKey(IRegistryKey** subkey, PUNKNOWN outer, ACCESS_MASK access,
                               POBJECT_ATTRIBUTES attributes, ULONG create_options, PULONG disposition) = 0;
    virtual NTSTATUS DeleteKey() = 0;

protected:
    ~IRegistryKey() = default;
};
typedef IRegistryKey* PREGISTRYKEY;

extern "C" {
// For DriverRegistryKey and DeviceRegistryKey `device_object` is the adapter's functional device;
// GeneralRegistryKey opens or creates the key named by `attributes`.
NTSTATUS PcNewRegistryKey(PREGISTRYKEY* key, PUNKNOWN outer, ULONG key_type, ACCESS_MASK access,
                          PVOID device_object, PVOID subdevice, POBJECT_ATTRIBUTES attributes, ULONG create_options,
                          PULONG disposition);
}
