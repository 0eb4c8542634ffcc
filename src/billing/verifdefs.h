// The verification lists of the billing batch operations: one record per
// client or per printed line, filed under the user who ran the operation, so
// the list can be printed and checked. The programs that write the lists live
// elsewhere; these definitions are what the billing conversion compares the
// definitions stored in the data files with. Each file has one unique index,
// the user then "Entry Order", so one user's list reads back in written order.
#pragma once

#include "records/filedef.h"

// Updating statements, and undoing it (flag 1). The flag only chooses the
// display name; both layouts are the same.
class UpdStmtVerFileDefObj : public FileDefObj {
public:
    explicit UpdStmtVerFileDefObj(bool undo);
    void addFieldsIndexes() override;
};

// Writing off balances, and reversing it (flag 1); as above, the flag only
// chooses the display name.
class WrtOffVerFileDefObj : public FileDefObj {
public:
    explicit WrtOffVerFileDefObj(bool reverse);
    void addFieldsIndexes() override;
};

// The lists kept as preformatted lines: the user and one line of text.
class WrtUpDnVerFileDefObj : public FileDefObj {
public:
    void addFieldsIndexes() override;
};

class FlatFeeVerFileDefObj : public FileDefObj {
public:
    void addFieldsIndexes() override;
};

// Its lines are wider than the other line lists': 160 characters, not 132.
class SplitFeeVerFileDefObj : public FileDefObj {
public:
    void addFieldsIndexes() override;
};

class TransfVerFileDefObj : public FileDefObj {
public:
    void addFieldsIndexes() override;
};

// The program's one definition of each list, laid out on first use; the data
// file of each is given beside it.
inline constexpr const char* UPD_STMT_VERIF_FILE = "w9uverif";
inline constexpr const char* UNDO_UPD_STMT_VERIF_FILE = "w9vverif";
inline constexpr const char* WRT_OFF_VERIF_FILE = "w9overif";
inline constexpr const char* REV_WRT_OFF_VERIF_FILE = "w9rverif";
inline constexpr const char* WRT_UP_DN_VERIF_FILE = "w9wverif";
inline constexpr const char* FLAT_FEE_VERIF_FILE = "w9averif";
inline constexpr const char* SPLIT_FEE_VERIF_FILE = "w9sverif";
inline constexpr const char* TRANSF_VERIF_FILE = "w9tverif";

UpdStmtVerFileDefObj& updStmtVerFileDef();
UpdStmtVerFileDefObj& undoUpdStmtVerFileDef();
WrtOffVerFileDefObj& wrtOffVerFileDef();
WrtOffVerFileDefObj& revWrtOffVerFileDef();
WrtUpDnVerFileDefObj& wrtUpDnVerFileDef();
FlatFeeVerFileDefObj& flatFeeVerFileDef();
SplitFeeVerFileDefObj& splitFeeVerFileDef();
TransfVerFileDefObj& transfVerFileDef();
