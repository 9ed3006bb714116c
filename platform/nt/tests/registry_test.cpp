#include <gtest/gtest.h>

#include "nt/kernel.h"
#include "plat/nt.h"
#include "plat/testing/machine.h"

namespace {
// The order of the values matters, since the enumeration test expects it back. In this raw string
// the key path has single backslashes, but the doubled one in "Path" is the fixture's own escape
// and is read as a single backslash.
constexpr const char* kFixture = R"(
; a driver's service key
[\Registry\Machine\System\CurrentControlSet\Services\Demo\Parameters]
"Level"=dword:0000002a
"Name"="Demo Board"
"Blob"=hex:01,02,ff
"List"=multi:"one","two"
"Path"=expand:"%SystemRoot%\\x"
"Wide"=qword:0000000100000002
)";
const char* kKey = R"(\Registry\Machine\System\CurrentControlSet\Services\Demo\Parameters)";

class RegistryTest : public plat::testing::Machine {
protected:
    void SetUp() override {
        std::string error;
        // A failed assertion here keeps the test body from running, so no test works on a
        // half-loaded registry; the parser's message goes into the output.
        ASSERT_TRUE(plat::nt::registry_load(kFixture, &error)) << error;
    }
    // The string and the attributes live only for this call, and the string points at the caller's
    // path without copying it. The caller has to close the handle. A failed open is recorded but
    // does not stop the test.
    HANDLE open(const char16_t* path) {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, path);
        OBJECT_ATTRIBUTES a;
        InitializeObjectAttributes(&a, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
        HANDLE h = nullptr;
        EXPECT_EQ(ZwOpenKey(&h, KEY_READ, &a), STATUS_SUCCESS);
        return h;
    }
};

TEST_F(RegistryTest, FixtureValuesHaveTheirTypesAndExactSizes) {
    // Text is stored as 16-bit characters with its NUL. "Demo Board" is 10 + 1 characters, 22
    // bytes; the list is 3 + 1 + 3 + 1 + 1 = 9 characters, 18 bytes, with the extra NUL that ends
    // it; %SystemRoot%\x is 14 + 1 characters, 30 bytes.
    struct Case {
        const char* name;
        ULONG type;
        size_t size;
    } cases[] = {{"Level", REG_DWORD, 4},       {"Name", REG_SZ, 22},      {"Blob", REG_BINARY, 3},
                 {"List", REG_MULTI_SZ, 18},     {"Path", REG_EXPAND_SZ, 30}, {"Wide", REG_QWORD, 8}};
    for (auto& c : cases) {
        auto v = plat::nt::registry_get(kKey, c.name);
        ASSERT_TRUE(v) << c.name;
        EXPECT_EQ(v->type, c.type) << c.name;
        EXPECT_EQ(v->data.size(), c.size) << c.name;
    }
    EXPECT_EQ(plat::nt::registry_get_dword(kKey, "level"), 42u);
    // The expandable string comes back as stored, with %SystemRoot% not replaced.
    EXPECT_EQ(plat::nt::registry_get_string(kKey, "PATH"), "%SystemRoot%\\x");
}

// Key and value names match without regard to the case of letters only, and a path's empty parts
// (doubled or trailing separators) name no key.
TEST_F(RegistryTest, NamesMatchWithoutCaseAndEmptyPathPartsAreSkipped) {
    // The rows that must fail are near misses: a name cut short, one letter longer, with a
    // trailing space, or with the byte C9 in place of an e; then a shortened key, and a value's
    // name used as a key.
    struct Case {
        const char* key;
        const char* name;
        bool found;
    } cases[] = {
        {R"(\registry\MACHINE\System\currentcontrolset\Services\demo\PARAMETERS)", "level", true},
        {R"(\Registry\\Machine\System\CurrentControlSet\Services\Demo\Parameters\)", "LEVEL", true},
        {R"(Registry\Machine\System\CurrentControlSet\Services\Demo\Parameters)", "lEvEl", true},
        {kKey, "Leve", false},
        {kKey, "Levels", false},
        {kKey, "Level ", false},
        {kKey, "L\xC9vel", false},
        {R"(\Registry\Machine\System\CurrentControlSet\Services\Demo\Param)", "Level", false},
        {R"(\Registry\Machine\System\CurrentControlSet\Services\Demo\Parameters\Level)", "Level", false},
    };
    // The found rows must all reach the fixture's 2A, so a match on some other value would show
    // up.
    for (const Case& c : cases) {
        const std::optional<ULONG> v = plat::nt::registry_get_dword(c.key, c.name);
        EXPECT_EQ(v.has_value(), c.found) << c.key << " " << c.name;
        if (c.found) {
            EXPECT_EQ(*v, 0x2Au) << c.key;
        }
    }
    plat::nt::registry_set_dword(kKey, "LEVEL", 7);  // the same value, renamed by nothing
    EXPECT_EQ(plat::nt::registry_get_dword(kKey, "Level"), std::optional<ULONG>(7));
}

TEST_F(RegistryTest, MalformedFixtureLineIsRejectedWithItsNumber) {
    std::string error;
    EXPECT_FALSE(plat::nt::registry_load("[\\Registry\\Machine\\X]\n\"A\"=dword:zz\n", &error));
    EXPECT_EQ(error, "line 2: malformed value data");
}

