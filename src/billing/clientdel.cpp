// Deleting a billing client: the interactive delete, which refuses a client
// other records still depend on, warns about what will be lost and deletes the
// client whole or not at all; and the file's delete, which removes the client
// record with everything that hangs on it.
#include <strings.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "billing/archfile.h"
#include "billing/billto.h"
#include "billing/clientfile.h"
#include "billing/cost.h"
#include "billing/fee.h"
#include "billing/funds.h"
#include "billing/ledger.h"
#include "billing/merchant.h"
#include "billing/note.h"
#include "billing/payment.h"
#include "billing/productivity.h"
#include "billing/rates.h"
#include "billing/secclnt.h"
#include "billing/split.h"
#include "billing/stmtdetail.h"
#include "billing/stmtfiles.h"
#include "billing/trustlink.h"
#include "billing/wblinks.h"
#include "dialogs/hvmsgbox.h"
#include "records/basefld.h"
#include "records/cttrans.h"
#include "runtime/globals.h"
#include "runtime/hvstring.h"
#include "runtime/syshelp.h"
#include "runtime/trace.h"

namespace {

// Removes a client in two layers. The outer one asks the questions: it searches the related files,
// refuses or warns, and then runs the inner delete inside one transaction that it commits or
// cancels. The inner one empties the dependent files, using the key of the current client record,
// and removes that record last, because the steps before it still read the id from it. A failure
// travels up as false and stops the remaining steps. Switches changed on a file for the delete are
// set again afterwards, partly by small scope objects and partly by hand.
constexpr int kIdLen = 13;
constexpr double kFuzz = 0.00001;

// A field the record does not have, or one that converts to null, reads as empty text, so callers
// can compare the result without testing for null.
std::string fieldText(CtRecObj& rec, const char* name) {
    BaseFld* f = rec.fldPtr(name);
    const char* t = f ? f->cvtToStr() : nullptr;
    return t ? t : "";
}

std::string withoutLeadingBlanks(const std::string& s) {
    const size_t b = s.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b);
}

bool sameId(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) == 0; }

// Replaces every "%s", so a message may name the label more than once. Any other percent sign is
// copied as it stands, and the inserted label is not scanned again.
std::string formatLabel(const std::string& text, const std::string& label) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
            out += label;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The file's always-valid switch on for a deletion, so that records hidden
// from the user go too, and put back afterwards.
class AlwaysValid {
public:
    // The setter returns the previous state, which is kept so that the destructor can put back
    // exactly that, even if the switch was already on.
    explicit AlwaysValid(CtFileObj& file) : file_(file), before_(file.setAlwaysValid(1)) {}
    ~AlwaysValid() { file_.setAlwaysValid(before_); }

private:
    CtFileObj& file_;
    int before_;
};

// Mirroring of a file off for a deletion, and back on when it was on.
class NoMirror {
public:
    // The count must be copied before disableSync is called, as the destructor writes this copy
    // back into the file.
    explicit NoMirror(SyncFileObj& file) : file_(file), count_(file.syncCount) { file.disableSync(); }
    ~NoMirror() { file_.syncCount = count_; }

private:
    SyncFileObj& file_;
    int32_t count_;
};

// Deletes every record whose key on the file's current index begins with the
// prefix; false when a delete failed.
bool deleteByPrefix(CtFileObj& file, const std::string& prefix) {
    // Each pass asks for the first match again, because the one found before has been deleted. The
    // loop ends when no key with the prefix is left, and a failed delete must leave at once or the
    // same record would be found forever. Callers that need a certain index select it beforehand.
    file.changeSet(0);
    file.clearRecord();
    while (file.stepSet(prefix.data(), int(prefix.size()), CT_FIRST))
        if (!file.deleteRecord()) return false;
    return true;
}

// Deletes every record the step finds first, until it finds none.
template <class Step>
bool deleteEach(CtFileObj& file, Step step) {
    // The step must look for the first match each time, not the next one, since every pass removes
    // the record it found. It also decides which records belong to the client, so it has to search
    // by the client's id.
    file.clearRecord();
    while (step())
        if (!file.deleteRecord()) return false;
    return true;
}

bool usable(CtFileObj* file) { return file && file->isOpen() && file->rec(); }

}  // namespace

