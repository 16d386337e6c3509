// The player's rules through the real handlers and controls, against a fake
// engine whose channels play without sound and whose time moves only when a
// test says so: the fixture, and a recorder of what the player asks of the
// other subsystems.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <QFile>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <functional>
#include "Unitasli.h"
#include "addon_calls.h"
#include "auxiliary_windows.h"
#include "dynamic_bass.h"
#include "file_browser.h"
#include "media_opener.h"
#include "program_support.h"
#include "skin_controls.h"
#include "tempo_control.h"
#include "transport.h"
#include "video/Formvideo.h"

using Note = void (*)(const char *, ...);

// Writes each operation asked of the other subsystems into the fake
// engine's log, so that both make one timeline.
class RecordingParts final : public PlayerParts {
public:
    Note note = nullptr;
    bool host_playing = false;
    std::function<void()> on_stop_stream = [] {};

    void CreatePluginHost() override { record("CreatePluginHost"); }
    void InitEqualizer() override { record("InitEqualizer"); }
    void CreateVisualizers() override { record("CreateVisualizers"); }
    void DrawEqCurve() override { record("DrawEqCurve"); }
    void SetMasterVolume(int volume) override { record("SetMasterVolume " + std::to_string(volume)); }
    void ReapplyEffects() override { record("ReapplyEffects"); }
    void SizeGauge() override { record("SizeGauge"); }
    void BtnstartvisClick() override { record("BtnstartvisClick"); }
    void StartScan(DWORD scan) override { record("StartScan " + std::to_string(scan)); }
    bool HostPlaying() override { return host_playing; }
    void SetStream(DWORD channel, DWORD freq, DWORD chans) override {
        record("SetStream " + std::to_string(channel) + " " + std::to_string(freq) + " " + std::to_string(chans));
    }
    void StopStream() override {
        on_stop_stream();
        record("StopStream");
    }
    void HidePluginFrame() override { ++frame_hidings; }  // every tick: counted, not logged
    int frame_hidings = 0;
    void DrawGauge(QWORD position) override { record("DrawGauge " + std::to_string(position)); }
    void RepaintVisualizers() override { record("RepaintVisualizers"); }
    void BlackenGauge() override { record("BlackenGauge"); }
    void ClosePlugin() override { record("ClosePlugin"); }
    void AbortScan() override { record("AbortScan"); }
    void FreeVisualizers() override { record("FreeVisualizers"); }
    void StopPlugin() override { record("StopPlugin"); }
    void FreePluginHost() override { record("FreePluginHost"); }

private:
    void record(const std::string &what) {
        if (note) note("part %s", what.c_str());
    }
};

class PlayerRules : public ::testing::Test {
protected:
    void SetUp() override {
        test_application();
        main_ = std::make_unique<TFormasli>(fake_engine("player"), own_parts_ ? nullptr : &parts_);
        ASSERT_TRUE(main_->FormCreate()) << dialogs_.messages.join("; ").toStdString();
        // Our own reference keeps the fake loaded after the window unloads it.
        library_ = dlopen((fake_engine("player") + "libbass.so").toUtf8().constData(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_TRUE(library_);
        ASSERT_TRUE(addons::bind_from(library_));
        parts_.note = reinterpret_cast<Note>(dlsym(library_, "fake_note"));
        log_ = reinterpret_cast<const char *(*)()>(dlsym(library_, "fake_log"));
        clear_log_ = reinterpret_cast<void (*)()>(dlsym(library_, "fake_clear_log"));
        advance_ = reinterpret_cast<void (*)(double)>(dlsym(library_, "fake_advance"));
        ASSERT_TRUE(parts_.note && log_ && clear_log_ && advance_);
        main_->browser().set_mask(kPlayableFilesMask);
        clear_log_();
    }
    void TearDown() override {
        main_.reset();
        addons::bind_linked();
        UnloadAudioLibrary();
        if (library_) dlclose(library_);
        library_ = nullptr;
    }

    // A media file of the fake engine (see fake_player_engine.c).
    QString media(const QString &name, const char *what) {
        QFile file(dir_.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(what);
        return file.fileName();
    }
    // The files the engine was asked to open as streams, in order.
    QStringList files_tried() {
        QStringList tried;
        for (const QString &line : take_log())
            if (line.startsWith("StreamCreateFile")) tried << line.section(' ', 1, 1);
        return tried;
    }
    QStringList take_log() {
        const QStringList lines = QString(log_()).split('\n', Qt::SkipEmptyParts);
        clear_log_();
        return lines;
    }
    void open(const QString &path) {
        state().CurrentFile = path;
        main_->opener().btndetectmodeClick();
    }
    PlayerState &state() { return main_->player(); }
    const MainWindowControls &ui() { return main_->ui(); }
    DWORD activity() { return bass::BASS_ChannelIsActive(state().CurrentChannel); }
    double position() {
        return bass::BASS_ChannelBytes2Seconds(state().CurrentChannel, bass::BASS_ChannelGetPosition(state().CurrentChannel));
    }
    void tick() { main_->transport().TimerrxTimer(); }

    RecordingDialogs dialogs_;
    RecordingParts parts_;
    bool own_parts_ = false;  // the window's own parts instead of the recorder
    QTemporaryDir dir_;
    std::unique_ptr<TFormasli> main_;
    void *library_ = nullptr;
    const char *(*log_)() = nullptr;
    void (*clear_log_)() = nullptr;
    void (*advance_)(double) = nullptr;
};
