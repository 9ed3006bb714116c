// The names of T.434 and ASN.1 tags for traces, and the kind of value each attribute tag holds.
#include <cstdio>

#include "kestra/src/t434.h"

using namespace kestra;

namespace {

struct Name {
    int tag;
    const char* name;
};

constexpr Name kNames[] = {
    {0x00, "ASN1_EndOfContents"}, {0x01, "ASN1_Boolean"}, {0x02, "ASN1_Integer"}, {0x03, "ASN1_BitString"},
    {0x04, "ASN1_OctetString"}, {0x05, "ASN1_Null"}, {0x06, "ASN1_ObjectIdentifier"},
    {0x07, "ASN1_ObjectDescriptor"}, {0x08, "ASN1_External"}, {0x09, "ASN1_Real"}, {0x0A, "ASN1_Enumerated"},
    {0x10, "ASN1_Sequence"}, {0x11, "ASN1_Set"}, {0x12, "ASN1_NumericString"}, {0x13, "ASN1_PrintableString"},
    {0x14, "ASN1_TeletexString"}, {0x15, "ASN1_VideotexString"}, {0x16, "ASN1_IA5String"},
    {0x17, "ASN1_UTCTime"}, {0x18, "ASN1_GeneralizedTime"}, {0x19, "ASN1_GraphicString"},
    {0x1A, "ASN1_VisibleString"}, {0x1B, "ASN1_GeneralString"}, {0x77, "T434_binary_msg"},
    {0x9C, "T434_protocol_version"}, {0xA0, "T434_filename"}, {0x81, "T434_permitted_actions"},
    {0xA2, "T434_contents_type"}, {0x83, "T434_storage_account"}, {0x84, "T434_dtime_creation"},
    {0x85, "T434_dtime_last_modification"}, {0x86, "T434_dtime_last_read_access"},
    {0x88, "T434_identity_of_creator"}, {0x89, "T434_identity_of_last_modifier"},
    {0x8A, "T434_identity_of_last_reader"}, {0x8D, "T434_filesize"}, {0x8E, "T434_future_filesize"},
    {0xAF, "T434_access_control"}, {0x90, "T434_legal_qualifications"}, {0xB1, "T434_private_use"},
    {0x92, "T434_structure"}, {0xB3, "T434_application_reference"}, {0xB4, "T434_machine"},
    {0x95, "T434_operating_system"}, {0xB6, "T434_recipient"}, {0x97, "T434_character_set"},
    {0xB8, "T434_compression"}, {0xB9, "T434_environment"}, {0xBA, "T434_pathname"},
    {0xBB, "T434_store_and_forward"}, {0xBD, "T434_user_visible_string"}, {0xBF, "T434_file_retrieval"},
    {0xBE, "T434_data_file_content"}, {0xFE, "ASN1_end_of_seq"}, {0xFF, "ASN1_user_defined"},
};

const char* name_of(int tag) {
    for (const Name& n : kNames)
        if (n.tag == tag) return n.name;
    return nullptr;
}

char g_name[64];

}  // namespace

bool kestra::t434_known(int tag) {
    for (uint8_t t : kT434Tags)
        if (t == tag) return true;
    return false;
}

T434Value kestra::t434_value(int tag) {
    switch (tag) {
    case 0x83: case 0x88: case 0x89: case 0x8A: case 0x90: return T434Value::Graphic;
    case 0x81: return T434Value::BitString;
    case 0x92: case 0x95: case 0x97: return T434Value::Oid;
    case 0x84: case 0x85: case 0x86: return T434Value::Time;
    case 0x8D: case 0x8E: return T434Value::Integer;
    case 0x9C: return T434Value::Version;
    case 0xA0: case 0xB3: case 0xB4: case 0xB6: case 0xB8: case 0xB9: case 0xBA: case 0xBD: return T434Value::List;
    case 0xA1: return T434Value::OtherBits;
    case 0xA3: case 0xA8: case 0xA9: case 0xAA: case 0xB0: return T434Value::OtherGraphic;
    case 0xBE: return T434Value::Content;
    default: return T434Value::Callback;  // 0xA2, 0xAF, 0xB1, 0xBB, 0xBF
    }
}

VELL_API const char* VellT434TagName(VellT434Args* a) {
    int tag = a->tag & 0xFF;
    if (const char* n = name_of(tag)) return n;
    char* buf = a->user_arg ? reinterpret_cast<char*>(static_cast<uintptr_t>(static_cast<uint32_t>(a->user_arg))) : g_name;
    if (const char* other = name_of(tag ^ 0x20))
        std::snprintf(buf, sizeof g_name, (tag & 0x20) ? "%s Constructed" : "%s Primitive", other);
    else
        std::snprintf(buf, sizeof g_name, "Unknown(0x%x)", tag);
    return buf;
}
