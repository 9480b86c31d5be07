#pragma once
// The import's tag reading: one reader per job behind the process-wide tag-read lock, a
// re-entrant lock that lets one job at a time read a file. Only the import's tag jobs take it.

#include "engine/uId3AccessBass.h"

#include <QString>
#include <memory>

class TID3Access {
public:
    TID3Access();
    // Frees the reader, then gives up every hold this object still has on the lock.
    ~TID3Access();
    TID3Access(const TID3Access &) = delete;
    TID3Access &operator=(const TID3Access &) = delete;

    // Takes the tag-read lock (again, when this thread holds it already).
    void lock();
    // Gives up one hold of this object; nothing when it holds none.
    void unlock();
    bool IsLocked() const { return FLockCount > 0; }
    // This object's holds.
    int LockCount() const { return FLockCount; }
    // Holds of the whole process.
    static int ProcessLockCount();

    // A hold for a scope.
    class THold {
    public:
        explicit THold(TID3Access &access) : FAccess(access) { FAccess.lock(); }
        ~THold() { FAccess.unlock(); }
        THold(const THold &) = delete;
        THold &operator=(const THold &) = delete;

    private:
        TID3Access &FAccess;
    };

    // Reads the file under the lock when it exists; otherwise the reader keeps what it had.
    void setFilename(const QString &source);
    const QString &filename() const { return FFilename; }
    void setActive(bool value);
    bool active() const { return Factive; }
    TID3AccessBase &d() { return *FID3AccessBass; }
    TID3AccessBass &reader() { return *FID3AccessBass; }

    // Stored settings.
    int ID3V2Encoding() const { return FID3V2Encoding; }
    void setID3V2Encoding(int value) { FID3V2Encoding = value; }
    int ID3V2Format() const { return FID3V2Format; }
    void setID3V2Format(int value) { FID3V2Format = value; }
    bool IncludeTrackCount() const { return FIncludeTrackCount; }
    void setIncludeTrackCount(bool value) { FIncludeTrackCount = value; }
    bool IncludeDiscCount() const { return FIncludeDiscCount; }
    void setIncludeDiscCount(bool value) { FIncludeDiscCount = value; }

    static bool isValidGain(float trackGain, float albumGain)
    {
        return TID3AccessBase::isValidGain(trackGain, albumGain);
    }

private:
    int FLockCount = 0;
    QString FFilename;
    bool FIncludeDiscCount = false;
    int FID3V2Format = 0;
    int FID3V2Encoding = 0;
    bool FIncludeTrackCount = false;
    bool Factive = false;
    std::unique_ptr<TID3AccessBass> FID3AccessBass;
};
