// The opening receivable of a billing client, handed over in its record's work
// fields, as ledger records: a balance-forward statement with its detail
// lines, a separate progress statement where a progress bill is part of the
// balance, payments for money on account and for credits, and the allocations
// that apply the paid part of a progress bill to its statement.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "billing/clientfile.h"
#include "billing/ledger.h"
#include "billing/stmtdetail.h"
#include "files/fixedfld.h"
#include "records/basefld.h"
#include "records/dateflds.h"
#include "records/numflds.h"
#include "runtime/errtable.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

// Amounts are rounded to whole cents before most tests, so a real one is at least 0.01 away from
// zero and anything within this margin is floating-point residue.
constexpr double kFuzz = 0.00001;

bool positive(double v) { return v > kFuzz; }
bool negative(double v) { return v < -kFuzz; }
bool nonZero(double v) { return std::fabs(v) >= kFuzz; }

double money(MoneyFld& f) { return roundToCents(f.cvtToDouble()); }

// Copies the raw double into the field's buffer without going through text, so the named field
// must be stored as a double. The rounding here keeps sums and differences worked out below at
// whole cents.
void setMoney(CtRecObj& rec, const char* name, double value) {
    const double v = roundToCents(value);
    std::memcpy(rec.fldRef(name).getBufPtr(), &v, sizeof v);
}
double getMoney(CtRecObj& rec, const char* name) { return rec.fldRef(name).cvtToDouble(); }
void setNumber(CtRecObj& rec, const char* name, long value) {
    rec.fldRef(name).cvtFromStr(std::to_string(value).c_str());
}
void setChar(CtRecObj& rec, const char* name, char c) {
    const char text[2] = {c, '\0'};
    rec.fldRef(name).cvtFromStr(text);
}
// Null or empty text comes back as a blank, so a test such as the one for a 'P' statement type
// simply fails on a field that was not set.
char getChar(CtRecObj& rec, const char* name) {
    const char* t = rec.fldRef(name).cvtToStr();
    return t && t[0] ? t[0] : ' ';
}

}  // namespace