// Joins the kinds that are present into a phrase: all three give "WIP Cost, Payment, and Client
// Funds", while costs and funds give "WIP Cost and Client Funds". Fees are not among the kinds,
// and with none set the result is empty, which the caller uses as its test.
std::string buildWipCPFMsg(bool costs, bool payments, bool funds) {
    if (!costs && !payments && !funds) return "";
    std::string text = "WIP ";
    if (costs) {
        text += "Cost";
        if (payments && funds)
            text += ", ";
        else if (payments || funds)
            text += " and ";
    }
    if (payments) {
        text += "Payment";
        if (costs && funds) text += ",";
        if (funds) text += " and ";
    }
    if (funds) text += "Client Funds";
    return text;
}

// The files the client's dependent records live in, opened for one delete.
struct ClientFileObj::AssocFiles {
    explicit AssocFiles(ClientFileObj* client)
        : clientRates(client, 0),
          costRates(client, 0),
          rules(client, 0),
          fees(client, 0),
          costs(client, 0),
          payments(client, 0),
          funds(client, 0),
          archive(client, 0),
          split(client, 0),
          billto(client, 0),
          custom(client, 0),
          ledger(client, 0),
          ledgerAllocs(&ledger, 0),
          details(&ledger, 0),
          detailAllocs(&ledger, 0),
          budgets(client, 0),
          tracking(client, 0),
          authorisations(0) {}

    // Asked before the first associated record is deleted, so that a file that will not open stops
    // the work here and not halfway through the list.
    bool allOpen() {
        for (CtFileObj* f : std::initializer_list<CtFileObj*>{
                 &clientRates, &costRates, &rules, &fees, &costs, &payments, &funds, &archive, &split,
                 &billto, &custom, &ledger, &ledgerAllocs, &details, &detailAllocs, &budgets, &tracking,
                 &authorisations})
            if (!usable(f)) return false;
        return true;
    }

    ClntRateFileObj clientRates;
    CostRateFileObj costRates;
    RATkRuleFileObj rules;
    FeeFileObj fees;
    CostFileObj costs;
    PymtFileObj payments;
    FundFileObj funds;
    ArchFileObj archive;
    SplitFileObj split;
    BilltoFileObj billto;
    ClntCustFileObj custom;
    // The ledger has to stay declared ahead of the allocation and detail files, which are
    // constructed with its address. Members are built in the order of declaration and destroyed in
    // reverse, so it also outlives them.
    LedgerFileObj ledger;
    LedgerAllocFileObj ledgerAllocs;
    StmtDetailFileObj details;
    StmtDetailAllocFileObj detailAllocs;
    TaskBudgetFileObj budgets;
    StmtTrackFileObj tracking;
    CCAuthFileObj authorisations;
};

// Takes the raw bytes of the id field at full key length, not its display text, because the result
// is used as a key prefix in index searches. The length is given explicitly, so a zero byte does
// not cut the key short.
std::string ClientFileObj::clientKey() {
    BaseFld& id = clientRec()->clientId();
    return std::string(reinterpret_cast<const char*>(id.getBufPtr()), kIdLen);
}

