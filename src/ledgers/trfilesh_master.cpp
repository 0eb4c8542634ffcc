/*
 * Defines the payee and trust master files and holds the rules for finding, checking, adding and
 * deleting master accounts. A normally opened master file owns a client file, and its record
 * points at that file's client record. Searches bring the client into step through loadClient and
 * keep the rounded balance in loadedBal. Adding and deleting also touch the client and the
 * transactions, so their changes are made in one CtTransProc unit and committed together. Files
 * opened raw or data-only have no client, and the methods that use it test for that.
 */
#include "ledgers/trfilesh_master.h"

#include <strings.h>

#include <cstdio>
#include <ostream>

#include "billing/client.h"
#include "billing/clientfile.h"
#include "billing/tkpr.h"
#include "billing/wbglobals.h"
#include "files/fixedfld.h"
#include "ledgers/ledgerfields.h"
#include "ledgers/trtrans.h"
#include "records/cttrans.h"
#include "records/deftable.h"
#include "runtime/errhandler.h"
#include "runtime/errtable.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

using namespace ledger;

namespace {

const FldRow kPayeeFields[] = {
    {.name = "PAYEE", .desc = "Payee", .type = ALPHATEXT, .length = 36},
    {.name = "ADDR1", .desc = "Address Line 1", .type = ALPHATEXT, .length = 36},
    {.name = "ADDR2", .desc = "Address Line 2", .type = ALPHATEXT, .length = 36},
    {.name = "ADDR3", .desc = "Address Line 3", .type = ALPHATEXT, .length = 36},
    {.name = "FED_ID", .desc = "Federal ID", .type = ALPHATEXT, .length = 12},
    {.name = "1099_BOX", .desc = "1099 Box", .type = CHARVAL},
};
const IdxRow kPayeeIndexes[] = {
    {.name = "PAYEE", .desc = "Payee", .segs = {{"PAYEE", 36}}},
    {.name = "FED_ID", .desc = "Federal ID", .attribs = IDX_DUPLICATES, .segs = {{"FED_ID"}}},
};

const FldRow kMasterFields[] = {
    {.name = "CASE_ID", .desc = "Client ID", .type = CLIENTID},
    {.name = "ALPHA_SEARCH", .desc = "Alpha Search", .type = ALPHATEXT, .length = 17},
    {.name = "BANK", .desc = "Bank", .type = SHORTVAL},
    {.name = "FED_ID", .desc = "Federal ID", .type = ALPHATEXT, .length = 12},
    {.name = "RESP_ATTY", .desc = "Resp. Attorney", .type = SHORTVAL},
    {.name = "DATE_OPEN", .desc = "Open Date", .type = DATEVAL},
    {.name = "CURR_BAL", .desc = "Current Balance", .type = MONEYVAL},
    {.name = "MIN_BAL", .desc = "Minimum Balance", .type = MONEYVAL},
    {.name = "W9_BILL_AMT", .desc = "W9 Bill Amount", .type = MONEYVAL},
    {.name = "W9_TARGET_BAL", .desc = "W9 Target Balance", .type = MONEYVAL},
    {.name = "LAST_REF_NUM", .desc = "Last Reference Num", .type = LONGVAL},
    {.name = "INACTIVE", .desc = "Inactive", .type = BOOLVAL},
    {.name = "STATE_ID", .desc = "State ID", .type = ALPHATEXT, .length = 15},
};
// The position in this table is the number given to setIndex: 1 is client and bank, 2 the client
// alone, 3 the search text. Index 1 allows no duplicates, so a client has at most one account per
// bank; index 2 needs them for clients with several.
const IdxRow kMasterIndexes[] = {
    {.name = "CASE_BANK", .desc = "Client Bank", .segs = {{"CASE_ID"}, {"BANK"}}},
    {.name = "CASE_ID", .desc = "Client ID", .attribs = IDX_DUPLICATES, .segs = {{"CASE_ID"}}},
    {.name = "ALPHA", .desc = "Alpha Search", .segs = {{"ALPHA_SEARCH"}, {"CASE_ID"}, {"BANK"}}},
};

// The definitions, made in this order and destroyed in reverse.
struct Definitions {
    PayeeFileDefObj payee;
    MasterFileDefObj master;
};
Definitions& definitions() {
    static Definitions d;
    return d;
}

}  // namespace

void PayeeFileDefObj::addFieldsIndexes() {
    // Fields go in before indexes, whose segments refer to them by name.
    addFieldTable(*this, kPayeeFields);
    addIndexTable(*this, kPayeeIndexes);
}
void MasterFileDefObj::addFieldsIndexes() {
    addFieldTable(*this, kMasterFields);
    addIndexTable(*this, kMasterIndexes);
}
PayeeFileDefObj& payeeFileDef() { return definitions().payee; }
MasterFileDefObj& masterFileDef() { return definitions().master; }

