// The registry store behind the kernel's and user mode's registry calls (user-mode stand-ins share it).
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "nt/types.h"

namespace plat::nt::registry {

struct Value {
    std::u16string name;  // empty for the default value
    ULONG type;
    std::vector<uint8_t> data;
};

struct Key {
    std::u16string name;
    Key* parent = nullptr;
    std::map<std::u16string, std::unique_ptr<Key>> subkeys;  // by folded name
    std::vector<std::u16string> order;                       // folded names, in creation order
    std::vector<Value> values;

    Key* child(std::u16string_view name);
    Key* create_child(std::u16string_view name, bool* created = nullptr);
    bool remove_child(Key* k);
    Value* value(std::u16string_view name);
    void set(std::u16string_view name, ULONG type, std::vector<uint8_t> data);
    bool erase(std::u16string_view name);
};

// Paths are backslash-separated, from the store's root ("\Registry\Machine\...") or from `from`.
Key* find(std::u16string_view path, Key* from = nullptr);
Key* create(std::u16string_view path, Key* from = nullptr, bool* created = nullptr);
void clear();

// Held around every use of the store and of the kernel's key handles: user-mode threads reach them
// concurrently through the registry calls. Recursive, so a locked routine may call another.
std::recursive_mutex& store_lock();

}  // namespace plat::nt::registry
