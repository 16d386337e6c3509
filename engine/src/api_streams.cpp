// Creating and freeing streams and tracker modules.
#include <string_view>

#include "config.h"
#include "engine.h"
#include "error.h"
#include "ffmpeg_decoder.h"
#include "module_decoder.h"
#include "net_decoder.h"
#include "net_source.h"
#include "playlist.h"
#include "stream_factory.h"
#include "user_stream_decoder.h"
#include "vorbis_decoder.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

using namespace tw;

namespace {

DWORD wav_type(int codec) {
    // Integer PCM codecs map to the PCM type and float PCM codecs to the float type. Every other
    // codec inside a WAV file gets the plain WAV type.
    switch (codec) {
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S32LE: return BASS_CTYPE_STREAM_WAV_PCM;
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F64LE: return BASS_CTYPE_STREAM_WAV_FLOAT;
    default: return BASS_CTYPE_STREAM_WAV;
    }
}

DWORD mpeg_type(int codec) {
    switch (codec) {
    case AV_CODEC_ID_MP1: return BASS_CTYPE_STREAM_MP1;
    case AV_CODEC_ID_MP2: return BASS_CTYPE_STREAM_MP2;
    case AV_CODEC_ID_MP3: return BASS_CTYPE_STREAM_MP3;
    // Any other codec in an mp3 container gives 0, the same value core_format returns for a
    // demuxer it does not know.
    default: return 0;
    }
}

// The formats of the core library; the add-ons bring their own.
DWORD core_format(const char *demuxer, int codec) {
    // demuxer must not be null, since a string_view built from a null pointer is undefined. Names
    // must match exactly.
    const std::string_view name = demuxer;
    if (name == "wav") return wav_type(codec);
    if (name == "aiff") return BASS_CTYPE_STREAM_AIFF;
    if (name == "mp3") return mpeg_type(codec);
    if (name == "ogg") return BASS_CTYPE_STREAM_OGG;
    return 0;
}

// Ogg Vorbis goes to libvorbisfile, everything else of the core to FFmpeg.
std::unique_ptr<Decoder> open_stream_decoder(std::unique_ptr<ByteSource> source, DWORD flags) {
    // A null source yields nullptr without setting an error here.
    if (!source) return nullptr;
    // source is passed without std::move, so after a failed Vorbis open it is still owned here and
    // can go to FFmpeg. Only the FFmpeg path is prescanned here.
    if (auto vorbis = VorbisDecoder::open(source)) return vorbis;
    auto decoder = FFmpegDecoder::open(std::move(source), core_format);
    if (decoder && (flags & BASS_STREAM_PRESCAN)) decoder->prescan();
    return decoder;
}

NetRequest net_request(const char *url, DWORD offset, DWORD flags, DOWNLOADPROC *proc, void *user) {
    Config &c = config();
    NetRequest request;
    request.url = url;
    request.offset = offset;
    request.proc = proc;
    request.user = user;
    // Only the BASS_STREAM_STATUS bit of flags goes into the request.
    request.status = (flags & BASS_STREAM_STATUS) != 0;
    request.timeout_ms = c.net_timeout_ms;
    request.buffer_ms = c.net_buffer_ms;
    {
        std::lock_guard lock(c.text_mutex);
        // The agent is copied under text_mutex, so BASS_SetConfig replacing it meanwhile cannot
        // tear the copy.
        request.agent = c.net_agent;
    }
    // Read now, at connection time: the caller may have changed it in place.
    if (const char *proxy = c.net_proxy.load()) request.proxy = proxy;
    return request;
}

// Connects, following playlists (when BASS_CONFIG_NET_PLAYLIST is set) to
// their first http(s) entry, at most NetSource::kMaxRedirects deep.
std::shared_ptr<NetSource> connect_url(NetRequest request, int &error) {
    // Each pass opens one URL. The check on hop + 1 allows at most NetSource::kMaxRedirects opens
    // in total, and the chain fails if the last one opened is still a playlist.
    for (int hop = 0;; ++hop) {
        auto net = NetSource::open(request, error);
        if (!net || !config().net_playlist || !looks_like_playlist(net->content_type(), request.url)) return net;
        // Reads until kMaxPlaylistBytes + 1 bytes are in or read returns 0 or less, then trims the
        // buffer to what arrived.
        std::string text(kMaxPlaylistBytes + 1, '\0');
        size_t got = 0;
        for (int64_t n; got < text.size() && (n = net->read(text.data() + got, text.size() - got)) > 0;)
            got += static_cast<size_t>(n);
        text.resize(got);
        request.url = first_playlist_entry(text);
        // The caller's offset applies only to the first URL; each playlist entry is read from its
        // start.
        request.offset = 0;
        if (request.url.empty() || hop + 1 >= NetSource::kMaxRedirects) {
            // A playlist with no usable entry gives BASS_ERROR_FILEFORM, and a chain that is too
            // deep gives BASS_ERROR_FILEOPEN.
            error = request.url.empty() ? BASS_ERROR_FILEFORM : BASS_ERROR_FILEOPEN;
            return nullptr;
        }
    }
}

constexpr DWORD kNoValue = static_cast<DWORD>(-1);

// Runs f on the module behind a music handle, with the channel locked.
template <class R, class F>
R with_module(HMUSIC handle, R failure, F f) {
    auto music = Engine::get().music(handle);
    if (!music) return fail<R>(BASS_ERROR_HANDLE, failure);
    return music->with_decoder([&](Decoder *decoder) {
        auto *module = dynamic_cast<ModuleDecoder *>(decoder);
        // A music handle whose decoder is not a ModuleDecoder is reported as BASS_ERROR_HANDLE.
        return module ? f(*module) : fail<R>(BASS_ERROR_HANDLE, failure);
    });
}

}  // namespace