// Works in a fixed order: statements first, because payments store a statement's sequence number,
// then payments, then the allocations that point at both. A balance of all zeros returns true with
// no ledger record added. The first failed open, add or write returns false, and records added
// before it are not taken back here.
bool ClientFileObj::addLedgerRARecords() {
    HV_TRACE("ClientFileObj::addLedgerRARecords");
    ClientRecObj& client = *clientRec();
    // Money taken back (a negative amount on account) is no opening payment:
    // the receivable is written and only the payment is left out below.
    const double unapplied = money(client.unappliedPymt);

    // An empty date falls back to the client's open date for the statement and payment records.
    // The client's own lastPymtDate is left as it is, so _LAST_PYMT_DATE on a statement can be
    // empty while the payments carry the open date.
    DateFld stmtDate, pymtDate;
    stmtDate.copyFrom(client.arStmtDate.isEmpty() ? client.fldDateOpen() : client.arStmtDate);
    pymtDate.copyFrom(client.lastPymtDate.isEmpty() ? client.fldDateOpen() : client.lastPymtDate);

    // Only money on account is part of the last payment; taken-back money
    // would raise it to a payment that was never made.
    const double lastAmount = money(client.lastPymtAmount) - (positive(unapplied) ? unapplied : 0.0);
    // With a last payment of 500 and 200 on account, 300 is kept; with 600 on account the result
    // would be -100 and is held at 0. It goes back into the client because statementHead reads it
    // from there.
    client.lastPymtAmount = MoneyFld(negative(lastAmount) ? 0.0 : lastAmount);

    auto ledger = std::make_unique<LedgerFileObj>(this, 0);
    if (!ledger->isOpen() || !ledger->ledgerRec()) return false;
    LedgerRecObj& rec = *ledger->ledgerRec();
    // The step loads the client's last ledger record into rec, the same record object the
    // statements and payments are built in. Its reference number must therefore be copied out
    // before statementHead clears rec. This runs even when there turns out to be no balance to
    // post.
    if (ledger->stepByClient(CT_LAST)) {
        client.fldRef("Ledg_Reference_Num").copyFrom(rec.fldRef("REFERENCE_NUMBER"));
        if (!writeClient()) return false;
    }

    // These are working copies: credits and progress amounts are split off them below, while the
    // client's own fields keep the values handed over.
    double fees = money(client.arFees), expenses = money(client.arExpenses),
           advances = money(client.arAdvances), finChg = money(client.arFinChg),
           feeTax = money(client.arFeeTax), expTax = money(client.arExpTax), advTax = money(client.arAdvTax),
           progFees = money(client.progFees), progFeeTax = money(client.progFeeTax);
    // A negative unapplied amount counts as nonzero here. If it is the only amount, no statement
    // or payment is added below, and just the statement number is stored at the end.
    if (!nonZero(fees) && !nonZero(expenses) && !nonZero(advances) && !nonZero(finChg) && !nonZero(feeTax) &&
        !nonZero(expTax) && !nonZero(advTax) && !nonZero(progFees) && !nonZero(progFeeTax) &&
        !nonZero(unapplied))
        return true;

    // With numbering per client the opening statement is 1 and a separate progress statement is 2.
    // Otherwise both carry arStmtNumber.
    const bool perClientNumbers = globalsWB().gvNumberingLevel == 'C';
    int32_t stmtNumber = perClientNumbers ? 1 : client.arStmtNumber;

    // Negative balances are credits paid out of the payments below.
    double feeCredit = 0, expCredit = 0, advCredit = 0;
    // Fees of -50 with fee tax of -5 give a feeCredit of 55 and leave both at 0. After these six
    // lines no fee, expense, advance or tax amount is negative; only finChg may still be, and it
    // goes on the statement with its sign.
    if (negative(fees)) feeCredit = -fees, fees = 0;
    if (negative(expenses)) expCredit = -expenses, expenses = 0;
    if (negative(advances)) advCredit = -advances, advances = 0;
    if (negative(feeTax)) feeCredit = roundToCents(feeCredit - feeTax), feeTax = 0;
    if (negative(expTax)) expCredit = roundToCents(expCredit - expTax), expTax = 0;
    if (negative(advTax)) advCredit = roundToCents(advCredit - advTax), advTax = 0;

    // Both stay 0 unless the receivable branch runs, so a client with nothing but credits gets no
    // allocations.
    double progFeePayment = 0, progTaxPayment = 0;
    int32_t stmtSeqNo = 0, progSeqNo = 0;
    // Clears rec and fills what both kinds of statement share. Whatever is still needed from the
    // previous ledger record has to be copied out before this is called.
    auto statementHead = [&] {
        rec.initializeRecord();
        setChar(rec, "RECORD_TYPE", 'S');
        rec.fldRef("CLIENT_ID").copyFrom(client.clientId());
        rec.fldRef("DATE").copyFrom(stmtDate);
        rec.fldRef("_LAST_PYMT_DATE").copyFrom(client.lastPymtDate);
        setMoney(rec, "_LAST_PYMT_AMOUNT", money(client.lastPymtAmount));
    };

    const bool receivable = positive(fees) || positive(expenses) || positive(advances) || positive(feeTax) ||
                            positive(expTax) || positive(advTax) || nonZero(finChg) || nonZero(progFees) ||
                            nonZero(progFeeTax);
    if (receivable) {
        statementHead();
        setNumber(rec, "STATEMENT_NUMBER", stmtNumber);
        if (!nonZero(progFees) && !nonZero(progFeeTax)) {
            setMoney(rec, "FEE_AMOUNT", fees);
            setMoney(rec, "FEE_AMOUNT_DUE", fees);
            setMoney(rec, "FEE_TAX_AMOUNT", feeTax);
            setMoney(rec, "FEE_TAX_AMOUNT_DUE", feeTax);
        }
        // The progress bill less what is still owed: above zero it is the part already paid, below
        // zero the balance exceeds the bill. A bill of 1000 with 400 owed gives 600 paid; with
        // 1300 owed it gives -300.
        progFeePayment = roundToCents(progFees - fees);
        progTaxPayment = roundToCents(progFeeTax - feeTax);
        bool progressHere = false;
        // When neither fee nor tax is owed beyond the progress bill, one statement of type 'P'
        // serves for everything: with 1000 billed and 400 owed its amount is 1000 and its amount
        // due 400.
        if (!negative(progFeePayment) && !negative(progTaxPayment)) {
            setChar(rec, "STATEMENT_TYPE", 'P');
            setMoney(rec, "FEE_AMOUNT", progFees);
            setMoney(rec, "FEE_AMOUNT_DUE", fees);
            setMoney(rec, "FEE_TAX_AMOUNT", progFeeTax);
            setMoney(rec, "FEE_TAX_AMOUNT_DUE", feeTax);
            progressHere = true;
        }
        // A balance above the progress bill stays here; the progress bill
        // itself gets its own statement below.
        if (negative(progFeePayment)) {
            // With 1300 owed on a bill of 1000, this statement takes 300 and fees drops to 1000,
            // which the separate progress statement then shows as due. The tax is split the same
            // way on its own, so one excess is enough to cause a second statement.
            const double excess = -progFeePayment;
            setMoney(rec, "FEE_AMOUNT", excess);
            setMoney(rec, "FEE_AMOUNT_DUE", excess);
            fees = roundToCents(fees - excess);
        }
        if (negative(progTaxPayment)) {
            const double excess = -progTaxPayment;
            setMoney(rec, "FEE_TAX_AMOUNT", excess);
            setMoney(rec, "FEE_TAX_AMOUNT_DUE", excess);
            feeTax = roundToCents(feeTax - excess);
        }
        // Amount and amount due are equal for these five, since only fees and fee tax can be
        // partly paid through a progress bill.
        for (const auto& [amount, due, value] : {std::tuple{"EXPENSE_AMOUNT", "EXPENSE_AMOUNT_DUE", expenses},
                                                 std::tuple{"ADVANCE_AMOUNT", "ADVANCE_AMOUNT_DUE", advances},
                                                 std::tuple{"EXP_TAX_AMOUNT", "EXP_TAX_AMOUNT_DUE", expTax},
                                                 std::tuple{"ADV_TAX_AMOUNT", "ADV_TAX_AMOUNT_DUE", advTax},
                                                 std::tuple{"FINCHG_AMOUNT", "FINCHG_AMOUNT_DUE", finChg}}) {
            setMoney(rec, amount, value);
            setMoney(rec, due, value);
        }
        if (!ledger->addRecordOrFail()) return false;
        // The sequence number is taken right after the add, before another ledger record is added.
        // Payments refer to stmtSeqNo and allocations to progSeqNo, and here both can be the same
        // statement.
        stmtSeqNo = int32_t(ledger->getCurrSeqNo());
        if (getChar(rec, "STATEMENT_TYPE") == 'P') progSeqNo = stmtSeqNo;

        {
            // rec still holds the statement just added, and the lines take their client and
            // reference number from it. This block therefore has to come before the progress
            // statement reuses rec.
            StmtDetailFileObj details(ledger.get(), 0);
            if (!details.isOpen() || !details.rec()) return false;
            CtRecObj& line = *details.rec();
            line.initializeRecord();
            line.fldRef("CLIENT_ID").copyFrom(rec.fldRef("CLIENT_ID"));
            line.fldRef("LEDGER_REF_NUM").copyFrom(rec.fldRef("REFERENCE_NUMBER"));
            // The fee line's RECORD_TYPE is a number from the client, with getPrimTkpr() standing
            // in when arFeeTkpr is 0; the expense and advance lines use fixed types.
            const int feeTkpr = client.arFeeTkpr != 0 ? client.arFeeTkpr : client.getPrimTkpr();
            // A 'P' statement gets no fee line, and tax and finance charges get no line on either
            // kind of statement.
            const struct {
                bool wanted;
                int type;
                const char *amount, *due;
            } lines[] = {
                {nonZero(getMoney(rec, "FEE_AMOUNT")) && getChar(rec, "STATEMENT_TYPE") != 'P', feeTkpr,
                 "FEE_AMOUNT", "FEE_AMOUNT_DUE"},
                {nonZero(getMoney(rec, "EXPENSE_AMOUNT")), 1003, "EXPENSE_AMOUNT", "EXPENSE_AMOUNT_DUE"},
                {nonZero(getMoney(rec, "ADVANCE_AMOUNT")), 1013, "ADVANCE_AMOUNT", "ADVANCE_AMOUNT_DUE"},
            };
            for (const auto& l : lines) {
                if (!l.wanted) continue;
                setNumber(line, "RECORD_TYPE", l.type);
                setMoney(line, "AMOUNT", getMoney(rec, l.amount));
                setMoney(line, "AMOUNT_DUE", getMoney(rec, l.due));
                if (!details.addRecordPF()) {
                    details.reportError(hverr::FILE_ADD, 0, "Duplicate Key");
                    return false;
                }
            }
        }

        // Reached when fee or tax was owed beyond the bill. By now fees and feeTax hold no more
        // than the billed amounts, so they are the amounts due here. No detail lines are written
        // for this statement.
        if (!progressHere && (positive(progFees) || positive(progFeeTax))) {
            statementHead();
            setChar(rec, "STATEMENT_TYPE", 'P');
            if (perClientNumbers) stmtNumber = 2;
            setNumber(rec, "STATEMENT_NUMBER", stmtNumber);
            if (positive(progFees)) {
                setMoney(rec, "FEE_AMOUNT", progFees);
                setMoney(rec, "FEE_AMOUNT_DUE", fees);
            }
            if (positive(progFeeTax)) {
                setMoney(rec, "FEE_TAX_AMOUNT", progFeeTax);
                setMoney(rec, "FEE_TAX_AMOUNT_DUE", feeTax);
            }
            if (!ledger->addRecordOrFail()) return false;
            progSeqNo = int32_t(ledger->getCurrSeqNo());
        }
    } else if (positive(unapplied) || positive(feeCredit) || positive(expCredit) || positive(advCredit)) {
        // Payments hang on a statement even when nothing is owed.
        statementHead();
        // This statement carries no amounts; it is added for the sequence number that the payments
        // below store as STATEMENT_ID.
        setNumber(rec, "STATEMENT_NUMBER", stmtNumber);
        if (!ledger->addRecordOrFail()) return false;
        stmtSeqNo = int32_t(ledger->getCurrSeqNo());
    }

    // Adds one payment, where left is the part of amount not applied to a statement. It must run
    // after stmtSeqNo is set, and it leaves the new payment in rec for the allocations to read.
    auto addPayment = [&](char type, double amount, double left) {
        rec.initializeRecord();
        setChar(rec, "RECORD_TYPE", 'P');
        setChar(rec, "PAYMENT_TYPE", type);
        rec.fldRef("CLIENT_ID").copyFrom(client.clientId());
        rec.fldRef("DATE").copyFrom(pymtDate);
        setNumber(rec, "STATEMENT_NUMBER", stmtNumber);
        setNumber(rec, "STATEMENT_ID", stmtSeqNo);
        setMoney(rec, "PAYMENT_AMOUNT", amount);
        setMoney(rec, "PAYMENT_LEFT", left);
        return ledger->addRecordOrFail();
    };
    if (positive(unapplied) && !addPayment('R', unapplied, unapplied)) return false;
    // The fee payment covers what stays unapplied (the credit) and what is
    // applied to the progress statement, so it equals its left amount plus
    // its allocations.
    const double applied =
        (positive(progFeePayment) ? progFeePayment : 0.0) + (positive(progTaxPayment) ? progTaxPayment : 0.0);
    // With fees of -50 and a progress bill of 200, feeCredit is 50 and applied is 200: the payment
    // is 250, 50 of it is left and 200 is allocated.
    const double feePayment = roundToCents(feeCredit + applied);
    if (positive(feePayment)) {
        if (!addPayment('F', feePayment, feeCredit)) return false;
        if (positive(applied)) {
            LedgerAllocFileObj allocs(ledger.get(), 0);
            if (!allocs.isOpen() || !allocs.allocRec()) return false;
            CtRecObj& alloc = *allocs.allocRec();
            alloc.initializeRecord();
            alloc.fldRef("CLIENT_ID").copyFrom(rec.fldRef("CLIENT_ID"));
            alloc.fldRef("MAIN_REF_NUM").copyFrom(rec.fldRef("REFERENCE_NUMBER"));
            // progSeqNo is set whenever this is reached: a positive paid part means the bill
            // exceeds a balance that is not negative, so a progress statement was added above.
            setNumber(alloc, "APPLYTO_SEQNO", progSeqNo);
            alloc.fldRef("DATE").copyFrom(pymtDate);
            setChar(alloc, "ALLOC_TYPE", 'P');
            alloc.fldRef("PROGRESS_SW").cvtFromStr("Y");
            // Fee and tax parts become separate allocations under types 1 and 1024. A part that is
            // zero or negative is passed over, as when the fee was partly paid but tax is owed
            // beyond the bill.
            for (const auto& [type, amount] :
                 {std::pair{1, progFeePayment}, std::pair{1024, progTaxPayment}}) {
                if (!positive(amount)) continue;
                setNumber(alloc, "RECORD_TYPE", type);
                setMoney(alloc, "AMOUNT", amount);
                if (!allocs.addRecordPF()) {
                    allocs.reportError(hverr::FILE_ADD, 0, "Duplicate Key");
                    return false;
                }
            }
        }
    }
    if (positive(expCredit) && !addPayment('E', expCredit, expCredit)) return false;
    if (positive(advCredit) && !addPayment('A', advCredit, advCredit)) return false;

    // Stores the last number used, which is 2 when a separate progress statement was made under
    // numbering per client.
    client.setStatementNum(stmtNumber);
    return writeClient();
}
