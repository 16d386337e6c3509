// The named shared block between the visualization host's data thread and
// the plug-in driver's drawer thread: a POSIX shared memory object (mode
// 0600) and a named semaphore, ShareName + "_SMMutex", that is the block's
// mutex. POSIX names are seen by every user of the machine, so the default
// name carries the user id, and an object found under the name is taken
// only when it is ours; it is then resized and zeroed, so a crashed run's
// leftover is never mapped short. A leftover semaphore is never trusted (it
// may have been held when its run died): it is removed and made anew. The
// creator removes both names when it closes.
//
// Not thread-safe: one thread opens, maps and closes; the views and the
// semaphore are what other threads share.
#pragma once

#include <semaphore.h>

#include <cstdint>
#include <string>

#include "twwin.h"

class TfisSharedMemory {
public:
    // "/VisOutSharedMemory.<uid>"
    static std::string DefaultShareName();

    // Registers the message "WM_SendingData".
    explicit TfisSharedMemory(std::string share_name = DefaultShareName());
    ~TfisSharedMemory();
    TfisSharedMemory(const TfisSharedMemory &) = delete;
    TfisSharedMemory &operator=(const TfisSharedMemory &) = delete;

    std::string ShareName;
    uint32_t Size = 0;
    bool ReadOnly = false;

    // The object ShareName at Size zeroed bytes and the semaphore at 1. Either failure undoes both
    // and answers false, as does a mapping that is open already.
    bool OpenMapping();
    // The whole object, writable unless ReadOnly; null without a mapping or on failure.
    uint8_t *MapView();
    void UnmapView(uint8_t *view);
    // Closes the object and the semaphore and removes both names.
    void CloseMapping();
    // Removes both names but keeps the object, its views and the semaphore for the rest of the
    // process: a drawer thread that never ended may still use them.
    void KeepForStuckReader();

    UINT MessageId() const { return message_id_; }
    sem_t *Mutex() const { return mutex_; }
    std::string MutexName() const { return ShareName + "_SMMutex"; }
    // errno of the last failure of OpenMapping or MapView.
    int LastError() const { return last_error_; }

private:
    int open_object();
    sem_t *open_semaphore();
    bool fail();

    UINT message_id_;
    int fd_ = -1;
    sem_t *mutex_ = nullptr;
    int last_error_ = 0;
};

// Takes the record's mutex, waiting at most `ms`: its holders keep it only
// around writing or copying one frame, so a longer wait means a frame to skip.
bool LockRecordMutex(sem_t *mutex, int ms);
