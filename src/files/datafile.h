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
    ~DataFileObj() override;

    // The name of the system's lock file; billing's here.
    virtual std::string lockFileName() const { return "wblock.dat"; }
    // Takes one use of the lock file through the process's holder of it: the
    // process's first use opens and locks it (waiting while another program
    // holds it); the last use given back, by whichever object, releases it.
    virtual void lockSystemFile();
    // Gives one of this object's uses back; the object's remaining uses go back
    // when it is destroyed.
    virtual void unlockSystemFile();
    // Writes the own record object over the current record.
    virtual bool updateRecord();

    // The open lock file while this object holds a use; null otherwise.
    MainFileObj* lockFile() const;

private:
    SystemLockHolder* holder_ = nullptr;
    int32_t uses_ = 0;  // uses this object holds, of round_
    uint64_t round_ = 0;
};
