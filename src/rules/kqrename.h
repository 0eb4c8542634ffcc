// The renames of the practice-management conversion, made over the whole
// file table before any data moves. Each catalogue file's stored definition is
// merged with the program's (kqnameconv.h); the client and contact files get
// the renames their new layout calls for (the contact's address goes to its
// first address block, a long state keeps its text in "V15_State"); virtual
// fields of other files follow the fields they copy from; user lookups follow
// the system files the catalogue gained; and the address fields of the client
// and contact files are widened together where the user had lengthened them.
//
// The results live in the table rows: the merged definition replaces the
// row's new definition, the renamed stored definition becomes its old one
// (the reader opens the old data with it), and the row's field map holds the
// renames (upper-case old name -> new name). Rows are (area, file number) of
// the catalogue, or (-1, -1) for a file outside it.
#pragma once

#include <string>
#include <vector>

#include "conversion/hvconv.h"

class ConvLog;
class FileDefObj;

// Both passes over the whole table, then the address-length synchronisation.
// emailFieldName receives the new name of the contact file's old
// "Email_Address" when the merge renamed it, and is left as it is otherwise.
void kqRenameFieldsAndIndexes(std::vector<ConvTableRec>& table, ConvLog* log, std::string& emailFieldName);

// The steps, for the tests.
void kqRenamePass1(ConvTableRec& row, ConvLog* log, std::string& emailFieldName);
void kqRenamePass2(ConvTableRec& row, std::vector<ConvTableRec>& table, ConvLog* log);
// Lookup file numbers of the firm's own fields shift by the system files the
// catalogue gained when it was read from a version-15 one.
void kqUpdateLUFields(FileDefObj& def, int inserted);
// The address lengths of the client and contact files, widened together;
// true when a length changed.
bool kqSyncAddressLengths(ConvTableRec& contact, ConvTableRec& client);