// ----------------------------------------------------------------- record

void MasterRecObj::initializeRecord() {
    CtRecObj::initializeRecord();
    fldRef("CASE_ID").setEmpty();
    fldRef("DATE_OPEN").setEmpty();
    put(*this, "RESP_ATTY", std::to_string(get1stTimekeeper()));
    for (const char* name : {"CURR_BAL", "MIN_BAL", "W9_BILL_AMT", "W9_TARGET_BAL"}) put(*this, name, "0.00");
    // The attached client is cleared too, so a new account does not show the name of the client
    // read before.
    if (client_) client_->initializeRecord();
}

std::string MasterRecObj::clientName() { return client_ ? text(*client_, "Name") : ""; }
std::string MasterRecObj::clientDesc() { return client_ ? text(*client_, "Desc") : ""; }

// ------------------------------------------------------------------- file

MasterFileObj::MasterFileObj(uint32_t openFlags) {
    HV_TRACE("MasterFileObj::MasterFileObj");
    MasterFileDefObj& def = masterFileDef();
    def.staticFileInit();
    def_ = &def;
    openFile("f9mstr", openFlags);
    // After a failed tolerant open record_ and clientFile_ stay empty. The caller must check
    // lastError() before searching, because the searches use record_ directly.
    if ((openFlags & CT_OPEN_TOLERANT_FLAG) && lastError() != 0) return;
    ClientRecObj* client = nullptr;
    // A data-only open copies records and reaches no other file.
    if (!(openFlags & (CT_OPEN_RAW | CT_OPEN_DATA_ONLY))) {
        clientFile_ = std::make_unique<ClientFileObj>(0);
        client = clientFile_->clientRec();
    }
    record_ = std::make_unique<MasterRecObj>(def, client);
    rec_ = record_.get();
}

MasterFileObj::~MasterFileObj() {
    // The record points into the client file, so it goes first and the client file last; rec_ is
    // cleared so that it does not point at a destroyed record.
    rec_ = nullptr;
    record_.reset();
    clientFile_.reset();
}

void MasterFileObj::loadClient() {
    ClientRecObj* client = record_->client();
    if (!client || !clientFile_) return;
    const std::string caseId = text(*record_, "CASE_ID");
    // Nothing is read when the client in memory is already the right one, as when passing from one
    // bank to another of the same client. Changes made to that client on file meanwhile are
    // therefore not picked up here.
    if (strcasecmp(text(*client, "Client_ID").c_str(), caseId.c_str()) == 0) return;
    ClientIdFld id(caseId.c_str());
    clientFile_->searchClient(id);
}

// Finds an account of the client at any bank. The caller's index is restored in either case; on a
// miss loadedBal and the attached client are left alone.
bool MasterFileObj::searchTrust(ClientIdFld& client) {
    HV_TRACE("MasterFileObj::searchTrust");
    const int previous = setIndex(2);
    bko.reset();
    client.appendBko(&bko);
    bool found = searchRecord(1);
    setIndex(previous);
    const char* wanted = client.cvtToStr();
    // The id of the record found is compared with the one asked for, ignoring case, so landing on
    // another client's account counts as a miss.
    if (found && strcasecmp(text(*record_, "CASE_ID").c_str(), wanted ? wanted : "") != 0) found = false;
    if (!found) return false;
    loadClient();
    loadedBal = roundToCents(record_->fldRef("CURR_BAL").cvtToDouble());
    return true;
}

bool MasterFileObj::searchTrustBank(ClientIdFld& client, int16_t bank) {
    HV_TRACE("MasterFileObj::searchTrustBank");
    const int previous = setIndex(1);
    bko.reset();
    // The key parts must follow the segments of index 1: the client first, then the bank. The
    // operator below is used for its effect on bko, and its result is dropped.
    client.appendBko(&bko);
    bko + bank;
    const bool found = searchRecord(0);
    setIndex(previous);
    if (!found) return false;
    loadClient();
    loadedBal = roundToCents(record_->fldRef("CURR_BAL").cvtToDouble());
    return true;
}

bool MasterFileObj::searchMain(const char* text) {
    ClientIdFld id(text);
    return searchTrust(id);
}

bool MasterFileObj::isMainKeyMatch(const char* text) {
    // Passing the text through a client id field gives it the field's own form before the keys are
    // compared.
    ClientIdFld id(text);
    const char* normal = id.cvtToStr();
    return CtFileObj::isMainKeyMatch(normal ? normal : "");
}

