// What the record layout needs to know of the field type codes (0-41): which
// types live in the variable-length part, and how each type is stored for the
// engine and compared in a key.
#pragma once

#include <cstdint>

// Engine field types of the record layout.
enum CtFieldType : int16_t {
    CT_BOOL = 0x08,      // one byte, yes/no
    CT_CHAR = 0x10,      // one byte
    CT_INT16 = 0x21,     // signed 16-bit
    CT_DELFLAG = 0x29,   // the header's delete flag
    CT_INT32 = 0x33,     // signed 32-bit
    CT_HEADER32 = 0x3B,  // the header's 32-bit values
    CT_DATE = 0x4B,      // day number, 32-bit
    CT_TIME = 0x53,      // time of day, unsigned 32-bit
    CT_DOUBLE = 0x67,    // IEEE double
    CT_FSTRING = 0x90,   // fixed-length text, zero-padded
    CT_VSTRING = 0x92,   // variable-length text
};

// Key segment modes of the engine's segment descriptors.
enum CtSegMode : int16_t {
    SEG_BYTES = 0,         // bytes as they are
    SEG_UNSIGNED = 1,      // unsigned integer
    SEG_STRING = 2,        // zero-padded text, compared as bytes
    SEG_SERIAL = 3,        // the record's sequence number (signed)
    SEG_VARTEXT = 5,       // text of a variable-length field
    SEG_SIGNED = 8,        // signed integer
    SEG_FLOAT = 9,         // IEEE double
    SEG_DESCENDING = 0x10  // added to a mode: descending order
};

// Types kept in the variable-length part of the record (memo types).
inline bool isMemoType(int32_t type) {
    switch (type) {
        case 16:
        case 20:
        case 23:
        case 24:
        case 25:
        case 26:
        case 27:
        case 34:
        case 36:
        case 37:
        case 38:
            return true;
        default:
            return false;
    }
}

// The engine field type of a field type code, or 0 for a code that has none.
int16_t translateTypeOrZero(int32_t type);

// The segment mode of a key segment over a fixed field of the engine type, or -1.
int16_t segModeOfEngineType(int16_t engineType);
