/*
 * A modal dialog that tunes internet radio: two fixed preset lists, a saved station list, a URL
 * field and proxy settings lead to Connect, which starts one thread per connection, numbered as a
 * job. The thread creates the stream, polls its buffering, reads the server's tags and title, and
 * reaches the dialog only through queued calls; post carries each step to tuner_message, or with
 * code -1 to connect_ended. The engine's static callbacks find the dialog through the atomic tuner
 * pointer and carry their job in the user value. Each GUI-side step checks cancelled(job) before
 * touching the labels or the current channel.
 */
#include "Formnetplay.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <chrono>
#include <cstring>

#include "dialogs.h"
#include "skin_controls.h"
#include "dynamic_bass.h"
#include "stream_title.h"

namespace {

// The wait between buffer checks in ConnectThread.
constexpr auto kBufferPoll = std::chrono::milliseconds(20);
// ConnectThread stops buffering once progress exceeds this, so 76% is the first share that ends
// the wait.
constexpr int kPlayAbovePercent = 75;

// Four stations, each with a low and a higher bit rate playlist.
const char *const kModem[] = {"https://somafm.com/groovesalad64.pls", "https://somafm.com/dronezone64.pls",
                              "https://somafm.com/secretagent64.pls", "https://somafm.com/lush64.pls"};
const char *const kBroadband[] = {"https://somafm.com/groovesalad.pls", "https://somafm.com/dronezone.pls",
                                  "https://somafm.com/secretagent.pls", "https://somafm.com/lush.pls"};

// The one tuner, for the engine's callbacks (their user value is the connection).
std::atomic<TFormnetplay *> tuner{nullptr};

// The job number travels through the engine's void* user value and back: job 3 becomes pointer
// value 3, and job_of returns 3.
void *job_value(int job) { return reinterpret_cast<void *>(static_cast<intptr_t>(job)); }
int job_of(void *user) { return static_cast<int>(reinterpret_cast<intptr_t>(user)); }

// The array reference fixes the entry count at four, so only four-entry tables fit.
QListWidget *preset_list(QWidget *parent, const char *name, const char *const (&entries)[4]) {
    auto *list = make_control<QListWidget>(parent, name, "Double Click to Play");
    for (const char *entry : entries) list->addItem(entry);
    return list;
}

QLabel *label(QWidget *parent, const char *name, const QString &text, const QRect &geometry) {
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(geometry);
    return l;
}

}  // namespace