bool MasterFileObj::isValidRecord() {
    // With no client file there is nothing to check against, and the record counts as valid.
    if (!clientFile_) return true;
    loadClient();
    bool valid = clientFile_->isValidRecord();
    // A user restricted to some timekeepers needs the responsible attorney on file.
    if (valid && getGlobalVarsThreadWB()->gvTkprRestricted == 1 && !noAttyCheckSw) {
        EmplFileObj tkprs(0);
        if (!tkprs.searchEmpl(int16_t(record_->fldRef("RESP_ATTY").cvtToDouble()))) valid = false;
    }
    return valid;
}

// Request 1 is answered 1 whatever the record holds. Request 2 gives 1 when the client id is not
// well formed; a CASE_ID that is absent or of another field type makes the cast null and gives 0.
// Request 3 belongs to the stream overload of delBadData, which writes the report line.
int trustCaseBadData(CtRecObj& record, int request) {
    switch (request) {
        case 1:
            return 1;
        case 2: {
            auto* id = dynamic_cast<ClientIdFld*>(record.fldPtr("CASE_ID"));
            return id && !id->isValidClientStr() ? 1 : 0;
        }
        default:
            return 0;
    }
}

void writeTrustCaseBadDataLine(CtRecObj& record, const char* fileTitle, std::ostream& out) {
    std::string id = text(record, "CASE_ID");
    // For an id of blanks only, the search returns npos and erase empties the string, so the loop
    // below ends at once.
    id.erase(0, id.find_first_not_of(' '));
    while (!id.empty() && id.back() == ' ') id.pop_back();
    char line[160];
    std::snprintf(line, sizeof line, "%s: Invalid Record has been deleted.  Client ID = %13s\n", fileTitle,
                  id.c_str());
    out << line;
}

int MasterFileObj::delBadData(int request, int) { return trustCaseBadData(*record_, request); }

int MasterFileObj::delBadData(int request, std::ostream& out) {
    if (request != 3) return delBadData(request, 0);
    writeTrustCaseBadDataLine(*record_, "Trust Master File", out);
    return 1;
}

// ------------------------------------------------------- add and delete

namespace {

// The fields a master's add takes into a client already on file.
const char* const kClientTaken[] = {
    "Name",           "Contact",
    "Desc",           "Alt_Addr1",
    "Alt_Addr2",      "Alt_Addr3",
    "Alt_City",       "Alt_State",
    "Alt_Zip",        "Alt_Country",
    "Alt_Work_Phone", "Alt_Work_Fax",
    "Alt_Home_Phone", "Alt_Cellular_Phone",
    "Phone1_Src",     "Phone2_Src",
    "Phone3_Src",     "Phone4_Src",
    "Addr_No",
};

}  // namespace

// Adds the account together with its client: the client is created or updated first, then the
// master is added, then its last reference number is set. The client stays locked from its own
// change until the unit is committed. Without an attached client only the master is added.
bool MasterFileObj::addRecordPF() {
    HV_TRACE("MasterFileObj::addRecordPF");
    ClientRecObj* client = record_ ? record_->client() : nullptr;
    if (!clientFile_ || !client) {
        if (!CtFileObj::addRecordPF()) return false;
        loadedBal = roundToCents(record_->fldRef("CURR_BAL").cvtToDouble());
        return true;
    }
    ClientRecObj saved;
    // The search below reads into this same client record and would overwrite what was entered, so
    // the entered values are kept in a copy.
    saved = *client;
    const std::string caseId = text(*record_, "CASE_ID");
    ClientIdFld id(caseId.c_str());

    CtTransProc unit(CtTransProc::Unit{});
    if (!clientFile_->searchClient(id)) {
        *client = saved;
        // The new client starts from the entered values; its id, search text, three timekeepers
        // and opening date come from the master.
        put(*client, "Client_ID", caseId);
        put(*client, "Alpha_Search", text(*record_, "ALPHA_SEARCH"));
        const std::string atty = text(*record_, "RESP_ATTY");
        for (const char* name : {"Prim_Tkpr", "Sec_Tkpr", "Orig_Tkpr"}) put(*client, name, atty);
        const int16_t category = get1stCategory();
        // A first category below 1 is replaced, so 0 is stored as 1.
        put(*client, "Category", std::to_string(category < 1 ? 1 : category));
        client->fldRef("Date_Open").copyFrom(record_->fldRef("DATE_OPEN"));
        if (!clientFile_->addRecordPF() || !clientFile_->lockRecord(0)) {
            unit.cancel();
            return false;
        }
    } else {
        if (!clientFile_->lockRecord(0)) return false;
        for (const char* name : kClientTaken) {
            BaseFld* to = client->fldPtr(name);
            BaseFld* from = saved.fldPtr(name);
            // A name that either record lacks is passed over.
            if (to && from) to->copyFrom(*from);
        }
        put(*client, "Alpha_Search", text(*record_, "ALPHA_SEARCH"));
        clientFile_->readStmtInfo();
        clientFile_->readNotes();
        if (!clientFile_->updateRecordAndFiles()) {
            clientFile_->unlockRecord();
            unit.cancel();
            return false;
        }
    }
    // The qualified call runs the base class's add; an unqualified one would enter this method
    // again.
    if (!CtFileObj::addRecordPF()) {
        clientFile_->unlockRecord();
        unit.cancel();
        return false;
    }
    loadedBal = roundToCents(record_->fldRef("CURR_BAL").cvtToDouble());
    if (!lockRecord(0)) {
        clientFile_->unlockRecord();
        unit.cancel();
        setErrorSourceFile("trfilesh");
        errorHandlerBase(hverr::FILE_LOCK_ERR, 0, "", true);
        return false;
    }
    {
        // The account's reference numbers go on after its transactions on file
        // (a restore may have brought them back before the master).
        ChkDepFileObj trans(this, 0);
        // Voided transactions count as well, since their reference numbers are used up.
        trans.skipVoidedSw = 0;
        trans.clearRecord();
        // If the last transaction on file has number 57, LAST_REF_NUM becomes 57. With no
        // transactions the master keeps the value it was added with.
        if (trans.stepByTrust(CT_LAST)) {
            put(*record_, "LAST_REF_NUM", text(*trans.trRec(), "REF_NUM"));
            CtFileObj::updateRecord();
        }
    }
    // Committed before the locks are released, so that no other user can lock either record while
    // the change is still open.
    const bool committed = unit.commit();
    unlockRecord();
    clientFile_->unlockRecord();
    return committed;
}

