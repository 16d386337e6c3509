/*
 * Converts any file the player plays to WAV or FLAC: a decoding channel from the engine or an
 * add-on feeds blocks to libsndfile on a worker thread, writing a hidden temporary file beside the
 * target. Only once the encoder has closed and the data is synced is the temporary renamed over
 * the target and the folder synced, so the target is either the old file or the complete new one.
 * The worker reads cancel_ before each block and stores progress_ relaxed; the destructor cancels
 * and joins.
 */
#include "file_converter.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <cerrno>
#include <random>
#include <system_error>
#include <vector>

#include "addon_calls.h"
#include "dynamic_bass.h"
#include "media_kinds.h"

namespace {

// Frames per read: the buffer is 16384 × channels × sample size, e.g. 64 KiB for 16-bit stereo and
// 128 KiB for float stereo.
constexpr size_t kBlockFrames = 16384;
constexpr double kFlacCompression = 0.25;  // libsndfile's 0..1 onto FLAC's levels 0..8

std::string last_error() { return std::generic_category().message(errno); }

std::string engine_error() { return "the engine reports error " + std::to_string(bass::BASS_ErrorGetCode()); }

// A new file beside `target` that no one else has, made as any new file is
// (the umask applies), or with the target's own permissions when it
// replaces one.
int make_temporary(const std::string &target, std::string &name) {
    const QFileInfo info(QString::fromStdString(target));
    // A dot-file in the target's own folder, e.g. .song.wav.<random>.part, so the final rename
    // stays within one file system.
    const std::string stem = info.path().toStdString() + "/." + info.fileName().toStdString() + ".";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = stem + std::to_string(random()) + ".part";
        // O_EXCL makes creation fail when the name exists, and only that case retries with a new
        // name; any other failure returns -1 with open's errno.
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        struct stat existing {};
        // An existing target's permission bits are copied, so replacing it keeps its mode; for a
        // new target, 0666 less the umask stands.
        if (fd >= 0 && stat(target.c_str(), &existing) == 0) fchmod(fd, existing.st_mode & 07777);
        return fd;
    }
    // After 100 clashes the caller reports EEXIST through last_error.
    errno = EEXIST;
    return -1;
}

// The folder's entry for a renamed file reaches the disk too.
void sync_folder(const std::string &target) {
    const std::string folder = QFileInfo(QString::fromStdString(target)).path().toStdString();
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is passed over: the renamed file's data is already synced.
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

DWORD create_decoding_channel(const QString &path, DWORD flags) {
    const QByteArray name = path.toUtf8();
    flags |= BASS_STREAM_DECODE;
    const QString extension = ExtensionOf(path);
    // The extension chooses the add-on for CD, WMA and AC3; anything else tries a stream first and
    // then a module, so a tracker file that opens as no stream still loads.
    if (extension == ".CDA") return addons::BASS_CD_StreamCreateFile(name.constData(), flags);
    if (extension == ".WMA") return addons::BASS_WMA_StreamCreateFileAuth(FALSE, name.constData(), 0, 0, flags, "", "");
    if (extension == ".AC3") return addons::BASS_AC3_StreamCreateFile(FALSE, name.constData(), 0, 0, flags);
    if (DWORD stream = bass::BASS_StreamCreateFile(FALSE, name.constData(), 0, 0, flags)) return stream;
    return bass::BASS_MusicLoad(FALSE, name.constData(), 0, 0, flags, 0);
}

void free_decoding_channel(DWORD channel) {
    // A handle that is not a stream is freed as a module.
    if (!bass::BASS_StreamFree(channel)) bass::BASS_MusicFree(channel);
}

bool has_float_samples(const QString &path) {
    SF_INFO info{};
    // Only the header is read; a file libsndfile cannot open counts as not float.
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file) return false;
    sf_close(file);
    const int samples = info.format & SF_FORMAT_SUBMASK;
    return samples == SF_FORMAT_FLOAT || samples == SF_FORMAT_DOUBLE;
}

FileConverter::FileConverter(QString source, std::string target, ConvertFormat format, bool float_output)
    : source_(std::move(source)),
      target_(std::move(target)),
      format_(format),
      float_output_(float_output && format == ConvertFormat::Wav) {}

FileConverter::~FileConverter() {
    // Set before the join, so a running conversion stops at its next block instead of decoding to
    // the end.
    cancel_ = true;
    if (worker_.joinable()) worker_.join();
}

void FileConverter::start(std::function<void(const ConvertResult &)> finished) {
    // The worker captures this; the destructor's join keeps the object alive until finished has
    // returned.
    worker_ = std::thread([this, finished = std::move(finished)] { finished(run()); });
}

ConvertResult FileConverter::run() {
    const DWORD channel =
        create_decoding_channel(source_, BASS_STREAM_PRESCAN | (float_output_ ? BASS_SAMPLE_FLOAT : 0));
    if (!channel)
        return {ConvertResult::Failed,
                QFileInfo(source_).fileName().toStdString() + " cannot be decoded: " + engine_error() + "."};
    // The channel is freed after convert on every outcome, success, cancel or failure.
    const ConvertResult result = convert(channel);
    free_decoding_channel(channel);
    return result;
}