TFormnetplay::TFormnetplay(QWidget *parent, const QString &stations_folder)
    : QDialog(parent), my_stations_(stations_folder) {
    setObjectName("Formnetplay");
    setWindowTitle(kCaption);
    setFixedSize(432, 481);
    setModal(true);
    // What Connect calls when it refuses a second connection; by default the system beep.
    beep = [] { QApplication::beep(); };

    auto *playing = new QGroupBox("Currently Playing", this);
    playing->setObjectName("GroupBox2");
    playing->setGeometry(8, 8, 416, 96);
    Label3 = label(playing, "Label3", QString(), QRect(10, 20, 396, 22));
    Label4 = label(playing, "Label4", "Not Playing", QRect(10, 44, 396, 22));
    Label5 = label(playing, "Label5", QString(), QRect(10, 68, 396, 22));
    for (QLabel *line : {Label3, Label4, Label5}) line->setAlignment(Qt::AlignCenter);

    auto *proxy = new QGroupBox("Proxy server", this);
    proxy->setObjectName("GroupBox3");
    proxy->setGeometry(8, 110, 416, 76);
    ed_ProxyServer = new QLineEdit(proxy);
    ed_ProxyServer->setObjectName("ed_ProxyServer");
    ed_ProxyServer->setGeometry(10, 22, 250, 24);
    // One below the buffer's size leaves room for the terminating zero; this counts characters, so
    // multi-byte text can be longer in UTF-8, which refresh_proxy_buffer's byte cut then shortens.
    ed_ProxyServer->setMaxLength(static_cast<int>(sizeof ProxyBuffer) - 1);
    Label6 = label(proxy, "Label6", "(user:pass@]server:port", QRect(10, 48, 250, 20));
    cbDirectConnection = new QCheckBox("Direct Connection", proxy);
    cbDirectConnection->setObjectName("cbDirectConnection");
    cbDirectConnection->setGeometry(270, 22, 140, 24);

    auto *presets = new QGroupBox("Presets", this);
    presets->setObjectName("bsSkinGroupBox1");
    presets->setGeometry(8, 192, 416, 281);
    label(presets, "Label2", "Modem", QRect(10, 18, 195, 18));
    label(presets, "Label1", "Broadband", QRect(211, 18, 195, 18));
    list1 = preset_list(presets, "list1", kModem);
    list1->setGeometry(10, 38, 195, 78);
    list2 = preset_list(presets, "list2", kBroadband);
    list2->setGeometry(211, 38, 195, 78);
    btntempo = make_control<QPushButton>(presets, "btntempo", QString(), "Add to List");
    btntempo->setGeometry(10, 120, 195, 24);
    bsSkinButton1 = make_control<QPushButton>(presets, "bsSkinButton1", QString(), "Add to List");
    bsSkinButton1->setGeometry(211, 120, 195, 24);
    label(presets, "LabelMine", "My stations", QRect(10, 148, 396, 18));
    list3 = make_control<QListWidget>(presets, "list3", "Double Click to Play");
    list3->setGeometry(10, 168, 396, 68);
    editurl = make_control<QLineEdit>(presets, "editurl", QString(), "http://");
    editurl->setGeometry(10, 244, 330, 26);
    btnplay = make_control<QPushButton>(presets, "btnplay", "Play", "Play");
    btnplay->setGeometry(346, 244, 60, 26);

    connect(cbDirectConnection, &QCheckBox::clicked, this, &TFormnetplay::cbDirectConnectionClick);
    connect(list1, &QListWidget::itemClicked, this, &TFormnetplay::list1ListBoxClick);
    connect(list2, &QListWidget::itemClicked, this, &TFormnetplay::list2ListBoxClick);
    connect(list1, &QListWidget::itemDoubleClicked, this, &TFormnetplay::list1ListBoxDblClick);
    connect(list2, &QListWidget::itemDoubleClicked, this, &TFormnetplay::list2ListBoxDblClick);
    connect(list3, &QListWidget::itemClicked, this, [this] { choose(list3); });
    connect(list3, &QListWidget::itemDoubleClicked, this, [this] { play_chosen(list3); });
    connect(btnplay, &QPushButton::clicked, this, &TFormnetplay::btnplayClick);
    connect(btntempo, &QPushButton::clicked, this, &TFormnetplay::btntempoClick);
    connect(bsSkinButton1, &QPushButton::clicked, this, &TFormnetplay::bsSkinButton1Click);
    // However it closes (the frame, Escape, code), the window ends the same way.
    connect(this, &QDialog::finished, this, &TFormnetplay::FormClose);
    // The engine's callbacks reach this dialog through tuner from here on; a second dialog would
    // take its place.
    tuner = this;
}

TFormnetplay::~TFormnetplay() {
    // Cleared before joining, so callbacks still running find no window and post nothing; the
    // joins then keep any thread from outliving the dialog it captured.
    tuner = nullptr;
    abort_connect();
}

void TFormnetplay::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFormnetplay::FormShow() {
    // Right edges aligned with the main window's, tops level.
    if (host_.main) move(host_.main->x() + host_.main->width() - width(), host_.main->y());
    editurl->setText("http://");
    for (QLabel *line : {Label3, Label4, Label5}) line->clear();
    // With no prebuffering, stream creation returns before the buffer fills; ConnectThread's own
    // loop then waits and reports progress.
    bass::BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
    cbDirectConnectionClick();
    QString problem;
    list3->clear();
    list3->addItems(my_stations_.load(&problem));
    // A loading problem is shown after the list, so the stations that did load stay visible.
    if (!problem.isEmpty()) dialogs().message(this, problem);
}

// Closing frees the station and cancels a connection still running (it
// frees its stream itself when it returns).
void TFormnetplay::FormClose() {
    current_job_ = 0;
    // Cleared here, so the next show can connect at once even while an older thread is still
    // ending.
    connect_running_ = false;
    if (host_.ReleaseCurrentChannel) host_.ReleaseCurrentChannel();
    if (host_.set_render_timer) host_.set_render_timer(true);
}

// The proxy text, at most 99 bytes, where the engine reads it.
void TFormnetplay::refresh_proxy_buffer() {
    // Cut by bytes after UTF-8 encoding, then copied over a zeroed buffer, so the text always ends
    // with a zero even when it fills sizeof ProxyBuffer - 1 bytes.
    const QByteArray text = ed_ProxyServer->text().toUtf8().left(sizeof ProxyBuffer - 1);
    std::memset(ProxyBuffer, 0, sizeof ProxyBuffer);
    std::memcpy(ProxyBuffer, text.constData(), static_cast<size_t>(text.size()));
}

void TFormnetplay::cbDirectConnectionClick() {
    if (cbDirectConnection->isChecked()) {
        bass::BASS_SetConfig(BASS_CONFIG_NET_PROXY, 0);
        return;
    }
    refresh_proxy_buffer();
    // The engine is given the buffer's address and reads the proxy text from it as it connects,
    // which is why Connect refreshes the buffer before each connection.
    bass::BASS_SetConfig(BASS_CONFIG_NET_PROXY, reinterpret_cast<DWORD_PTR>(ProxyBuffer));
}