extern "C" {

HSTREAM BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC *proc, void *user) {
    if (!Engine::get().initialized()) return fail<HSTREAM>(BASS_ERROR_INIT, 0);
    // The limits are inclusive: 100 to 384000 Hz and 1 to 8 channels.
    if (freq < 100 || freq > 384000 || chans < 1 || chans > 8) return fail<HSTREAM>(BASS_ERROR_FORMAT, 0);
    SampleFormat format{freq, chans, SampleType::Int16};
    // The Int16 given just above is replaced by the type the flags select.
    format.type = sample_type(flags, DecoderInfo{});
    auto decoder = std::make_unique<UserStreamDecoder>(format, proc, user);
    // The raw pointer is taken before the decoder moves into the channel. set_handle can only run
    // after add_channel, because that call makes the handle.
    auto *raw = decoder.get();
    auto channel = std::make_shared<Channel>(ObjectKind::Stream, std::move(decoder), flags, format.type,
                                             buffer_frames(freq));
    DWORD handle = Engine::get().add_channel(channel);
    // When add_channel fails, 0 is returned without an error code being set here.
    if (!handle) return 0;
    raw->set_handle(handle);
    return succeed(handle);
}

HSTREAM BASS_StreamCreateFile(BOOL mem, const void *file, QWORD offset, QWORD length, DWORD flags) {
    if (!Engine::get().initialized()) return fail<HSTREAM>(BASS_ERROR_INIT, 0);
    auto decoder = open_stream_decoder(open_source(mem, file, offset, length), flags);
    return decoder ? register_channel(ObjectKind::Stream, std::move(decoder), flags) : 0;
}

HSTREAM BASS_StreamCreateURL(const char *url, DWORD offset, DWORD flags, DOWNLOADPROC *proc, void *user) {
    if (!Engine::get().initialized()) return fail<HSTREAM>(BASS_ERROR_INIT, 0);
    if (!url) return fail<HSTREAM>(BASS_ERROR_ILLPARAM, 0);
    int error = BASS_OK;
    std::shared_ptr<NetSource> net = connect_url(net_request(url, offset, flags, proc, user), error);
    if (!net) return fail<HSTREAM>(error, 0);
    // The decoder is told whether the stream is only decoded.
    auto decoder = NetDecoder::open(net, (flags & BASS_STREAM_DECODE) != 0);
    if (!decoder) return 0;
    Config &c = config();
    // Waits until the configured share of the buffer is filled, at most for the network timeout.
    // For example, a capacity of 200000 with a prebuffer of 75 percent waits for 150000.
    net->wait_buffered(net->capacity() * c.net_prebuf_percent / 100, c.net_timeout_ms);
    // BASS_STREAM_PRESCAN is cleared for network streams. net is passed along so the channel also
    // holds the connection.
    return register_channel(ObjectKind::Stream, std::move(decoder), flags & ~BASS_STREAM_PRESCAN, nullptr, net);
}

