// The device installer: the device nodes a test declares, device information sets taken of them,
// their registry properties with the size a caller must retry with, and the install functions
// handed to a co-installer while a device is installed or removed.
#include <cstring>
#include <map>
#include <vector>

#include "internal.h"

namespace plat::win32::detail {
namespace {

// Keeps a list of declared device nodes and answers the setup calls from copies of it.
// SetupDiGetClassDevsA copies matching nodes into a DeviceSet, enumeration hands out positions in
// that set, and the property call uses a position to find the node. Installing and removing a
// device runs a co-installer against a set holding just that node and logs its answers. One mutex
// guards the nodes, the log and the planned property faults, and it is not held while a
// co-installer runs.
std::mutex g_mutex;
std::vector<DeviceNode> g_nodes;
std::vector<std::string> g_calls;

// Planned trouble for the next count reads of a property: a nonzero error makes the read fail,
// otherwise the value gains extra bytes.
struct PropertyFault {
    DWORD extra = 0, error = 0;
    unsigned count = 0;
};
std::map<DWORD, PropertyFault> g_faults;
std::map<DWORD, DWORD> g_grown;  // bytes a grown property has gained so far

// A snapshot of the nodes that matched, as the set was taken.
struct DeviceSet : Object {
    std::vector<DeviceNode> nodes;
    std::string describe() const override { return "device information set"; }
};

bool same_guid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The property's value as the store keeps it (REG_SZ or REG_MULTI_SZ bytes with terminators).
bool property_value(const DeviceNode& node, DWORD property, DWORD& type, std::vector<uint8_t>& value) {
    auto put = [&](const std::string& s) { value.insert(value.end(), s.begin(), s.end()), value.push_back(0); };
    switch (property) {
    case SPDRP_SERVICE:
        if (node.service.empty()) return false;
        type = REG_SZ;
        put(node.service);
        return true;
    case SPDRP_HARDWAREID:
        if (node.hardware_ids.empty()) return false;
        type = REG_MULTI_SZ;
        for (auto& id : node.hardware_ids) put(id);
        // An additional null ends the list: the ids "A" and "BC" are stored as A, 0, B, C, 0, 0,
        // which is 6 bytes.
        value.push_back(0);
        return true;
    default: return false;
    }
}

// Runs the co-installer with a temporary set of one node, whose DevInst 1 is the node's position
// in that set. The handle is closed on return, so the co-installer must not keep it. The mutex is
// taken only afterwards for the log, because the co-installer may call the setup functions, which
// lock it themselves.
DWORD call(CoInstallerProc proc, DWORD function, const DeviceNode& node) {
    auto set = std::make_shared<DeviceSet>();
    set->nodes.push_back(node);
    HANDLE handle = insert_handle(set);
    SP_DEVINFO_DATA data{sizeof data, node.class_guid, 1, 0};
    COINSTALLER_CONTEXT_DATA context{FALSE, 0, nullptr};
    DWORD answer = proc(function, handle, &data, &context);
    CloseHandle(handle);
    std::lock_guard lock(g_mutex);
    g_calls.push_back(hex(function) + " " + node.instance_id + " -> " + hex(answer));
    return answer;
}

// Copies the first node whose id matches, ignoring case, so the caller can go on without the lock.
bool find(const std::string& id, DeviceNode& node) {
    std::lock_guard lock(g_mutex);
    for (auto& n : g_nodes)
        if (lower(n.instance_id) == lower(id)) {
            node = n;
            return true;
        }
    return false;
}

}  // namespace

void reset_devinst() {
    std::lock_guard lock(g_mutex);
    g_nodes.clear();
    g_calls.clear();
    g_faults.clear();
    g_grown.clear();
}

}  // namespace plat::win32::detail

using namespace plat::win32::detail;

