/*
 * Two lookups that chain: a field type code gives the engine's storage type, and that gives the
 * mode in which a key segment compares it. Type 12, for instance, becomes CT_DOUBLE and then
 * SEG_FLOAT.
 */
#include "records/fldtypes.h"

// Codes 0 to 41 all have a case, including 30 to 33, for which the field factory creates no
// object. Storage must agree with the lengths fixed in setConstFldAttribs, as with type 3:
// CT_INT16 and two bytes.
int16_t translateTypeOrZero(int32_t type) {
    switch (type) {
        case 0:
        case 1:
        case 2:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
        case 15:
        case 19:
        case 33:
        case 39:
        case 40:
        case 41:
            return CT_FSTRING;
        case 3:
        case 4:
        case 5:
        case 21:
        case 30:
            return CT_INT16;
        case 22:
        case 31:
            return CT_INT32;
        case 12:
        case 18:
        case 29:
        case 35:
            return CT_DOUBLE;
        case 13:
            return CT_TIME;
        case 17:
            return CT_DATE;
        case 14:
        case 32:
            return CT_BOOL;
        case 28:
            return CT_CHAR;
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
            return CT_VSTRING;
        default:
            return 0;
    }
}

int16_t segModeOfEngineType(int16_t engineType) {
    switch (engineType) {
        case CT_BOOL:
        case CT_CHAR:
            return SEG_BYTES;
        case CT_INT16:
        case CT_INT32:
        case CT_DATE:
            // Dates share the signed mode with the integers, whereas times are unsigned.
            return SEG_SIGNED;
        case CT_TIME:
            return SEG_UNSIGNED;
        case CT_DOUBLE:
            return SEG_FLOAT;
        case CT_FSTRING:
        case CT_VSTRING:
            return SEG_STRING;
        default:
            return -1;
    }
}