HSTREAM BASS_StreamCreateFileUser(DWORD system, DWORD flags, const BASS_FILEPROCS *procs, void *user) {
    if (!Engine::get().initialized()) return fail<HSTREAM>(BASS_ERROR_INIT, 0);
    // Only STREAMFILE_NOBUFFER is accepted as the file system.
    if (system != STREAMFILE_NOBUFFER) return fail<HSTREAM>(BASS_ERROR_ILLPARAM, 0);
    auto decoder = open_stream_decoder(open_user_source(procs, user), flags);
    return decoder ? register_channel(ObjectKind::Stream, std::move(decoder), flags) : 0;
}

BOOL BASS_StreamFree(HSTREAM handle) {
    return Engine::get().free_channel(handle, ObjectKind::Stream) ? succeed() : fail(BASS_ERROR_HANDLE);
}

QWORD BASS_StreamGetFilePosition(HSTREAM handle, DWORD mode) {
    auto channel = Engine::get().stream(handle);
    if (!channel) return fail<QWORD>(BASS_ERROR_HANDLE, static_cast<QWORD>(-1));
    // Modes above BASS_FILEPOS_START are refused; every mode up to it goes to the channel.
    if (mode > BASS_FILEPOS_START) return fail<QWORD>(BASS_ERROR_ILLTYPE, static_cast<QWORD>(-1));
    int64_t position = channel->file_position(mode);
    // A negative position means the stream has no file position of that kind, and it is reported
    // as BASS_ERROR_NOTFILE.
    if (position < 0) return fail<QWORD>(BASS_ERROR_NOTFILE, static_cast<QWORD>(-1));
    return succeed(static_cast<QWORD>(position));
}

HMUSIC BASS_MusicLoad(BOOL mem, const void *file, QWORD offset, DWORD length, DWORD flags, DWORD freq) {
    Engine &engine = Engine::get();
    if (!engine.initialized()) return fail<HMUSIC>(BASS_ERROR_INIT, 0);
    ModuleDecoder::Options options;
    // A freq of 0 takes the output rate. The range check comes after this default, so 0 passes
    // whenever the output rate lies in 8000 to 192000.
    options.rate = freq ? freq : engine.output_rate();
    options.mono = (flags & BASS_MUSIC_MONO) != 0;
    // Either ramping flag turns ramping on.
    options.ramping = (flags & (BASS_MUSIC_RAMP | BASS_MUSIC_RAMPS)) != 0;
    options.loop = (flags & BASS_MUSIC_LOOP) != 0;
    if (options.rate < 8000 || options.rate > 192000) return fail<HMUSIC>(BASS_ERROR_FORMAT, 0);
    auto decoder = ModuleDecoder::open(open_source(mem, file, offset, length), options);
    if (!decoder) return 0;
    return register_channel(ObjectKind::Music, std::move(decoder), flags);
}

BOOL BASS_MusicFree(HMUSIC handle) {
    return Engine::get().free_channel(handle, ObjectKind::Music) ? succeed() : fail(BASS_ERROR_HANDLE);
}

BOOL BASS_MusicSetAttribute(HMUSIC handle, DWORD attrib, DWORD value) {
    return with_module(handle, FALSE, [&](ModuleDecoder &m) {
        // An attribute the module rejects gives BASS_ERROR_ILLTYPE.
        return m.set_attribute(attrib, value) ? succeed() : fail(BASS_ERROR_ILLTYPE);
    });
}

DWORD BASS_MusicGetAttribute(HMUSIC handle, DWORD attrib) {
    return with_module(handle, kNoValue, [&](ModuleDecoder &m) {
        DWORD value = 0;
        return m.get_attribute(attrib, value) ? succeed(value) : fail(BASS_ERROR_ILLTYPE, kNoValue);
    });
}

DWORD BASS_MusicGetOrders(HMUSIC handle) {
    return with_module(handle, kNoValue, [](ModuleDecoder &m) { return succeed(m.order_count()); });
}

DWORD BASS_MusicGetOrderPosition(HMUSIC handle) {
    return with_module(handle, kNoValue, [](ModuleDecoder &m) { return succeed(m.order_position()); });
}

}  // extern "C"
