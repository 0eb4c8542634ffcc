// Archives from outside (a backup made elsewhere, a damaged disk): the input is
// written as an archive, its entries listed, every entry extracted into a
// folder of its own, and the input read as the archive's metadata object.
#include <memory>
#include <string>

#include "backup/archive.h"
#include "backup/arqmeta.h"
#include "fuzz_support.h"
#include "runtime/archive.h"
#include "runtime/memfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        fuzzing::installHandler();
        arqInit();
        return true;
    }();
    (void)ready;
    const std::string archive = fuzzing::writeScratch("input.arq", data, size);
    const std::string out = fuzzing::scratchFolder() + "/out";

    ArqEntryRecord rec;
    rec.archiveHandle = arqOpenHandle(archive, ARQ_READ);
    if (rec.archiveHandle >= 0) {
        for (int rc = arqFirstEntry(rec), n = 0; rc == 0 && rec.nameLength > 0 && n < 100000;
             rc = arqNextEntry(rec), ++n) {
        }
        arqCloseHandle(rec.archiveHandle);
    }
    try {
        if (arqOpenArchive(archive, ARQ_KEEP_PATHS | ARQ_READ_ONLY) == 0) {
            if (arqQueueExtract("*.*", out) == 0) arqProcessQueue();
        }
        arqCloseArchive();
    } catch (const fuzzing::Ended&) {
        arqCloseArchive();
    }
    fuzzing::clearFolder(out, true);

    try {
        HvMemFile file(data, size);
        HvArchive ar(file, HvArchive::load);
        std::unique_ptr<ARQMetaData> meta(ar.readObjectAs<ARQMetaData>());
    } catch (const HvException&) {
        // Not metadata: refused as such.
    } catch (const fuzzing::Ended&) {
    }
    return 0;
}