void TFormnetplay::choose(QListWidget *list) {
    if (list->currentItem()) editurl->setText(list->currentItem()->text());
}

void TFormnetplay::play_chosen(QListWidget *list) {
    if (!list->currentItem()) return;
    StreamUrl = list->currentItem()->text();
    Connect();
}

void TFormnetplay::list1ListBoxClick() { choose(list1); }
void TFormnetplay::list2ListBoxClick() { choose(list2); }
void TFormnetplay::list1ListBoxDblClick() { play_chosen(list1); }
void TFormnetplay::list2ListBoxDblClick() { play_chosen(list2); }
void TFormnetplay::btnplayClick() {
    StreamUrl = editurl->text();
    Connect();
}
void TFormnetplay::btntempoClick() { add_to_my_stations(); }
void TFormnetplay::bsSkinButton1Click() { add_to_my_stations(); }

void TFormnetplay::add_to_my_stations() {
    QString problem;
    // The trimmed URL is stored; on success the whole list is reloaded from storage rather than
    // appended to.
    if (!my_stations_.add(editurl->text().trimmed(), &problem)) {
        dialogs().message(this, problem);
        return;
    }
    list3->clear();
    list3->addItems(my_stations_.load());
}

void TFormnetplay::Connect() {
    // The engine reads the proxy text as it connects.
    if (!cbDirectConnection->isChecked()) refresh_proxy_buffer();
    // One connection at a time: the proxy refresh above still happens, but a second Play only
    // beeps.
    if (connect_running_) {
        beep();
        return;
    }
    // Reaps threads whose ended flag is set; their join returns at once, while threads still
    // running stay in the list.
    connect_threads_.remove_if([](auto &entry) {
        if (!*entry.second) return false;
        entry.first.join();
        return true;
    });
    // Each connection gets a new job number, and current_job_ names the newest.
    const int job = next_job_++;
    current_job_ = job;
    connect_running_ = true;
    ++connections_;
    // The old channel goes before the new connection starts.
    if (host_.ReleaseCurrentChannel) host_.ReleaseCurrentChannel();
    tuner_message(job, Connecting, {});
    // Shared with the thread, whose Ended guard sets it on every return path, so running_threads
    // and the reaping above can tell a finished thread from one still running.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    connect_threads_.emplace_back(std::thread(&TFormnetplay::ConnectThread, this, job, StreamUrl.toStdString(), ended),
                                  ended);
}

void TFormnetplay::abort_connect() {
    current_job_ = 0;
    // Joins every thread, running ones too, so this blocks until each returns; the buffering loop
    // checks cancelled(job) on each pass.
    for (auto &entry : connect_threads_) entry.first.join();
    connect_threads_.clear();
}

int TFormnetplay::running_threads() const {
    int running = 0;
    for (const auto &entry : connect_threads_) running += !*entry.second;
    return running;
}

// The connect thread: touches only its own stream and reaches the window
// by queued calls.
void TFormnetplay::ConnectThread(int job, std::string url, std::shared_ptr<std::atomic<bool>> ended) {
    struct Ended {
        std::atomic<bool> &flag;
        ~Ended() { flag = true; }
    } mark{*ended};
    const HSTREAM channel =
        bass::BASS_StreamCreateURL(url.c_str(), 0, BASS_STREAM_STATUS, &TFormnetplay::DownloadStatus, job_value(job));
    // On failure the error code is posted, then -1 ends the job.
    if (!channel) {
        // The error code is this thread's: it goes with the news.
        post(job, Failed, {}, bass::BASS_ErrorGetCode());
        post(job, -1);
        return;
    }
    // The stream is handed over by a queued call; stream_created frees it if the job was cancelled
    // meanwhile.
    QMetaObject::invokeMethod(
        this, [this, job, channel] { stream_created(job, channel); }, Qt::QueuedConnection);
    // Buffering: the share of the buffer filled, until it is over three quarters.
    while (!cancelled(job)) {
        const QWORD length = bass::BASS_StreamGetFilePosition(channel, BASS_FILEPOS_END);
        // A length of -1 or 0 ends buffering: there is no share to compute, and the division below
        // would be by zero.
        if (length == static_cast<QWORD>(-1) || length == 0) break;
        const QWORD ahead = bass::BASS_StreamGetFilePosition(channel, BASS_FILEPOS_DOWNLOAD) -
                            bass::BASS_StreamGetFilePosition(channel, BASS_FILEPOS_CURRENT);
        // Example: 48000 bytes ahead of a 64000-byte length give 75, not above the threshold, so
        // polling goes on; 49000 give 76 and end it. min caps the share at 100.
        const int progress = static_cast<int>(std::min<QWORD>(ahead * 100 / length, 100));
        post(job, Buffering, {}, progress);
        if (progress > kPlayAbovePercent) break;
        std::this_thread::sleep_for(kBufferPoll);
    }
    // ICY tags first, HTTP headers if there are none; either is a run of zero-terminated strings
    // ending with an empty one, and the loop steps past each terminator.
    const char *tags = bass::BASS_ChannelGetTags(channel, BASS_TAG_ICY);
    if (!tags) tags = bass::BASS_ChannelGetTags(channel, BASS_TAG_HTTP);
    for (; tags && *tags; tags += std::strlen(tags) + 1) {
        // The value after the header's colon; the space HTTP allows there is not part of it.
        if (std::strncmp(tags, "icy-name:", 9) == 0)
            post(job, Name, server_text(QByteArray(tags + 9).trimmed()));
        else if (std::strncmp(tags, "icy-br:", 7) == 0)
            post(job, Bitrate, "bitrate: " + server_text(QByteArray(tags + 7).trimmed()));
    }
    // The title known now is posted at once; the sync below posts later changes.
    if (const char *meta = bass::BASS_ChannelGetTags(channel, BASS_TAG_META))
        if (const auto title = ParseStreamTitle(QByteArray(meta))) post(job, Title, *title);
    bass::BASS_ChannelSetSync(channel, BASS_SYNC_META, 0, &TFormnetplay::MetaSync, job_value(job));
    // Queued after the tag posts, so the labels fill before playback starts; start_playing plays
    // the CurrentChannel that stream_created set earlier.
    QMetaObject::invokeMethod(
        this, [this, job] { start_playing(job); }, Qt::QueuedConnection);
    post(job, -1);
}

