// One change over several files as one unit: the engine transaction a unit
// begins whatever the transaction mode, and what leaving a level by an
// exception or by the fatal-error path does to what the levels wrote.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "ctfile_fixtures.h"
#include "platform/faults.h"
#include "platform/winerror.h"
#include "records/cttrans.h"

using recordtest::CtFileTest;
using recordtest::TestFile;

namespace {

class TransUnitTest : public CtFileTest {
protected:
    void TearDown() override {
        gv->gvTransactionMode = 0;
        TearDownFiles();
        CtFileTest::TearDown();
    }
    // Two files written by one change, named after the case so that cases
    // never share files.
    void open(const std::string& tag) {
        b_.reset();
        a_.reset();
        defA_ = recordtest::clientDef();
        defB_ = recordtest::clientDef();
        a_ = std::make_unique<TestFile>(*defA_, 0, "UA" + tag);
        b_ = std::make_unique<TestFile>(*defB_, 0, "UB" + tag);
        ASSERT_TRUE(a_->isOpen());
        ASSERT_TRUE(b_->isOpen());
    }
    void writeBoth(const char* code) {
        ASSERT_TRUE(a_->add(code, "A side"));
        ASSERT_TRUE(b_->add(code, "B side"));
    }
    // Whether each file holds the code, as "ab", "a-", "-b" or "--".
    std::string holds(const char* code) {
        std::string out;
        out += a_->find(code) ? 'a' : '-';
        out += b_->find(code) ? 'b' : '-';
        a_->clearRecord();
        b_->clearRecord();
        return out;
    }
    void TearDownFiles() {
        b_.reset();
        a_.reset();
    }
    std::unique_ptr<recordtest::TableDef> defA_, defB_;
    std::unique_ptr<TestFile> a_, b_;
};

TEST_F(TransUnitTest, AUnitIsWrittenWholeOrNotAtAllInEveryTransactionMode) {
    for (int mode : {0, 16}) {
        SCOPED_TRACE(mode);
        gv->gvTransactionMode = int16_t(mode);
        open(std::to_string(mode));

        {
            CtTransProc unit{CtTransProc::Unit{}};
            EXPECT_TRUE(ctSession()->inTransaction());
            writeBoth("KEPT");
        }
        EXPECT_FALSE(ctSession()->inTransaction());
        EXPECT_EQ(CtTransProc::nestDepth(), 0);
        EXPECT_EQ(holds("KEPT"), "ab");

        // An exception between the two writes leaves neither.
        EXPECT_THROW(
            {
                CtTransProc unit{CtTransProc::Unit{}};
                ASSERT_TRUE(a_->add("HALF", "A side"));
                throw std::runtime_error("second write failed");
            },
            std::runtime_error);
        EXPECT_EQ(CtTransProc::nestDepth(), 0);
        EXPECT_FALSE(isInTransaction());
        EXPECT_EQ(holds("HALF"), "--");

        // A unit inside another commits nothing of its own: the outer one's
        // exception takes the inner one's committed writes back too.
        EXPECT_THROW(
            {
                CtTransProc outer{CtTransProc::Unit{}};
                {
                    CtTransProc inner{CtTransProc::Unit{}};
                    writeBoth("INNER");
                    EXPECT_TRUE(inner.commit());
                }
                EXPECT_TRUE(ctSession()->inTransaction());
                throw std::runtime_error("later step failed");
            },
            std::runtime_error);
        EXPECT_EQ(holds("INNER"), "--");

        // The files are usable afterwards: the next unit writes as before.
        {
            CtTransProc unit{CtTransProc::Unit{}};
            writeBoth("AFTER");
        }
        EXPECT_EQ(holds("AFTER"), "ab");
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(TransUnitTest, APlainLevelLeftByAnExceptionAbortsInsteadOfCommitting) {
    gv->gvTransactionMode = 16;
    open("PLAIN");
    EXPECT_THROW(
        {
            CtTransProc outer;
            CtTransProc inner;
            writeBoth("HALF");
            throw std::runtime_error("failed");
        },
        std::runtime_error);
    EXPECT_EQ(holds("HALF"), "--");
    EXPECT_EQ(CtTransProc::nestDepth(), 0);
    EXPECT_EQ(CtTransProc::historyCount(), 0u);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(TransUnitTest, TheFatalPathAbortsAUnitAndItsLevelsThenEndQuietly) {
    gv->gvTransactionMode = 0;
    open("FATAL");
    {
        CtTransProc unit{CtTransProc::Unit{}};
        CtTransProc inner;
        writeBoth("LOST");
        // What the fatal-error handler does with an open transaction.
        gv->gvInErrorHandler = 1;
        CtTransProc::abort(-1, false);
        gv->gvInErrorHandler = 0;
        EXPECT_EQ(CtTransProc::nestDepth(), 0);
        // The levels still open end without committing or reporting.
    }
    EXPECT_EQ(CtTransProc::nestDepth(), 0);
    EXPECT_EQ(holds("LOST"), "--");
    EXPECT_TRUE(handler_.reports.empty());

    // A plain level around a unit in mode 0: the unit's work is committed when
    // the unit ends, as no engine transaction was running before it.
    {
        CtTransProc plain;
        EXPECT_FALSE(ctSession()->inTransaction());
        {
            CtTransProc unit{CtTransProc::Unit{}};
            writeBoth("UNIT");
        }
        EXPECT_FALSE(ctSession()->inTransaction());
        EXPECT_EQ(CtTransProc::nestDepth(), 1);
    }
    EXPECT_EQ(holds("UNIT"), "ab");
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace

namespace {

// A unit whose commit the disk refuses keeps none of its writes and says so to
// its caller, with the system's error number, instead of answering success.
// Only a level left to its destructor, with no caller to tell, is the fatal
// transaction error.
TEST_F(TransUnitTest, ACommitTheDiskRefusesComesBackToTheCaller) {
    namespace faults = platform::faults;
    struct Case {
        const char* what;
        const char* ending;  // of the first file's name
        faults::Op op;
        int error;
    };
    const Case cases[] = {
        {"disk full writing the data", ".dat", faults::Op::Write, ENOSPC},
        {"device error flushing the data", ".dat", faults::Op::Sync, EIO},
        {"device error writing the journal", ".dat-journal", faults::Op::Write, EIO},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tag = "C" + std::to_string(n++);
        open(tag);
        {
            CtTransProc unit{CtTransProc::Unit{}};
            writeBoth("LOST");
            faults::Armed armed({{c.op, "UA" + tag + c.ending, 1, c.error, true}});
            platform::setLastError(platform::ERROR_SUCCESS);
            EXPECT_FALSE(unit.commit());
            EXPECT_GE(armed.fired(), 1);
            EXPECT_EQ(ctSession()->lastError().systemCode, c.error) << ctSession()->lastError().detail;
            EXPECT_EQ(platform::getLastError(), platform::errorFromErrno(c.error));
        }
        EXPECT_TRUE(handler_.reports.empty());
        EXPECT_EQ(CtTransProc::nestDepth(), 0);
        EXPECT_FALSE(isInTransaction());
        // The next unit writes as before; a file the failing disk kept from
        // being undone at once is undone by that next write.
        {
            CtTransProc unit{CtTransProc::Unit{}};
            writeBoth("NEXT");
            EXPECT_TRUE(unit.commit());
        }
        EXPECT_EQ(holds("LOST"), "--");
        EXPECT_EQ(holds("NEXT"), "ab");
    }

    // Left to the destructor, the failure is reported, with the system's number.
    open("D");
    {
        CtTransProc unit{CtTransProc::Unit{}};
        writeBoth("LOST");
        faults::arm({faults::Op::Write, "UAD.dat", 1, ENOSPC, true});
    }
    faults::disarm();
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, hverr::TRANSACTION_ERR);
    EXPECT_EQ(handler_.reports[0].location, 1);
    EXPECT_EQ(ctSession()->lastError().systemCode, ENOSPC);
    {
        CtTransProc unit{CtTransProc::Unit{}};
        writeBoth("NEXT");
    }
    EXPECT_EQ(holds("LOST"), "--");
}

}  // namespace
