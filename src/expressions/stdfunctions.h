// The standard function table: every built-in function of the expression
// language, registered once per evaluator facade.
//
// The table is filled by registration functions, one per group of built-in
// functions; each creates its descriptors and adds them with
// FunctionTable::add. The table sorts itself, so the order of registration has
// no effect on lookup. A further group is added by writing its registration
// function and calling it from the StandardFunctionTable constructor.
#pragma once

#include "expressions/function.h"

class StandardFunctionTable : public FunctionTable {
public:
    StandardFunctionTable();
};

// The numeric and conversion functions (ABS, ASC, SIGN, FirstNz, INSTR, INT,
// ISBLANK, LEN, VAL, MOD, CHECKMIN, CVBOOL, CVINT2, CVINT4, CVDBL, RNDPENNY)
// and the conditional and selection functions IFF, IFF$, PICKN and PICKN$,
// which the parser compiles into jumps.
void registerNumericFunctions(FunctionTable& table);

// The date and time functions: MKTIME, TIMENUM, HOUR, MINUTE, SECOND,
// ISBLANK_TIME, BLANK_TIME, TIME$, MKDATE, DATENUM, DOW, DAY, MONTH, YEAR,
// BEGMONTH, ENDMONTH, BEGYEAR, ENDYEAR, ISBLANK_DATE, BLANK_DATE, DATE$, DOW$
// and MONTH$.
void registerDateFunctions(FunctionTable& table);

// The string functions: CHR$, FROM$, LCASE$, LEFT$, LTRIM$, MID$, RIGHT$,
// RTRIM$, SPACE$, STR$, STRING$, UCASE$, UPTO$, CITYSTATEZIP$, FMT$, REVERSE$,
// GETENV$ and PICK$.
void registerStringFunctions(FunctionTable& table);

// The name, mark-up, user, contact and token functions: FWDCLNAM$, REVCLNAM$,
// LASTNAME$, FIRSTNAME$, SWAPNAME$, BOLD$, ITALIC$, ULINE$, STRIKE$, SHADE$,
// EXCLUDE$, UserId$, UserName$, VerifId$, the contact phone, address and e-mail
// label functions, TokenCount, ContainsToken, GetToken$, AddToken$ and
// DeleteToken$.
void registerNameFunctions(FunctionTable& table);

// How many nested evaluations (EVAL, EVAL$, CatEVAL$ inside the text of
// another) may be in progress at once on one thread; a deeper one gives 0 or
// the empty text.
inline constexpr int kMaxNestedEvaluations = 32;

// The nested-evaluation and variable functions: EVAL, EVAL$, CatEVAL$, ASSIGN,
// DUMP and FIELDNAME. The nested evaluations reach the parser through the table.
void registerEvalFunctions(FunctionTable& table);