ConvertResult FileConverter::convert(DWORD channel) {
    BASS_CHANNELINFO info{};
    // Fails before any file is made when the engine gives no channel count.
    if (!bass::BASS_ChannelGetInfo(channel, &info) || info.chans == 0)
        return {ConvertResult::Failed, "The file cannot be decoded: " + engine_error() + "."};
    // May be -1 when unknown; progress then stays 0 until the end.
    const QWORD length = bass::BASS_ChannelGetLength(channel);

    std::string temporary;
    const int fd = make_temporary(target_, temporary);
    if (fd < 0) return {ConvertResult::Failed, "Cannot write in the folder of " + target_ + ": " + last_error() + "."};
    SF_INFO format{};
    format.samplerate = static_cast<int>(info.freq);
    format.channels = static_cast<int>(info.chans);
    format.format = (format_ == ConvertFormat::Flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) |
                    (float_output_ ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
    // The descriptor stays ours: it is synced after libsndfile's last write.
    SNDFILE *out = sf_open_fd(fd, SFM_WRITE, &format, SF_FALSE);
    // Undoes all the work: closes the encoder if open, closes the descriptor and deletes the
    // temporary; each failure once the file exists goes through here.
    auto drop = [&] {
        if (out) sf_close(out);
        out = nullptr;
        close(fd);
        unlink(temporary.c_str());
    };
    auto fail = [&](std::string message) {
        drop();
        return ConvertResult{ConvertResult::Failed, std::move(message)};
    };
    // sf_strerror(nullptr) gives libsndfile's error from the failed open.
    if (!out) return fail("Cannot write " + target_ + ": " + sf_strerror(nullptr) + ".");
    if (format_ == ConvertFormat::Flac) {
        // FLAC's level 2: with stereo decorrelation, files within a few
        // per cent of the default level's at about 1.4 times its speed.
        double level = kFlacCompression;
        sf_command(out, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }

    const size_t sample_bytes = float_output_ ? sizeof(float) : sizeof(int16_t);
    std::vector<char> block(kBlockFrames * info.chans * sample_bytes);
    QWORD done = 0;
    for (;;) {
        if (cancel_) {
            drop();
            return {ConvertResult::Cancelled, {}};
        }
        // The byte count and BASS_DATA_FLOAT share the one length argument: the flag asks for
        // float samples, the size caps the bytes returned.
        const DWORD asked = static_cast<DWORD>(block.size()) | (float_output_ ? BASS_DATA_FLOAT : 0);
        const DWORD got = bass::BASS_ChannelGetData(channel, block.data(), asked);
        // -1 with BASS_ERROR_ENDED is the normal end of the source; any other error fails the
        // conversion.
        if (got == static_cast<DWORD>(-1)) {
            if (bass::BASS_ErrorGetCode() == BASS_ERROR_ENDED) break;
            return fail("The file could not be read to its end: " + engine_error() + ".");
        }
        if (got == 0) break;
        // got is in bytes, libsndfile counts samples across all channels: 8192 bytes of 16-bit
        // data are 4096 samples.
        const sf_count_t samples = got / sample_bytes;
        // errno is cleared so a short write can tell a system error, such as a full disk, from one
        // of libsndfile's own.
        errno = 0;
        const sf_count_t written = float_output_
                                       ? sf_write_float(out, reinterpret_cast<float *>(block.data()), samples)
                                       : sf_write_short(out, reinterpret_cast<short *>(block.data()), samples);
        if (written != samples)
            return fail("Cannot write " + target_ + ": " + (errno ? last_error() : std::string(sf_strerror(out))) +
                        ".");
        done += got;
        // E.g. 3 MB of 12 MB decoded gives 0.25; capped at 1.
        if (length != static_cast<QWORD>(-1) && length > 0)
            progress_.store(std::min(1.0, static_cast<double>(done) / static_cast<double>(length)),
                            std::memory_order_relaxed);
    }
    // libsndfile writes the last frames and the header as it closes; all of
    // it is on the disk before the target is replaced.
    const int closed = sf_close(out);
    out = nullptr;
    if (closed != 0) return fail("Cannot write " + target_ + ": " + sf_error_number(closed) + ".");
    if (fsync(fd) != 0) return fail("Cannot write " + target_ + ": " + last_error() + ".");
    close(fd);
    // rename replaces the target in one step; on failure the temporary is removed and the old
    // target stays.
    if (rename(temporary.c_str(), target_.c_str()) != 0) {
        const std::string reason = last_error();
        unlink(temporary.c_str());
        return {ConvertResult::Failed, "Cannot replace " + target_ + ": " + reason + "."};
    }
    sync_folder(target_);
    // Set to 1 even when the length was unknown, so a finished conversion always reads 1.
    progress_ = 1;
    return {ConvertResult::Done, {}};
}