bool MasterFileObj::addRecord() {
    if (addRecordPF()) return true;
    reportError(hverr::FILE_ADD, 0, "Duplicate Key");
    return false;
}

// Deletes the account, with its transactions when delTransSw is set, and in some installations the
// client too. Without a record or client file only the base class's delete runs.
bool MasterFileObj::deleteRecord() {
    HV_TRACE("MasterFileObj::deleteRecord");
    if (!record_ || !clientFile_) return CtFileObj::deleteRecord();
    // Remembered because later steps may move the current record; the master is read again by this
    // number before it is deleted and before it is unlocked.
    const uint32_t seq = getCurrSeqNo();
    if (!lockRecord(0)) return false;
    // Unlocks on every return from here on. It is declared before the unit and therefore destroyed
    // after it, so the lock outlasts the transaction. If the record can no longer be read, no
    // unlock is made.
    struct Release {
        MasterFileObj& file;
        uint32_t seq;
        ~Release() {
            if (file.readSeqNo(seq)) file.unlockRecord();
        }
    } release{*this, seq};
    const std::string caseId = text(*record_, "CASE_ID");

    CtTransProc unit(CtTransProc::Unit{});
    if (delTransSw) {
        ChkDepFileObj trans(this, 0);
        trans.verifSw = 0;
        trans.skipVoidedSw = 0;
        // What the transaction file keeps would be left without its account.
        trans.clearRecord();
        // This pass only looks, so a refusal comes before anything is deleted. A reconciled
        // transaction stops the deletion, and so does one of type "C" with a check number: 1042
        // stops it, 0 does not.
        for (bool ok = trans.stepByTrust(CT_NEXT); ok; ok = trans.stepByTrust(CT_NEXT)) {
            ChkDepRecObj& t = *trans.trRec();
            if (text(t, "RECON") == "Y" ||
                (text(t, "REC_TYPE") == "C" && t.fldRef("CHECK_NUM").cvtToDouble() > 0))
                return false;
        }
        // Cleared again so that the deleting pass starts from the account's first transaction and
        // not from where the check ended.
        trans.clearRecord();
        while (trans.stepByTrust(CT_NEXT)) {
            if (!trans.deleteRecord()) {
                unit.cancel();
                return false;
            }
        }
    }
    if (!readSeqNo(seq) || !CtFileObj::deleteRecord()) {
        unit.cancel();
        return false;
    }
    if (!gv->gvWBInstalled && !gv->gvKQInstalled) {
        // Only the trust system knows the client: it goes with its last account.
        MasterFileObj others(0);
        ClientIdFld id(caseId.c_str());
        // The master is already deleted at this point, so a hit means that the client has an
        // account at another bank and must stay.
        if (!others.searchTrust(id) && clientFile_->searchClient(id)) {
            if (!clientFile_->lockRecord(0)) {
                unit.cancel();
                return false;
            }
            const bool deleted = clientFile_->deleteRecord();
            // Unlocked before the result is tested, so a failed delete does not leave the client
            // locked.
            clientFile_->unlockRecord();
            if (!deleted) {
                unit.cancel();
                return false;
            }
        }
    }
    return unit.commit();
}
