// Fixtures of the transaction-file tests: a data folder with the client-id
// format 'N' with two matter digits, the billing settings put back after each
// test, a stand-in client file, and small stand-ins of the code files the fee
// and cost rules read (transaction codes, timekeepers, task codes and
// categories) with just the fields those rules read.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "billing/tranfile.h"
#include "billing_fixtures.h"
#include "records/buildkey.h"
#include "records/ctfile.h"
#include "records/deftable.h"
#include "records/idflds.h"
#include "runtime/globals.h"
#include "standin_client.h"

namespace billingtest {

// A file definition made from lists of rows given at run time, so that a test can describe a small
// file without a class of its own.
class TableDef : public FileDefObj {
public:
    TableDef(std::vector<FldRow> f, std::vector<IdxRow> i) : fields(std::move(f)), idx(std::move(i)) {}
    // The fields go in before the indexes, whose segments refer to them by name.
    void addFieldsIndexes() override {
        addFieldTable(*this, fields);
        addIndexTable(*this, idx);
    }
    // The rows are kept as members because addFieldsIndexes needs them after construction; a base
    // constructor cannot reach an override of this class.
    std::vector<FldRow> fields;
    std::vector<IdxRow> idx;
};

// Keeps a definition alive until the file over it has closed.
struct DefHolder {
    // Base classes are built in the order they are listed and destroyed in reverse. With DefHolder
    // listed before CtFileObj, the definition is there before the file part exists and goes away
    // after it.
    std::unique_ptr<TableDef> held;
};

// A code file keyed by its first field (a number or a text), found exactly.
class StandInCodes : private DefHolder, public CtFileObj {
public:
    // The definition has been moved into the holder by the time the body runs, so def_ is taken
    // from there and not from the emptied parameter.
    StandInCodes(const std::string& name, std::unique_ptr<TableDef> def) : DefHolder{std::move(def)} {
        def_ = held.get();
        openFile(name, 0);
        own_ = std::make_unique<CtRecObj>(*def_);
        rec_ = own_.get();
    }
    // rec_ is cleared first because the CtFileObj destructor still runs after this one, when the
    // record is already freed.
    ~StandInCodes() override {
        rec_ = nullptr;
        own_.reset();
    }
    // Builds the key for index 1 in the type of the first field: "10" becomes the 16-bit number 10
    // in a file keyed by a number and stays text in one keyed by a text. Text that is no number
    // becomes 0 through atoi.
    bool searchMain(const char* key) override {
        setIndex(1);
        // Clears the key of the search before, to which the new value would otherwise be appended.
        bko.reset();
        FldDefObj* first = def_->getFldPhy(1);
        if (first->type == SHORTVAL)
            bko + int16_t(std::atoi(key));
        else
            bko + std::string(key);
        return searchRecord(0);
    }
    // Adds a record of field texts, the first being the key.
    void add(const std::vector<std::pair<const char*, std::string>>& values) {
        // Fields not named in the call get their initial values instead of those of the record
        // added before. A failed add ends this method and marks the test as failed, but the caller
        // goes on.
        rec_->initializeRecord();
        for (const auto& [name, text] : values) rec_->fldRef(name).cvtFromStr(text.c_str());
        ASSERT_TRUE(addRecordPF());
    }

private:
    std::unique_ptr<CtRecObj> own_;
};

// Covers fee, cost and payment codes in one layout. A code can carry a rate, a second rate with
// the date it starts, or a fixed amount, and the rules pick among them.
inline std::unique_ptr<StandInCodes> standInTcodes() {
    return std::make_unique<StandInCodes>(
        "w9tcode",
        std::make_unique<TableDef>(
            std::vector<FldRow>{{.name = "TCODE", .desc = "Tcode", .type = SHORTVAL},
                                {.name = "TCODE_TYPE", .desc = "Type", .type = SHORTVAL},
                                {.name = "EXP_ADV_FEE_TYPE", .desc = "Kind", .type = CHARVAL},
                                {.name = "RATE", .desc = "Rate", .type = DOUBLEVAL, .decimals = 3},
                                {.name = "NEW_RATE", .desc = "New", .type = DOUBLEVAL, .decimals = 3},
                                {.name = "COST_DATE", .desc = "From", .type = DATEVAL},
                                {.name = "AMOUNT", .desc = "Amount", .type = MONEYVAL, .decimals = 2},
                                {.name = "COST_TYPE", .desc = "Cost Type", .type = SHORTVAL},
                                {.name = "BILL_CODE", .desc = "Bill", .type = SHORTVAL},
                                {.name = "TAXABLE", .desc = "Taxable", .type = BOOLVAL}},
            std::vector<IdxRow>{{.name = nullptr, .segs = {{"TCODE"}}}}));
}

// The key, the level and the date of the new rates come first, followed by six rates and six new
// rates. The loops append the twelve rate fields, with three decimals so that a rate such as
// 100.005 can be stored.
inline std::unique_ptr<StandInCodes> standInTimekeepers() {
    std::vector<FldRow> fields = {{.name = "EMPL", .desc = "Empl", .type = SHORTVAL},
                                  {.name = "LEVEL", .desc = "Level", .type = SHORTVAL},
                                  {.name = "FEE_DATE", .desc = "From", .type = DATEVAL}};
    static const char* const rates[] = {"RATE1", "RATE2", "RATE3", "RATE4", "RATE5", "RATE6"};
    static const char* const newRates[] = {"NEW_RATE1", "NEW_RATE2", "NEW_RATE3",
                                           "NEW_RATE4", "NEW_RATE5", "NEW_RATE6"};
    for (const char* r : rates) fields.push_back({.name = r, .desc = r, .type = DOUBLEVAL, .decimals = 3});
    for (const char* r : newRates) fields.push_back({.name = r, .desc = r, .type = DOUBLEVAL, .decimals = 3});
    return std::make_unique<StandInCodes>(
        "w9empl",
        std::make_unique<TableDef>(fields, std::vector<IdxRow>{{.name = nullptr, .segs = {{"EMPL"}}}}));
}

// Keyed by a text, so searchMain takes its string branch for this file.
inline std::unique_ptr<StandInCodes> standInTaskCodes() {
    return std::make_unique<StandInCodes>(
        "w9tbcode",
        std::make_unique<TableDef>(
            std::vector<FldRow>{{.name = "TASK_CODE", .desc = "Code", .type = ALPHATEXT, .length = 7},
                                {.name = "TCODE_TRANSLATION", .desc = "Tcode", .type = SHORTVAL}},
            std::vector<IdxRow>{{.name = nullptr, .segs = {{"TASK_CODE"}}}}));
}

// Keyed by a number, with the code set as the one further field.
inline std::unique_ptr<StandInCodes> standInCategories() {
    return std::make_unique<StandInCodes>(
        "w9cat",
        std::make_unique<TableDef>(
            std::vector<FldRow>{{.name = "CATEGORY", .desc = "Category", .type = SHORTVAL},
                                {.name = "CODE_SET", .desc = "Code Set", .type = ALPHATEXT, .length = 4}},
            std::vector<IdxRow>{{.name = nullptr, .segs = {{"CATEGORY"}}}}));
}

class TranFilesTest : public BillingFolderTest {
protected:
    // The old values are read after the base class has set up and before anything is changed. The
    // user is fixed as JANE because the tests look for verification entries under that name.
    void SetUp() override {
        BillingFolderTest::SetUp();
        savedWB_ = globalsWB();
        savedLetter_ = ClientIdFld::formatLetter();
        savedDecimals_ = ClientIdFld::formatDecimals();
        ClientIdFld::setStaticVars('N', 2);
        gv->gvUserId = "JANE";
    }
    // The client-id format is static and shared by the whole program, so leaving 'N' with two
    // digits in place would change how later tests read their ids.
    void TearDown() override {
        globalsWB() = savedWB_;
        ClientIdFld::setStaticVars(savedLetter_, savedDecimals_);
        gv->gvPrivilegedUser = 0;
        BillingFolderTest::TearDown();
    }
    // A client with a counter value for each kind.
    void addClient(StandInClient& clients, const std::string& id, int32_t counter = 0) {
        ASSERT_TRUE(clients.add(id, "Name of " + id));
        if (counter) {
            ASSERT_TRUE(clients.find(id));
            for (const char* c : {"Fee_Reference_Num", "Cost_Reference_Num", "Pymt_Reference_Num"})
                clients.rec()->fldRef(c).cvtFromStr(std::to_string(counter).c_str());
            ASSERT_TRUE(clients.CtFileObj::updateRecord());
        }
    }

    GlobalVarsWB savedWB_;
    char savedLetter_ = 'N';
    int savedDecimals_ = 2;
};

}  // namespace billingtest