namespace plat::win32 {

void add_device_node(const DeviceNode& node) {
    std::lock_guard lock(g_mutex);
    g_nodes.push_back(node);
}

void remove_device_node(const std::string& instance_id) {
    std::lock_guard lock(g_mutex);
    // Takes out every node with this id, duplicates included.
    std::erase_if(g_nodes, [&](const DeviceNode& n) { return lower(n.instance_id) == lower(instance_id); });
}

std::vector<DeviceNode> device_nodes() {
    std::lock_guard lock(g_mutex);
    return g_nodes;
}

DWORD install_device(const DeviceNode& node, CoInstallerProc co_installer) {
    // The node is listed before the first call so that the co-installer can already find it
    // through SetupDiGetClassDevsA. A nonzero answer to either function in the loop takes it out
    // again and ends the installation with that answer.
    add_device_node(node);
    for (DWORD function : {DWORD{DIF_INSTALLINTERFACES}, DWORD{DIF_INSTALLDEVICE}}) {
        if (DWORD answer = call(co_installer, function, node)) {
            remove_device_node(node.instance_id);
            return answer;
        }
    }
    // The answer to this last step is logged but does not affect the result.
    call(co_installer, DIF_NEWDEVICEWIZARD_FINISHINSTALL, node);
    return NO_ERROR;
}

DWORD remove_device(const std::string& instance_id, CoInstallerProc co_installer) {
    DeviceNode node;
    if (!find(instance_id, node)) return ERROR_NO_SUCH_DEVINST;
    DWORD answer = call(co_installer, DIF_REMOVE, node);
    // The node goes away even when the co-installer returned an error; the caller still receives
    // that error.
    remove_device_node(instance_id);
    return answer;
}

DWORD call_co_installer(CoInstallerProc co_installer, DWORD function, const std::string& instance_id) {
    DeviceNode node;
    if (!find(instance_id, node)) return ERROR_NO_SUCH_DEVINST;
    return call(co_installer, function, node);
}

std::vector<std::string> installer_calls() {
    std::lock_guard lock(g_mutex);
    return g_calls;
}

// Replaces any fault already planned for the property. The growth adds up and outlasts the count:
// extra 10 with count 2 leaves the value 20 bytes longer until reset_devinst.
void grow_device_property(DWORD property, DWORD extra, unsigned count) {
    std::lock_guard lock(g_mutex);
    g_faults[property] = PropertyFault{extra, 0, count};
}

void fail_device_property(DWORD property, DWORD error, unsigned count) {
    std::lock_guard lock(g_mutex);
    g_faults[property] = PropertyFault{0, error, count};
}

}  // namespace plat::win32

extern "C" {

HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID* class_guid, LPCSTR, PVOID, DWORD flags) {
    if (!class_guid && !(flags & DIGCF_ALLCLASSES)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto set = std::make_shared<DeviceSet>();
    {
        std::lock_guard lock(g_mutex);
        for (auto& n : g_nodes) {
            if ((flags & DIGCF_PRESENT) && !n.present) continue;
            if (!(flags & DIGCF_ALLCLASSES) && !same_guid(n.class_guid, *class_guid)) continue;
            set->nodes.push_back(n);
        }
    }
    // A set without matches still gets a handle; enumerating it fails at index 0 with
    // ERROR_NO_MORE_ITEMS.
    return insert_handle(set);
}

BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO handle, DWORD index, PSP_DEVINFO_DATA device) {
    auto set = lookup_as<DeviceSet>(handle);
    if (!set) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!device || device->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (index >= set->nodes.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    device->ClassGuid = set->nodes[index].class_guid;
    // One-based position within this set, which leaves 0 to mean no device. It says nothing about
    // positions in another set.
    device->DevInst = index + 1;
    device->Reserved = 0;
    return TRUE;
}

BOOL WINAPI SetupDiGetDeviceRegistryPropertyA(HDEVINFO handle, PSP_DEVINFO_DATA device, DWORD property, PDWORD type,
                                              PBYTE buffer, DWORD size, PDWORD required) {
    auto set = lookup_as<DeviceSet>(handle);
    if (!set) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!device || device->cbSize != sizeof(SP_DEVINFO_DATA) || device->DevInst == 0 ||
        device->DevInst > set->nodes.size() || (!buffer && size)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD value_type = 0;
    std::vector<uint8_t> value;
    if (!property_value(set->nodes[device->DevInst - 1], property, value_type, value)) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    {
        std::lock_guard lock(g_mutex);
        auto it = g_faults.find(property);
        // Size queries count as reads too. For the service "svc" (4 bytes) with extra 10 and count
        // 2, the query reports 14, the retry with 14 bytes fails and reports 24, and the third
        // call succeeds with 24.
        if (it != g_faults.end() && it->second.count) {
            --it->second.count;
            if (it->second.error) {
                SetLastError(it->second.error);
                return FALSE;
            }
            g_grown[property] += it->second.extra;
        }
        // A value that grew keeps its new length: padding before the final terminators.
        if (DWORD extra = g_grown[property]) value.insert(value.end() - 1, extra, static_cast<uint8_t>('x'));
    }
    // Set before the buffer is checked, so that a call with no buffer or a short one learns the
    // size to retry with. The type is written only on success.
    if (required) *required = static_cast<DWORD>(value.size());
    if (!buffer || size < value.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, value.data(), value.size());
    if (type) *type = value_type;
    return TRUE;
}

BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO handle) {
    // Makes sure the handle is a device set, so that this call cannot close some other kind of
    // object.
    if (!lookup_as<DeviceSet>(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(handle);
}

}  // extern "C"
