#include "file_converter.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <vector>

#include "addon_calls.h"
#include "dynamic_bass.h"
#include "media_kinds.h"

namespace {

constexpr size_t kBlockFrames = 16384;
constexpr double kFlacCompression = 0.25;  // libsndfile's 0..1 onto FLAC's levels 0..8

std::string last_error() { return std::strerror(errno); }

std::string engine_error() { return "the engine reports error " + std::to_string(bass::BASS_ErrorGetCode()); }

void free_channel(DWORD channel) {
    if (!bass::BASS_StreamFree(channel)) bass::BASS_MusicFree(channel);
}

// A new temporary file beside `target`, readable as a new file would be.
int make_temporary(const std::string &target, std::string &name) {
    const std::string folder = QFileInfo(QString::fromStdString(target)).path().toStdString();
    name = folder + "/." + QFileInfo(QString::fromStdString(target)).fileName().toStdString() + ".XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd >= 0) {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    return fd;
}

}  // namespace

DWORD create_decoding_channel(const QString &path, DWORD flags) {
    const QByteArray name = path.toUtf8();
    flags |= BASS_STREAM_DECODE;
    const QString extension = ExtensionOf(path);
    if (extension == ".CDA") return addons::BASS_CD_StreamCreateFile(name.constData(), flags);
    if (extension == ".WMA") return addons::BASS_WMA_StreamCreateFileAuth(FALSE, name.constData(), 0, 0, flags, "", "");
    if (extension == ".AC3") return addons::BASS_AC3_StreamCreateFile(FALSE, name.constData(), 0, 0, flags);
    if (DWORD stream = bass::BASS_StreamCreateFile(FALSE, name.constData(), 0, 0, flags)) return stream;
    return bass::BASS_MusicLoad(FALSE, name.constData(), 0, 0, flags, 0);
}

bool has_float_samples(const QString &path) {
    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file) return false;
    sf_close(file);
    const int samples = info.format & SF_FORMAT_SUBMASK;
    return samples == SF_FORMAT_FLOAT || samples == SF_FORMAT_DOUBLE;
}

FileConverter::FileConverter(DWORD channel, std::string target, ConvertFormat format, bool float_output)
    : channel_(channel),
      target_(std::move(target)),
      format_(format),
      float_output_(float_output && format == ConvertFormat::Wav) {}

FileConverter::~FileConverter() {
    cancel_ = true;
    if (worker_.joinable()) worker_.join();
}

void FileConverter::start(std::function<void(const ConvertResult &)> finished) {
    worker_ = std::thread([this, finished = std::move(finished)] {
        const ConvertResult result = run();
        free_channel(channel_);
        finished(result);
    });
}

ConvertResult FileConverter::run() {
    BASS_CHANNELINFO info{};
    if (!bass::BASS_ChannelGetInfo(channel_, &info) || info.chans == 0)
        return {ConvertResult::Failed, "The file cannot be decoded: " + engine_error() + "."};
    const QWORD length = bass::BASS_ChannelGetLength(channel_);

    std::string temporary;
    const int fd = make_temporary(target_, temporary);
    if (fd < 0) return {ConvertResult::Failed, "Cannot write in the folder of " + target_ + ": " + last_error() + "."};
    SF_INFO format{};
    format.samplerate = static_cast<int>(info.freq);
    format.channels = static_cast<int>(info.chans);
    format.format = (format_ == ConvertFormat::Flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) |
                    (float_output_ ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
    SNDFILE *out = sf_open_fd(fd, SFM_WRITE, &format, SF_TRUE);
    auto fail = [&](std::string message) {
        if (out) sf_close(out);
        unlink(temporary.c_str());
        return ConvertResult{ConvertResult::Failed, std::move(message)};
    };
    if (!out) {
        close(fd);
        return fail("Cannot write " + target_ + ": " + sf_strerror(nullptr) + ".");
    }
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
            sf_close(out);
            unlink(temporary.c_str());
            return {ConvertResult::Cancelled, {}};
        }
        const DWORD asked = static_cast<DWORD>(block.size()) | (float_output_ ? BASS_DATA_FLOAT : 0);
        const DWORD got = bass::BASS_ChannelGetData(channel_, block.data(), asked);
        if (got == static_cast<DWORD>(-1)) {
            if (bass::BASS_ErrorGetCode() == BASS_ERROR_ENDED) break;
            return fail("The file could not be read to its end: " + engine_error() + ".");
        }
        if (got == 0) break;
        const sf_count_t samples = got / sample_bytes;
        errno = 0;
        const sf_count_t written = float_output_
                                       ? sf_write_float(out, reinterpret_cast<float *>(block.data()), samples)
                                       : sf_write_short(out, reinterpret_cast<short *>(block.data()), samples);
        if (written != samples)
            return fail("Cannot write " + target_ + ": " + (errno ? last_error() : sf_strerror(out)) + ".");
        done += got;
        if (length != static_cast<QWORD>(-1) && length > 0)
            progress_.store(std::min(1.0, static_cast<double>(done) / static_cast<double>(length)),
                            std::memory_order_relaxed);
    }
    // Everything on the disk before the target is replaced.
    sf_write_sync(out);
    errno = 0;
    if (fsync(fd) != 0) return fail("Cannot write " + target_ + ": " + last_error() + ".");
    const int closed = sf_close(out);
    out = nullptr;
    if (closed != 0) return fail("Cannot write " + target_ + ": " + sf_error_number(closed) + ".");
    if (rename(temporary.c_str(), target_.c_str()) != 0)
        return fail("Cannot replace " + target_ + ": " + last_error() + ".");
    progress_ = 1;
    return {ConvertResult::Done, {}};
}
