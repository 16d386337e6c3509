/*
 * Implements ByteSource for a window of a disk file, a block of memory and a set of user
 * callbacks, plus a view type that lets several readers share one source. The file and memory
 * sources share BoundedSource's position and size checks, while the user source passes each call
 * on to the callbacks. SharedByteSource keeps its source inside a shared unique_ptr, so release
 * can empty it while views still hold the shared pointer; from then on those views fail. The open
 * functions report failure through fail and answer null.
 */
#include "byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "error.h"

namespace tw {

namespace {

// Reading position and bounds of a source of known size.
class BoundedSource : public ByteSource {
public:
    explicit BoundedSource(int64_t size) : size_(size) {}
    bool seek(int64_t position) override {
        // A position equal to the size is allowed, and reads from there answer 0.
        if (position < 0 || position > size_) return false;
        pos_ = position;
        return true;
    }
    int64_t position() const override { return pos_; }
    int64_t size() const override { return size_; }

protected:
    // Caps a request at the bytes left. pos_ never passes size_, so the result is never negative.
    size_t readable(size_t wanted) const { return static_cast<size_t>(std::min<int64_t>(wanted, size_ - pos_)); }
    const int64_t size_;
    int64_t pos_ = 0;
};

class FileSource final : public BoundedSource {
public:
    // Takes ownership of fd, which the destructor closes. Positions are relative to base_, the
    // window's start within the file.
    FileSource(int fd, int64_t base, int64_t size) : BoundedSource(size), fd_(fd), base_(base) {}
    ~FileSource() override { ::close(fd_); }

