// The start-up of the practice-management file layer: the process's catalogue
// "wkq3lst.dat", the practice-management side of the billing files' links
// (mirror files by id, the secured-client search, the archived-mirror switch),
// the links through which the journal, fee and cost files reach billing's
// note, fee, cost and archive files, and the practice-management evaluator of
// computed fields.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "billing/wblinks.h"

class KQFileListObj;

// The practice-management side of the billing files' links.
class KQPracticeLinks : public PracticeLinks {
public:
    // Mirror files open through the practice-management file manager, without
    // mirroring of their own.
    std::unique_ptr<SyncFileObj> openFile(const std::string& mirrorId, uint32_t flags) override;
    // On the journal: its client's billing note.
    int searchW9Case(SyncFileObj& journal, const std::string& clientId) override;
    // The exact (client, user) pair of the secure-client file.
    int searchCase(SyncFileObj& secureCases, const std::string& clientId, const std::string& userId) override;
    // The catalogue's archive-delete switch: whether deleting an archived
    // billing fee or cost also deletes its practice-management copy. 0
    // without a catalogue; the setter changes the process's catalogue object
    // only (its next write keeps it).
    int archivedMirror() override;
    void setArchivedMirror(int on) override;
};

// Reads the catalogue of the data root (a folder prefix ending in a
// backslash, empty for the data folder) when practice management is installed
// there (its catalogue exists; none is created), makes it the process's
// catalogue, and installs the links (both ways), the secured-client cache and the
// evaluator. Called once the data folder is known. True when a catalogue was
// read.
bool startPracticeLayer(const std::string& dataRoot);
// Takes the catalogue, the links and the cache out again (the evaluator stays).
void stopPracticeLayer();
// The process's catalogue object; null before startPracticeLayer found one.
KQFileListObj* kqFileList();