// Returns 1 when the client was deleted and 0 when it was refused, declined or failed. The
// outright refusals come first, then the warning, and only after a Yes does the transaction begin,
// so no record is deleted while a question is open.
int ClientFileObj::deleteRecordPF() {
    HV_TRACE("ClientFileObj::deleteRecordPF");
    ClientRecObj& client = *clientRec();
    const std::string label = globalsWB().gvClientPrompt;
    const std::string id = fieldText(client, "Client_ID");
    auto refuse = [&](const std::string& text) {
        MsgBox(formatLabel(text, label), 0);
        return 0;
    };

    // Another client's rates or rules point at this client's tables.
    {
        ClntRateFileObj clientRates(this, 0);
        CostRateFileObj costRates(this, 0);
        RATkRuleFileObj rules(this, 0);
        const struct {
            CtFileObj* file;
            int index;
            const char* message;
        } shared[] = {
            {&clientRates, 2, "This %s is currently sharing its fee rate table and cannot be deleted."},
            {&rules, 2,
             "This %s is currently sharing its fee compensation rules table and cannot be deleted."},
            {&costRates, 3, "This %s is currently sharing its cost rate table and cannot be deleted."},
        };
        for (const auto& s : shared) {
            // If one of these files cannot be used, sharing cannot be ruled out, so the delete
            // ends here without a message.
            if (!usable(s.file)) return 0;
            s.file->setIndex(s.index);
            s.file->bko.reset();
            client.clientId().appendBko(&s.file->bko);
            // A hit alone is not enough: the record found must also carry this client's id,
            // compared as text without regard to case.
            if (s.file->searchRecord(1) && sameId(fieldText(*s.file->rec(), "SHARED_CLIENT_ID"), id))
                return refuse(s.message);
        }
    }
    if (gv->gvTRInstalled && trustAccountsExist(id))
        return refuse("Trust accounts exist for this %s.  It cannot be deleted.");

    bool wip = false, costs = false, payments = false, funds = false;
    {
        FeeFileObj feeFile(this, 0);
        CostFileObj costFile(this, 0);
        PymtFileObj pymtFile(this, 0);
        FundFileObj fundFile(this, 0);
        if (feeFile.rec() && feeFile.stepByClient(CT_NEXT)) wip = true;
        if (costFile.rec() && costFile.stepByClient(CT_NEXT)) wip = costs = true;
        if (pymtFile.rec() && pymtFile.stepByClient(CT_NEXT)) wip = payments = true;
        if (fundFile.rec() && fundFile.stepByClient(CT_NEXT)) wip = funds = true;
    }
    // Built before the balances below can set the funds flag, so this refusal depends on actual
    // cost, payment or fund records. Fees alone do not cause it; they only lead to the warning.
    const std::string wipKinds = buildWipCPFMsg(costs, payments, funds);
    if (globalsWB().gvKDRIntegration && !wipKinds.empty())
        return refuse(wipKinds + " transactions exist for this %s.  This %s must be deleted via Vanto.");

    bool archived = false, splitBilling = false;
    {
        ArchFileObj archive(nullptr, 0);
        if (usable(&archive)) {
            archive.setIndex(1);
            archive.bko.reset();
            client.clientId().appendBko(&archive.bko);
            archived = archive.searchRecord(1) && sameId(fieldText(*archive.rec(), "Client_ID"), id);
        }
    }
    {
        SplitFileObj split(nullptr, 0);
        if (usable(&split)) {
            split.changeSet(0);
            split.setIndex(2);
            split.bko.reset();
            client.clientId().appendBko(&split.bko);
            if (split.searchRecord(0)) {
                // Being the split client of another client blocks the delete. The client's own
                // split records, looked up below when this search finds nothing, only add an item
                // to the warning.
                if (sameId(fieldText(*split.rec(), "SPLIT_CLIENT_ID"), id))
                    return refuse("Client is specified as a split fee client for client " +
                                  withoutLeadingBlanks(fieldText(*split.rec(), "MAIN_CLIENT_ID")) +
                                  ". Client cannot be deleted.");
            } else {
                split.setIndex(1);
                const std::string key = clientKey();
                split.clearRecord();
                splitBilling = split.stepSet(key.data(), kIdLen, CT_FIRST);
            }
        }
    }
    // Amounts closer to zero than the tolerance count as zero: 0.000005 does, 0.01 does not.
    auto nonZero = [&](const char* name) { return std::fabs(client.fldRef(name).cvtToDouble()) >= kFuzz; };
    // From here the flag also stands for balances and replenish amounts, so the fund item can
    // appear in the warning for a client without any fund record.
    if (nonZero("Fund_Balance") || nonZero("Replenish_To") ||
        (client.getOneTimeFundBill() && nonZero("Replenish_Below")))
        funds = true;

    const bool ledger = client.hasLedgerRec();
    if (ledger || wip || splitBilling || archived || funds) {
        const std::string term = gv->gvProgramId == 2 ? globalsKQ().clientLabel : label;
        std::string text = "Warning: If you delete this Vanto " + label + ",";
        bool first = true;
        // Each separator is written before its item, and only if an item precedes it. The caller
        // picks a comma when a later item follows, and "and" otherwise: ledger, work-in-process
        // and archive give "certain billing and productivity, work-in-process and archived".
        auto item = [&](bool on, const char* separator, const char* words) {
            if (!on) return;
            if (!first) text += separator;
            text += words;
            first = false;
        };
        item(ledger, "", " certain billing and productivity");
        item(wip, splitBilling || archived ? "," : " and", " work-in-process");
        item(splitBilling, archived ? "," : " and", " split fee billing");
        item(archived, " and", " archived");
        item(funds, " and", " fund balance");
        text += " information for " + label + " " + withoutLeadingBlanks(id) + " will be lost.";
        text +=
            "\nRefer to 'Deleting a Client' in Vanto Help for details.\n\nAre you sure you want to delete "
            "the " +
            term + "?";
        // The option variable answers Yes unseen (unattended runs).
        if (!whviOptVarExists("noDelClntPrompt") && MsgBox(text, 4) != ui::IDYES) return 0;
    }

    // The client and everything hanging on it go together or not at all.
    CtTransProc unit{CtTransProc::Unit{}};
    if (!lockRecord(0)) {
        (void)unit.commit();  // nothing was written: nothing to keep or lose
        return 0;
    }
    // The lock is released whether or not the delete worked, and only then is the unit cancelled
    // or committed.
    const bool deleted = deleteRecord();
    unlockRecord();
    if (!deleted) {
        unit.cancel();
        return 0;
    }
    return unit.commit() ? 1 : 0;
}

