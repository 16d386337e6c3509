// The internet tuner (TFormnetplay): eight preset stations, the user's own,
// or any address, through an optional proxy. A connect thread opens the
// station and waits for its buffer; everything it learns (state, buffer
// fill, name, bit rate, title) reaches the window as queued updates, and the
// window alone touches the player's current channel. Closing the tuner
// frees the station and cancels a connection still running: nothing plays
// after it closed.
#pragma once

#include <QDialog>
#include <QPointer>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <thread>

#include "bass.h"
#include "my_stations.h"
#include "player_state.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// What the tuner needs of the main window.
struct TunerHost {
    QWidget *main = nullptr;
    PlayerState *state = nullptr;
    std::function<void()> ReleaseCurrentChannel;
    std::function<void(bool)> set_render_timer;
};

class TFormnetplay final : public QDialog {
    Q_OBJECT
public:
    static constexpr char kCaption[] = "Internet Tuner";
    // The WM_TUNER updates.
    enum TunerCode { Connecting = 0, Failed = 1, Buffering = 2, Name = 3, Bitrate = 4, Title = 7, Status = 8 };

    explicit TFormnetplay(QWidget *parent = nullptr, const QString &stations_folder = {});
    ~TFormnetplay() override;
    void set_host(const TunerHost &host) { host_ = host; }

    void FormShow();
    void FormClose();
    void cbDirectConnectionClick();
    void list1ListBoxClick();
    void list2ListBoxClick();
    void list1ListBoxDblClick();
    void list2ListBoxDblClick();
    void btnplayClick();
    void btntempoClick();       // "Add to List" under the Modem list
    void bsSkinButton1Click();  // "Add to List" under the Broadband list
    void Connect();
    // Cancels a connection still running and waits for every connect
    // thread (before the engine goes).
    void abort_connect();
    // Connect threads not yet ended.
    int running_threads() const;

    bool connect_running() const { return connect_running_; }
    int connections() const { return connections_; }
    const char *proxy_buffer() const { return ProxyBuffer; }

    // The controls, as the tests and skins see them.
    QLabel *Label3, *Label4, *Label5, *Label6;
    QLineEdit *ed_ProxyServer, *editurl;
    QCheckBox *cbDirectConnection;
    QListWidget *list1, *list2, *list3;
    QPushButton *btnplay, *btntempo, *bsSkinButton1;
    std::function<void()> beep;  // MessageBeep: a second connect while one runs

protected:
    void showEvent(QShowEvent *event) override;

private:
    void tuner_message(int job, int code, const QString &text, int number = 0);
    void ShowStreamError(int error);
    void add_to_my_stations();
    void refresh_proxy_buffer();
    void choose(QListWidget *list);
    void play_chosen(QListWidget *list);
    void ConnectThread(int job, std::string url, std::shared_ptr<std::atomic<bool>> ended);
    void post(int job, int code, const QString &text = {}, int number = 0);
    bool cancelled(int job) const { return job != current_job_.load(); }
    void stream_created(int job, DWORD channel);
    void start_playing(int job);
    void connect_ended(int job);
    static void DownloadStatus(const void *buffer, DWORD length, void *user);
    static void MetaSync(HSYNC handle, DWORD channel, DWORD data, void *user);

    TunerHost host_;
    MyStations my_stations_;
    char ProxyBuffer[100] = {};
    QString StreamUrl;
    // Connect threads, each with its "ended" flag: ended ones are joined at
    // the next connection, the rest before the engine goes.
    std::list<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> connect_threads_;
    bool connect_running_ = false;  // ConnectRunning; GUI thread
    int connections_ = 0;
    std::atomic<int> current_job_{0};  // the connection whose news counts; 0 for none
    int next_job_ = 1;
};
