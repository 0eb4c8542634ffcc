// Checks shared by the tests of the practice-management data files: the
// records an index holds, and whether the definition stored in a data file
// still matches a freshly built one.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "records/ctfile.h"
#include "records/filedef.h"
#include "records/genericfile.h"

namespace practicetest {

// The sequence numbers of the records index k holds, stepping from the first.
inline std::set<uint32_t> seqNosOn(CtFileObj& file, int k) {
    const int previous = file.setIndex(k);
    std::set<uint32_t> seen;
    for (bool more = file.stepRecord(CT_FIRST); more; more = file.stepRecord(CT_NEXT))
        seen.insert(file.getCurrSeqNo());
    file.setIndex(previous);
    return seen;
}

// The definition read back from the stored file compares unchanged with a
// fresh one, title included.
inline void expectStoredDefUnchanged(const char* storedName, std::unique_ptr<FileDefObj> fresh) {
    genericFileDefMap().clearAll();
    GenericCtFileObj stored(storedName, nullptr, 0);
    ASSERT_TRUE(stored.isOpen()) << storedName;
    fresh->staticFileInit();
    EXPECT_EQ(stored.fileDef()->compareToNew(*fresh), DEF_UNCHANGED) << storedName;
    EXPECT_EQ(stored.fileDef()->fileDesc, fresh->fileDesc) << storedName;
    EXPECT_EQ(stored.fileDef()->fieldCount(), fresh->fieldCount()) << storedName;
    EXPECT_EQ(stored.fileDef()->indexCount(), fresh->indexCount()) << storedName;
}

}  // namespace practicetest
