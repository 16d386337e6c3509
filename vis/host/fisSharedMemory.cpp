#include "fisSharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "vis_records.h"

std::string TfisSharedMemory::DefaultShareName() {
    return "/" + std::string(vis_record::kName) + "." + std::to_string(geteuid());
}

TfisSharedMemory::TfisSharedMemory(std::string share_name)
    : ShareName(std::move(share_name)), message_id_(twRegisterWindowMessage(kVisMessageName)) {}

TfisSharedMemory::~TfisSharedMemory() { CloseMapping(); }

bool TfisSharedMemory::fail() {
    last_error_ = errno;
    return false;
}

// A descriptor of the object at Size zeroed bytes, or -1 with errno set.
int TfisSharedMemory::open_object() {
    const char *name = ShareName.c_str();
    // A leftover may vanish between the two opens: then it is made anew.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd < 0 && errno == EEXIST) {
            fd = shm_open(name, O_RDWR, 0);
            if (fd < 0 && errno == ENOENT) continue;
            if (fd < 0) return -1;
            struct stat st {};
            if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || !S_ISREG(st.st_mode)) {
                close(fd);
                errno = EACCES;  // another user's object under our name: never ours to map
                return -1;
            }
            // Cut to nothing first, so that every byte comes back zero.
            if (fchmod(fd, 0600) != 0 || ftruncate(fd, 0) != 0) {
                const int error = errno;
                close(fd);
                errno = error;
                return -1;
            }
        }
        if (fd < 0) return -1;
        if (ftruncate(fd, Size) != 0) {
            const int error = errno;
            close(fd);
            shm_unlink(name);
            errno = error;
            return -1;
        }
        return fd;
    }
    return -1;
}

// The semaphore at 1, or SEM_FAILED with errno set.
sem_t *TfisSharedMemory::open_semaphore() {
    const std::string name = MutexName();
    sem_t *semaphore = sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 1);
    // Only its owner can remove a leftover from the sticky folder; another user's stays, and we fail.
    if (semaphore == SEM_FAILED && errno == EEXIST && sem_unlink(name.c_str()) == 0)
        semaphore = sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 1);
    return semaphore;
}

bool TfisSharedMemory::OpenMapping() {
    if (fd_ >= 0) {
        errno = EBUSY;
        return fail();
    }
    const int fd = open_object();
    if (fd < 0) return fail();
    sem_t *semaphore = open_semaphore();
    if (semaphore == SEM_FAILED) {
        const int error = errno;
        close(fd);
        shm_unlink(ShareName.c_str());
        errno = error;
        return fail();
    }
    fd_ = fd;
    mutex_ = semaphore;
    return true;
}

uint8_t *TfisSharedMemory::MapView() {
    if (fd_ < 0) return nullptr;
    void *view = mmap(nullptr, Size, ReadOnly ? PROT_READ : PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (view == MAP_FAILED) {
        fail();
        return nullptr;
    }
    return static_cast<uint8_t *>(view);
}

void TfisSharedMemory::UnmapView(uint8_t *view) {
    if (fd_ >= 0 && view) munmap(view, Size);
}

void TfisSharedMemory::CloseMapping() {
    if (fd_ >= 0) {
        close(fd_);
        shm_unlink(ShareName.c_str());
        fd_ = -1;
    }
    if (mutex_) {
        sem_close(mutex_);
        sem_unlink(MutexName().c_str());
        mutex_ = nullptr;
    }
}

void TfisSharedMemory::KeepForStuckReader() {
    if (fd_ >= 0) {
        shm_unlink(ShareName.c_str());
        close(fd_);  // the views stay without it
        fd_ = -1;
    }
    if (mutex_) sem_unlink(MutexName().c_str());
    mutex_ = nullptr;  // left open on purpose
}

bool LockRecordMutex(sem_t *mutex, int ms) {
    if (sem_trywait(mutex) == 0) return true;
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += static_cast<long>(ms) * 1'000'000;
    until.tv_sec += until.tv_nsec / 1'000'000'000;
    until.tv_nsec %= 1'000'000'000;
    while (sem_timedwait(mutex, &until) != 0)
        if (errno != EINTR) return false;
    return true;
}