    int64_t read(void *buffer, size_t size) override {
        size_t want = readable(size);
        if (want == 0) return 0;
        ssize_t n;
        // pread reads at base_ + pos_ without moving the descriptor's own offset, and it is
        // retried when interrupted by a signal. A short read advances pos_ only by what arrived.
        do n = ::pread(fd_, buffer, want, base_ + pos_);
        while (n < 0 && errno == EINTR);
        if (n < 0) return -1;
        pos_ += n;
        return n;
    }

private:
    int fd_;
    int64_t base_;
};

class MemorySource final : public BoundedSource {
public:
    MemorySource(const uint8_t *data, int64_t size) : BoundedSource(size), data_(data) {}
    int64_t read(void *buffer, size_t size) override {
        size_t n = readable(size);
        // The memory is not owned or copied here, so the caller must keep it alive while the
        // source is used.
        std::memcpy(buffer, data_ + pos_, n);
        pos_ += n;
        return static_cast<int64_t>(n);
    }

private:
    const uint8_t *data_;
};

class UserSource final : public ByteSource {
public:
    UserSource(const BASS_FILEPROCS &procs, void *user) : procs_(procs), user_(user) {}
    ~UserSource() override {
        if (procs_.close) procs_.close(user_);
    }
    int64_t read(void *buffer, size_t size) override {
        // The request is capped at 1<<30 bytes so it fits a DWORD, and a callback answer of all
        // bits set is taken as an error.
        DWORD n = procs_.read(buffer, static_cast<DWORD>(std::min<size_t>(size, 1u << 30)), user_);
        if (n == static_cast<DWORD>(-1)) return -1;
        pos_ += n;
        return n;
    }
    bool seek(int64_t position) override {
        // Without a seek callback, every seek fails and the position stays where it was.
        if (position < 0 || !procs_.seek || !procs_.seek(static_cast<QWORD>(position), user_)) return false;
        pos_ = position;
        return true;
    }
    int64_t position() const override { return pos_; }
    int64_t size() const override {
        if (!procs_.length) return -1;
        QWORD n = procs_.length(user_);
        // A reported length of 0 is treated as unknown.
        return n == 0 ? -1 : static_cast<int64_t>(n);
    }

private:
    BASS_FILEPROCS procs_;
    void *user_;
    int64_t pos_ = 0;
};

// A reader of a shared source that keeps its own position.
class SourceView final : public ByteSource {
public:
    explicit SourceView(std::shared_ptr<std::unique_ptr<ByteSource>> base) : base_(std::move(base)) {}
    int64_t read(void *buffer, size_t size) override {
        ByteSource *b = base_->get();
        // The shared base is moved only when another reader has left it elsewhere. Once release
        // has emptied the base, every read answers -1.
        if (!b || (b->position() != pos_ && !b->seek(pos_))) return -1;
        const int64_t n = b->read(buffer, size);
        // An error (-1) or an end (0) leaves the view's position unchanged.
        if (n > 0) pos_ += n;
        return n;
    }
    bool seek(int64_t position) override {
        ByteSource *b = base_->get();
        // A seek only records the position, and the base is moved on the next read. The position
        // is checked against the size only when the size is known.
        if (!b || position < 0 || (b->size() >= 0 && position > b->size())) return false;
        pos_ = position;
        return true;
    }
    int64_t position() const override { return pos_; }
    int64_t size() const override { return base_->get() ? base_->get()->size() : -1; }

private:
    std::shared_ptr<std::unique_ptr<ByteSource>> base_;
    int64_t pos_ = 0;
};

}  // namespace

SharedByteSource::SharedByteSource(std::unique_ptr<ByteSource> base)
    : base_(std::make_shared<std::unique_ptr<ByteSource>>(std::move(base))) {}

std::unique_ptr<ByteSource> SharedByteSource::view() const { return std::make_unique<SourceView>(base_); }

// Moves the source out of the shared holder, which leaves null there for every existing view.
std::unique_ptr<ByteSource> SharedByteSource::release() { return std::move(*base_); }

std::unique_ptr<ByteSource> open_file_source(const char *path, QWORD offset, QWORD length) {
    if (!path || !*path) return fail<std::unique_ptr<ByteSource>>(BASS_ERROR_FILEOPEN, nullptr);
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail<std::unique_ptr<ByteSource>>(BASS_ERROR_FILEOPEN, nullptr);
    struct stat st {};
    // Only regular files are accepted, and the offset may not pass the end. Every failure path
    // closes the descriptor.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<QWORD>(st.st_size) < offset) {
        ::close(fd);
        return fail<std::unique_ptr<ByteSource>>(BASS_ERROR_FILEOPEN, nullptr);
    }
    int64_t available = st.st_size - static_cast<int64_t>(offset);
    // A length of 0 means up to the end, and a length past the end is cut down. For a 1000-byte
    // file at offset 200, length 0 or 1000 both give 800.
    int64_t size = length ? std::min<int64_t>(available, static_cast<int64_t>(length)) : available;
    return std::make_unique<FileSource>(fd, static_cast<int64_t>(offset), size);
}

std::unique_ptr<ByteSource> open_memory_source(const void *data, QWORD length) {
    if (!data || length == 0) return fail<std::unique_ptr<ByteSource>>(BASS_ERROR_ILLPARAM, nullptr);
    return std::make_unique<MemorySource>(static_cast<const uint8_t *>(data), static_cast<int64_t>(length));
}

std::unique_ptr<ByteSource> open_user_source(const BASS_FILEPROCS *procs, void *user) {
    if (!procs || !procs->read) return fail<std::unique_ptr<ByteSource>>(BASS_ERROR_ILLPARAM, nullptr);
    return std::make_unique<UserSource>(*procs, user);
}

std::unique_ptr<ByteSource> open_source(BOOL mem, const void *file, QWORD offset, QWORD length) {
    // For memory, the start is the data pointer plus the offset. A length of 0 fails there, unlike
    // a file, where it means the rest of the file.
    if (mem) return open_memory_source(static_cast<const uint8_t *>(file) + offset, length);
    return open_file_source(static_cast<const char *>(file), offset, length);
}

}  // namespace tw