TEST_F(RegistryTest, QueryValueKeyPartialInformationAndBufferSizes) {
    HANDLE h = open(u"\\REGISTRY\\machine\\system\\CurrentControlSet\\Services\\DEMO\\Parameters");
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"name");
    ULONG needed = 0;
    // The fixed part of the partial information is three ULONGs, 12 bytes. A buffer of 8 cannot
    // hold even that, so the call reports "too small", yet it still gives the full size needed: 12
    // + 22 = 34.
    UCHAR small[8];
    EXPECT_EQ(ZwQueryValueKey(h, &name, KeyValuePartialInformation, small, sizeof small, &needed), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(needed, 12u + 22u);
    // 16 bytes hold the fixed part but only 4 of the 22 data bytes. That is an overflow, not "too
    // small", and the fixed part is filled in, so DataLength can be read. The alignment is needed
    // because the bytes are read as a structure of ULONGs.
    alignas(4) UCHAR fixed_only[16];
    EXPECT_EQ(ZwQueryValueKey(h, &name, KeyValuePartialInformation, fixed_only, sizeof fixed_only, &needed),
              STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(fixed_only)->DataLength, 22u);
    alignas(4) UCHAR full[64];
    ASSERT_EQ(ZwQueryValueKey(h, &name, KeyValuePartialInformation, full, sizeof full, &needed), STATUS_SUCCESS);
    auto* info = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(full);
    EXPECT_EQ(info->Type, ULONG(REG_SZ));
    // Reading up to the NUL works because the terminator is part of the 22 stored bytes.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info->Data)), u"Demo Board");
    UNICODE_STRING missing;
    RtlInitUnicodeString(&missing, u"Absent");
    EXPECT_EQ(ZwQueryValueKey(h, &missing, KeyValuePartialInformation, full, sizeof full, &needed),
              STATUS_OBJECT_NAME_NOT_FOUND);
    ZwClose(h);
}

TEST_F(RegistryTest, SetValueRoundTripsAndRelativeCreateWorks) {
    HANDLE parent = open(u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Demo");
    UNICODE_STRING sub;
    RtlInitUnicodeString(&sub, u"Settings");
    OBJECT_ATTRIBUTES a;
    // With a parent handle as the root, the name is relative and has no leading separator.
    InitializeObjectAttributes(&a, &sub, OBJ_CASE_INSENSITIVE, parent, nullptr);
    HANDLE h;
    ULONG disposition = 0;
    ASSERT_EQ(ZwCreateKey(&h, KEY_ALL_ACCESS, &a, 0, nullptr, 0, &disposition), STATUS_SUCCESS);
    EXPECT_EQ(disposition, ULONG(REG_CREATED_NEW_KEY));
    UNICODE_STRING value;
    RtlInitUnicodeString(&value, u"Gain");
    // Stored with the low byte first, so the binary data reads 34, 12.
    USHORT two_bytes = 0x1234;
    ASSERT_EQ(ZwSetValueKey(h, &value, 0, REG_BINARY, &two_bytes, 2), STATUS_SUCCESS);
    auto v = plat::nt::registry_get(R"(\Registry\Machine\System\CurrentControlSet\Services\Demo\settings)", "GAIN");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->data, (std::vector<uint8_t>{0x34, 0x12}));
    // The same attributes once more: the key now exists, so it is opened and the disposition
    // changes.
    ASSERT_EQ(ZwCreateKey(&h, KEY_ALL_ACCESS, &a, 0, nullptr, 0, &disposition), STATUS_SUCCESS);
    EXPECT_EQ(disposition, ULONG(REG_OPENED_EXISTING_KEY));
    // The new key is listed as "Settings", the spelling it was created with, although the lookup
    // above used "settings".
    EXPECT_EQ(plat::nt::registry_subkeys(R"(\Registry\Machine\System\CurrentControlSet\Services\Demo)"),
              (std::vector<std::string>{"Parameters", "Settings"}));
    EXPECT_EQ(ZwDeleteKey(h), STATUS_SUCCESS);
    EXPECT_FALSE(plat::nt::registry_key_exists(R"(\Registry\Machine\System\CurrentControlSet\Services\Demo\Settings)"));
    EXPECT_EQ(ZwClose(h), STATUS_INVALID_HANDLE);  // the delete closed it
    ZwClose(parent);
}

TEST_F(RegistryTest, EnumeratesValuesInOrderUntilNoMoreEntries) {
    HANDLE h = open(u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Demo\\Parameters");
    std::vector<std::u16string> names;
    alignas(4) UCHAR buf[128];
    ULONG needed;
    // Declared outside the loop so that afterwards it holds the first index past the end, which
    // the next check needs.
    ULONG i = 0;
    for (; ZwEnumerateValueKey(h, i, KeyValueBasicInformation, buf, sizeof buf, &needed) == STATUS_SUCCESS; ++i) {
        auto* b = reinterpret_cast<PKEY_VALUE_BASIC_INFORMATION>(buf);
        // NameLength is in bytes and the name has no promised NUL, so the number of characters is
        // half of it.
        names.emplace_back(b->Name, b->NameLength / 2);
    }
    EXPECT_EQ(ZwEnumerateValueKey(h, i, KeyValueBasicInformation, buf, sizeof buf, &needed), STATUS_NO_MORE_ENTRIES);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Level", u"Name", u"Blob", u"List", u"Path", u"Wide"}));
    ZwClose(h);
}
}  // namespace
