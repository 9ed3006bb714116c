// Registry keys over the kernel's registry calls.
#include "internal.h"

namespace {

// Wraps a kernel registry handle in a reference-counted object whose methods forward to the Zw
// calls. PcNewRegistryKey builds a path from a device or takes the caller's attributes, opens or
// creates the key, and hands the handle to Wrap. NewSubKey does the same relative to an open key.
// The object owns its handle: the destructor closes it, or DeleteKey does so earlier, after which
// the methods that need the handle return STATUS_INVALID_HANDLE.
class CRegistryKey : public IRegistryKey, public CUnknown {
public:
    CRegistryKey(PUNKNOWN outer, HANDLE key) : CUnknown(outer), m_Key(key) {}
    ~CRegistryKey() override {
        if (m_Key) ZwClose(m_Key);
    }
    DECLARE_STD_UNKNOWN()

    NTSTATUS QueryKey(KEY_INFORMATION_CLASS, PVOID, ULONG, PULONG) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS EnumerateKey(ULONG index, KEY_INFORMATION_CLASS info_class, PVOID info, ULONG length,
                          PULONG result_length) override {
        if (!m_Key) return STATUS_INVALID_HANDLE;
        return ZwEnumerateKey(m_Key, index, info_class, info, length, result_length);
    }
    NTSTATUS QueryValueKey(PUNICODE_STRING name, KEY_VALUE_INFORMATION_CLASS info_class, PVOID info, ULONG length,
                           PULONG result_length) override {
        if (!m_Key) return STATUS_INVALID_HANDLE;
        return ZwQueryValueKey(m_Key, name, info_class, info, length, result_length);
    }
    NTSTATUS EnumerateValueKey(ULONG index, KEY_VALUE_INFORMATION_CLASS info_class, PVOID info, ULONG length,
                               PULONG result_length) override {
        if (!m_Key) return STATUS_INVALID_HANDLE;
        return ZwEnumerateValueKey(m_Key, index, info_class, info, length, result_length);
    }
    NTSTATUS SetValueKey(PUNICODE_STRING name, ULONG type, PVOID data, ULONG size) override {
        if (!m_Key) return STATUS_INVALID_HANDLE;
        // The 0 is the title index, which the registry call ignores.
        return ZwSetValueKey(m_Key, name, 0, type, data, size);
    }
    NTSTATUS NewSubKey(IRegistryKey** subkey, PUNKNOWN outer, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                       ULONG create_options, PULONG disposition) override;
    NTSTATUS DeleteKey() override {
        if (!m_Key) return STATUS_INVALID_HANDLE;
        NTSTATUS status = ZwDeleteKey(m_Key);
        // A deleted key's handle is closed at once, and clearing it keeps the destructor from
        // closing it again. If deletion fails the handle stays open and the object remains usable.
        if (NT_SUCCESS(status)) {
            ZwClose(m_Key);
            m_Key = nullptr;
        }
        return status;
    }

private:
    HANDLE m_Key;
};

NTSTATUS CRegistryKey::NonDelegatingQueryInterface(REFIID riid, PVOID* object) {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IRegistryKey)) {
        *object = static_cast<IRegistryKey*>(this);
        AddRef();
        return STATUS_SUCCESS;
    }
    *object = nullptr;
    return STATUS_INVALID_PARAMETER;
}

// Takes ownership of the handle whatever the outcome: the new object closes it later, or it is
// closed here when allocation fails. Callers must not close it after this call.
NTSTATUS Wrap(HANDLE key, PUNKNOWN outer, PREGISTRYKEY* out) {
    auto* object = new (PagedPool, MakePoolTag("PcRk")) CRegistryKey(outer, key);
    if (!object) {
        ZwClose(key);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    object->NonDelegatingAddRef();
    *out = object;
    return STATUS_SUCCESS;
}

NTSTATUS CRegistryKey::NewSubKey(IRegistryKey** subkey, PUNKNOWN outer, ACCESS_MASK access,
                                 POBJECT_ATTRIBUTES attributes, ULONG create_options, PULONG disposition) {
    // Attributes are required because they carry the subkey's name.
    if (!subkey || !attributes) return STATUS_INVALID_PARAMETER;
    *subkey = nullptr;
    if (!m_Key) return STATUS_INVALID_HANDLE;
    // Works on a copy so that the caller's structure keeps its own root directory. With the root
    // set to this key, a name such as "Settings" is resolved beneath it.
    OBJECT_ATTRIBUTES relative = *attributes;
    relative.RootDirectory = m_Key;
    HANDLE key = nullptr;
    // ZwCreateKey opens the key if it exists and creates it otherwise; `disposition`, when given,
    // tells which happened.
    NTSTATUS status = ZwCreateKey(&key, access, &relative, 0, nullptr, create_options, disposition);
    if (!NT_SUCCESS(status)) return status;
    return Wrap(key, outer, subkey);
}

}  // namespace

NTSTATUS PcNewRegistryKey(PREGISTRYKEY* out, PUNKNOWN outer, ULONG key_type, ACCESS_MASK access,
                          PVOID device_object, PVOID, POBJECT_ATTRIBUTES attributes, ULONG create_options,
                          PULONG disposition) {
    using namespace plat::portcls;
    if (!out) return STATUS_INVALID_PARAMETER;
    *out = nullptr;
    // A failure set in the shared state comes before the other checks, even for a key type that
    // would be refused below.
    if (detail::state().registry_key_failure != STATUS_SUCCESS) return detail::state().registry_key_failure;

    // These three are declared outside the branch because they form a chain: `use` may point to
    // `own`, which points to `name`, which points into the text of `path`. All must live until
    // ZwCreateKey returns.
    std::u16string path;
    OBJECT_ATTRIBUTES own{};
    UNICODE_STRING name{};
    POBJECT_ATTRIBUTES use = attributes;
    if (key_type == DriverRegistryKey || key_type == DeviceRegistryKey) {
        auto* fdo = static_cast<PDEVICE_OBJECT>(device_object);
        // The device must be one the port class has a record for; an unknown device object is
        // refused before a path is built.
        if (!fdo || !detail::device(fdo)) return STATUS_INVALID_PARAMETER;
        std::string key = driver_key_path(fdo);
        // The device key lies beneath the driver key: a driver path ending in "\0001" becomes
        // "\0001\Device Parameters".
        if (key_type == DeviceRegistryKey) key += "\\Device Parameters";
        path = plat::nt::widen(key);
        // Stores a pointer to the text without copying it, so `path` must not change after this.
        RtlInitUnicodeString(&name, path.c_str());
        InitializeObjectAttributes(&own, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
        // For driver and device keys the caller's attributes are ignored and the path built here
        // is used.
        use = &own;
    } else if (key_type != GeneralRegistryKey || !attributes) {
        // Covers a general key without attributes, which would have no name to open, and key types
        // other than the three handled here.
        return STATUS_INVALID_PARAMETER;
    }
    HANDLE key = nullptr;
    NTSTATUS status = ZwCreateKey(&key, access, use, 0, nullptr, create_options, disposition);
    if (!NT_SUCCESS(status)) return status;
    return Wrap(key, outer, out);
}
