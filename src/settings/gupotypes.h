// The type codes the two forms of stored settings share: the records of
// "hvconfig" (VAL_TYPE, hvconfig.h) and the blob of a settings tree
// (settingstree.h) give a folder, a text, a flag and a number the same codes.
// Each form adds its own codes from 4 on.
#pragma once

#include <cstdint>

enum GupoTypeCode : int16_t {
    GUPO_FOLDER = 0,
    GUPO_STRING = 1,
    GUPO_BOOL = 2,
    GUPO_INT = 3,
};