// Starts no transaction of its own. When it returns false, records may already have been deleted,
// so a caller that wants all or nothing must wrap it in a unit and cancel that, as deleteRecordPF
// does.
bool ClientFileObj::deleteRecord() {
    HV_TRACE("ClientFileObj::deleteRecord");
    const std::string key = clientKey();
    const int mirroredAfter = gv->gvTRInstalled || gv->gvKQInstalled ? 1 : 0;

    openNoteFile();
    if (!usable(noteFile.get())) return false;
    // Mirroring of the notes is off while they are deleted. Afterwards the switch is set from the
    // installed products, not from its earlier value, and this happens before the result is tested
    // so that a failure does not leave it off.
    noteFile->syncSw[0] = 0;
    const bool notesGone = deleteByPrefix(*noteFile, key);
    noteFile->syncSw[0] = mirroredAfter;
    if (!notesGone) return false;

    if (!secClntFile) secClntFile = makeOnDemand(new SecClntFileObj(this, 0));
    if (!usable(secClntFile.get())) return false;
    secClntFile->syncSw[0] = 0;
    secClntFile->setIndex(1);
    const bool pairsGone = deleteByPrefix(*secClntFile, key);
    secClntFile->syncSw[0] = mirroredAfter;
    if (!pairsGone) return false;

    // The set and index are chosen only when the file object is created; a later delete uses the
    // object as it finds it.
    if (!clientTrustFile) {
        clientTrustFile = makeOnDemand(new ClientTrustFileObj(this, 0));
        clientTrustFile->changeSet(0);
        clientTrustFile->setIndex(1);
    }
    ClientTrustFileObj& trust = *clientTrustFile;
    if (!usable(&trust) || !deleteEach(trust, [&] { return trust.stepByClient(CT_FIRST); })) return false;

    // With this switch off, only the notes, the secure client records, the trust links and the
    // client record itself are deleted.
    if (deleteRateRecords) {
        AssocFiles files(this);
        if (!files.allOpen() || !deleteAssocRecs(files)) return false;
    }
    return SyncFileObj::deleteRecord();
}

