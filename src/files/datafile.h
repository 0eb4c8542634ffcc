// A system's flat data file that takes its system's lock file around changes.
//
// The lock files of the data folder ("wblock.dat", "gllock.dat", "aplock.dat",
// "trlock.dat", "hvilock.dat") are held through their bytes 0 to 3; behind them
// the holder writes its owner record (user id, login number, traceback) so that
// a waiting user is told who holds the file.
#pragma once

#include <memory>
#include <string>

#include "files/hvfile.h"

class DataFileObj : public MainFileObj {
public:
    DataFileObj(const std::string& fileName, int32_t openFlags);

    // The name of the system's lock file; billing's here.
    virtual std::string lockFileName() const { return "wblock.dat"; }
    // Takes one use of the lock file: the process's first use opens and locks it
    // (waiting while another program holds it). The last unlockSystemFile must
    // come through the object that took the first use.
    virtual void lockSystemFile();
    virtual void unlockSystemFile();
    // Writes the own record object over the current record.
    virtual bool updateRecord();

    MainFileObj* lockFile() const { return lockFile_.get(); }

private:
    std::unique_ptr<MainFileObj> lockFile_;
    std::atomic<int32_t>* useCount_ = nullptr;
};