void TFormnetplay::post(int job, int code, const QString &text, int number) {
    // Every message crosses to the GUI thread as a queued lambda holding its own copy of the text;
    // code -1 marks the thread's end.
    QMetaObject::invokeMethod(
        this,
        [this, job, code, text, number] {
            if (code == -1)
                connect_ended(job);
            else
                tuner_message(job, code, text, number);
        },
        Qt::QueuedConnection);
}

// The new stream becomes the current channel, unless the tuner closed or
// moved on meanwhile: then it goes.
void TFormnetplay::stream_created(int job, DWORD channel) {
    // The stream is freed when its job was cancelled or there is no state to hold it.
    if (cancelled(job) || !host_.state) {
        bass::BASS_StreamFree(channel);
        return;
    }
    host_.state->CurrentChannel = channel;
}

void TFormnetplay::start_playing(int job) {
    if (!cancelled(job) && host_.state) bass::BASS_ChannelPlay(host_.state->CurrentChannel, FALSE);
}

void TFormnetplay::connect_ended(int job) {
    // When cancelled(job) is true the flag is left alone, since current_job_ and the flag then
    // belong to another connection or to closing.
    if (!cancelled(job)) connect_running_ = false;
}

void TFormnetplay::DownloadStatus(const void *buffer, DWORD length, void *user) {
    // Only the call with a buffer and zero length is used; its text is posted as status.
    if (!buffer || length != 0) return;
    // Reads tuner once, so the pointer checked is the one used.
    if (TFormnetplay *window = tuner)
        window->post(job_of(user), Status, server_text(QByteArray(static_cast<const char *>(buffer))));
}

// Runs on an engine thread; each new title is posted to the dialog under the job from the user
// value.
void TFormnetplay::MetaSync(HSYNC, DWORD channel, DWORD, void *user) {
    const char *meta = bass::BASS_ChannelGetTags(channel, BASS_TAG_META);
    if (!meta) return;
    if (const auto title = ParseStreamTitle(QByteArray(meta)))
        if (TFormnetplay *window = tuner) window->post(job_of(user), Title, *title);
}

void TFormnetplay::tuner_message(int job, int code, const QString &text, int number) {
    // Messages of cancelled jobs change no label.
    if (cancelled(job)) return;
    switch (code) {
    case Connecting:
        Label4->setText("connecting...");
        Label3->clear();
        Label5->clear();
        break;
    case Failed:
        Label4->setText("not playing");
        ShowStreamError(number);
        break;
    case Buffering:
        // For example, 42 shows as "buffering... 42%".
        Label4->setText(QString::asprintf("buffering... %d%%", number));
        break;
    case Name:
        Label4->setText(text);
        break;
    case Bitrate:
    case Status:
        Label5->setText(text);
        break;
    case Title:
        Label3->setText(text);
        break;
    default:
        break;
    }
}

void TFormnetplay::ShowStreamError(int error) {
    dialogs().message(this, QString("Can't play the stream\r\n(error code: %1)").arg(error));
}