// Works on files that the caller has opened and tested. It returns false at the first failed
// delete and leaves undoing the earlier ones to the transaction around it.
bool ClientFileObj::deleteAssocRecs(AssocFiles& f) {
    HV_TRACE("ClientFileObj::deleteAssocRecs");
    const std::string key = clientKey();
    const std::string id = fieldText(*clientRec(), "Client_ID");
    // Their own records go here, one file at a time.
    f.payments.delAssocRecsSw = 0;
    f.ledger.setDependantDelete(false);

    for (TranFileObj* tran : std::initializer_list<TranFileObj*>{&f.fees, &f.costs, &f.payments}) {
        NoMirror quiet(*tran);
        // The verify switch has no scope object, so it is put back by hand before the result is
        // tested; an early return placed between the two would leave it off.
        const int verify = tran->verifySw;
        tran->verifySw = 0;
        AlwaysValid all(*tran);
        const bool ok = deleteEach(*tran, [&] { return tran->stepByClient(CT_FIRST); });
        tran->verifySw = verify;
        if (!ok) return false;
    }
    if (!deleteByPrefix(f.ledgerAllocs, key)) return false;
    {
        AlwaysValid all(f.detailAllocs);
        if (!deleteByPrefix(f.detailAllocs, key)) return false;
    }
    {
        AlwaysValid all(f.details);
        if (!deleteByPrefix(f.details, key)) return false;
    }
    {
        AlwaysValid all(f.ledger);
        if (!deleteEach(f.ledger, [&] { return f.ledger.stepByClient(CT_FIRST); })) return false;
    }
    {
        AlwaysValid all(f.funds);
        // Verification is switched back on before the result is examined, so that the failure path
        // has it on again too.
        f.funds.setVerification(false);
        const bool ok = deleteEach(f.funds, [&] { return f.funds.stepByClient(CT_FIRST); });
        f.funds.setVerification(true);
        if (!ok) return false;
    }
    {
        NoMirror quiet(f.billto);
        AlwaysValid all(f.billto);
        if (!deleteEach(f.billto, [&] { return f.billto.stepByClient(CT_FIRST) == 1; })) return false;
    }
    {
        AlwaysValid all(f.split);
        if (!deleteEach(f.split, [&] { return f.split.stepByClient(CT_FIRST); })) return false;
        // The second index finds the client as the split partner of another client. deleteRecordPF
        // refuses such a client, so this matters when deleteRecord is called directly.
        const int before = f.split.setIndex(2);
        f.split.bko.reset();
        clientRec()->clientId().appendBko(&f.split.bko);
        const bool ok = !f.split.searchRecord(0) || f.split.deleteRecord();
        f.split.setIndex(before);
        if (!ok) return false;
    }
    // A client's own rates, then those of other clients that share them.
    const struct {
        ClientDependentFileObj* file;
        int sharedIndex;
    } rates[] = {{&f.clientRates, 2}, {&f.rules, 2}, {&f.costRates, 3}};
    // The shared index numbers must agree with those deleteRecordPF searches. The same step runs
    // twice, first on the file's current index and then on the shared one, and the earlier index
    // is put back before the result is tested.
    for (const auto& r : rates) {
        AlwaysValid all(*r.file);
        if (!deleteEach(*r.file, [&] { return r.file->stepByClient(CT_FIRST); })) return false;
        const int before = r.file->setIndex(r.sharedIndex);
        const bool ok = deleteEach(*r.file, [&] { return r.file->stepByClient(CT_FIRST); });
        r.file->setIndex(before);
        if (!ok) return false;
    }
    for (ClientKeyedFileObj* keyed : std::initializer_list<ClientKeyedFileObj*>{&f.custom, &f.budgets}) {
        AlwaysValid all(*keyed);
        if (!deleteEach(*keyed, [&] { return keyed->stepByClient(CT_FIRST); })) return false;
    }
    {
        // The archive's client delete also takes the payables links of
        // records that came from payables.
        NoMirror quiet(f.archive);
        AlwaysValid all(f.archive);
        const int before = f.archive.setIndex(1);
        // The search key is built anew for each pass, and the id test ends the loop once the
        // search lands on another client's record.
        auto next = [&] {
            f.archive.bko.reset();
            clientRec()->clientId().appendBko(&f.archive.bko);
            return f.archive.searchRecord(1) && sameId(fieldText(*f.archive.rec(), "Client_ID"), id);
        };
        while (next()) {
            // The sequence number is taken before the delete, since it is the means of asking
            // afterwards whether the record is still there. Without that check, a delete that
            // fails would make the loop find the same record without end.
            const uint32_t seqNo = f.archive.getCurrSeqNo();
            f.archive.deleteRecord(1);
            // A delete that failed leaves the record where it was.
            if (f.archive.readSeqNo(seqNo)) {
                f.archive.setIndex(before);
                return false;
            }
        }
        f.archive.setIndex(before);
    }
    {
        AlwaysValid all(f.tracking);
        // The index is selected first because deleteByPrefix matches the key against whichever
        // index is current.
        const int before = f.tracking.setIndex(1);
        const bool ok = deleteByPrefix(f.tracking, key);
        f.tracking.setIndex(before);
        if (!ok) return false;
    }
    {
        // Authorisations are kept for the card processor's records, voided.
        CCAuthFileObj& auth = f.authorisations;
        const int before = auth.setIndex(1);
        auth.changeSet(0);
        auth.clearRecord();
        // The records to void are collected first and rewritten in a second pass, so the walk
        // through the index is finished before any update. Those already marked X are left out.
        std::vector<uint32_t> seqNos;
        for (int d = CT_FIRST; auth.stepSet(key.data(), kIdLen, d); d = CT_NEXT)
            if (fieldText(*auth.rec(), "STATUS") != "X") seqNos.push_back(auth.getCurrSeqNo());
        for (uint32_t seqNo : seqNos) {
            // The walk has moved on, so each record is read again by its sequence number and
            // locked before its status is changed.
            if (!auth.readSeqNo(seqNo) || !auth.lockRecord(CT_LOCK_NOWAIT)) continue;
            auth.authRec()->setStatus('X');
            const bool ok = auth.updateRecord();
            auth.unlockRecord();
            if (!ok) {
                auth.setIndex(before);
                return false;
            }
        }
        auth.setIndex(before);
    }
    return true;
}
