// Where an encoded file's bytes come from: a file on disk (optionally a
// window of it), a block of memory the caller keeps, or the caller's own
// read/seek callbacks. Decoders read through this and nothing else.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <string>

#include "bass.h"

namespace tw {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Answers the bytes read, 0 at the end, -1 on an error.
    virtual int64_t read(void *buffer, size_t size) = 0;
    virtual bool seek(int64_t position) = 0;
    virtual int64_t position() const = 0;
    // -1 when not known.
    virtual int64_t size() const = 0;
};

// Each answers null and sets the thread's error code on failure.
std::unique_ptr<ByteSource> open_file_source(const char *path, QWORD offset, QWORD length);
std::unique_ptr<ByteSource> open_memory_source(const void *data, QWORD length);
std::unique_ptr<ByteSource> open_user_source(const BASS_FILEPROCS *procs, void *user);

// One source read by several readers, each with a position of its own
// (used by one thread at a time, like the decoder that owns them).
class SharedByteSource {
public:
    explicit SharedByteSource(std::unique_ptr<ByteSource> base);
    // A reader starting at position 0.
    std::unique_ptr<ByteSource> view() const;
    // Gives the source back; readers made before then read nothing more.
    std::unique_ptr<ByteSource> release();

private:
    std::shared_ptr<std::unique_ptr<ByteSource>> base_;
};

// The BASS_StreamCreateFile / BASS_MusicLoad way of naming a source.
std::unique_ptr<ByteSource> open_source(BOOL mem, const void *file, QWORD offset, QWORD length);

}  // namespace tw
