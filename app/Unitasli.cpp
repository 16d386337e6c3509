#include "Unitasli.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

#include "auxiliary_windows.h"
#include "dialogs.h"
#include "dynamic_bass.h"
#include "video/Formvideo.h"

namespace {

constexpr DWORD kVersionWanted = 0x0203;
constexpr DWORD kFxOption = 0x10500;
constexpr int kWidth = 800, kHeight = 600;

}  // namespace

TFormasli::TFormasli(const QString &program_folder)
    : QWidget(nullptr), program_folder_(program_folder), timerrx_(500, [this] { TimerrxTimer(); }),
      timer_render_(35, [this] { TimerRenderTimer(); }) {
    setObjectName("Formasli");
    setWindowTitle(kCaption);
    setFixedSize(kWidth, kHeight);
    build_controls();
}

TFormasli::~TFormasli() = default;

void TFormasli::build_controls() {
    labelpath_ = new QLabel(this);
    labelpath_->setObjectName("Labelpath");
    labelpath_->setText(program_folder_);
    labelpath_->hide();
    pb_ = new QWidget(this);
    pb_->setObjectName("PB");
    pb_->setGeometry(20, 120, 395, 26);
    struct Button {
        const char *name, *hint;
        void (TFormasli::*handler)();
    };
    int x = 20;
    for (const Button &b : {Button{"btnskin", "Change Skin", &TFormasli::btnskinClick},
                            Button{"bsSkinButton13", "Default Skin", &TFormasli::bsSkinButton13Click},
                            Button{"bsSkinButton14", "About", &TFormasli::bsSkinButton14Click},
                            Button{"bsSkinButton15", "Help", &TFormasli::bsSkinButton15Click}}) {
        auto *button = new QPushButton(b.hint, this);
        button->setObjectName(b.name);
        button->setToolTip(b.hint);
        button->setGeometry(x, 20, 100, 26);
        x += 110;
        connect(button, &QPushButton::clicked, this, b.handler);
    }
}

void TFormasli::set_windows(TFormend *end, TFormabout *about, TFormhelp *help, TFormvideo *video) {
    end_ = end;
    about_ = about;
    help_ = help;
    video_ = video;
}

bool TFormasli::FormCreate() {
    audio_loaded_ = LoadAudioLibrary((program_folder_ + "libbass.so").toStdString());
    if (!audio_loaded_) {
        dialogs().message(nullptr, "Cannot Load AUDIO DLL File - Call Quillmere");
        return false;
    }
    if ((bass::BASS_GetVersion() >> 16) != kVersionWanted) {
        dialogs().message(nullptr, "Wrong Version of AUDIO DLL File - Call Quillmere");
        return false;
    }
    if (!bass::BASS_Init(-1, 44100, 0, nullptr, nullptr)) {
        dialogs().message(nullptr, "Couldnt Initialize DIGITAL OUTPUT Device - Call Quillmere");
        return false;
    }
    BASS_INFO info{};
    bass::BASS_GetInfo(&info);
    if (info.dsver < 8) dialogs().message(nullptr, "DirectX V8 or Higher Not Installed");
    bass::BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1);
    bass::BASS_SetConfig(BASS_CONFIG_BUFFER, 1000);
    bass::BASS_SetConfig(kFxOption, 1);
    bass::BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    // Float output works when a float stream can be made.
    if (HSTREAM probe = bass::BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, nullptr, nullptr)) {
        bass::BASS_StreamFree(probe);
        player_.FloatFlag = BASS_SAMPLE_FLOAT;
    } else {
        player_.FloatFlag = 0;
    }
    peaks_left_.assign(static_cast<size_t>(pb_->width()), 0);
    peaks_right_.assign(static_cast<size_t>(pb_->width()), 0);
    return true;
}

void TFormasli::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!shown_once_) {
        shown_once_ = true;
        FormShow();
    }
}

void TFormasli::FormShow() {
    // Top right of the screen, one pixel in from the edge.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().width() - (frameGeometry().width() + 1), 0);
    // The plug-in host, equalizer, file list mask, visualizers, curve and
    // master volume are set up here as their parts arrive.
    timerrx_.set_enabled(true);
    timer_render_.set_enabled(true);
}

void TFormasli::moveEvent(QMoveEvent *event) {
    QWidget::moveEvent(event);
    dock_video_window();
}

void TFormasli::dock_video_window() {
    if (video_ && video_->isVisible()) video_->move(frameGeometry().left(), frameGeometry().bottom() + 1);
}

void TFormasli::bring_forward() {
    if (isMinimized()) {
        showNormal();
    } else {
        raise();
        activateWindow();
    }
}

void TFormasli::closeEvent(QCloseEvent *event) {
    if (closing_) {  // the close sequence already ran
        event->accept();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    closing_ = true;
    FormClose();
    event->accept();
    emit closed();
}

bool TFormasli::FormCloseQuery() {
    if (video_ && video_->isVisible()) video_->close();
    if (AudioLibraryLoaded()) bass::BASS_Stop();
    if (end_) end_->exec();
    return true;
}

void TFormasli::FormClose() {
    timer_render_.set_enabled(false);
    timerrx_.set_enabled(false);
    if (AudioLibraryLoaded()) {
        bass::BASS_StreamFree(player_.CurrentChannel);
        bass::BASS_MusicFree(player_.CurrentChannel);
        bass::BASS_MusicFree(player_.ScanChannel);
        bass::BASS_StreamFree(player_.ScanChannel);
        bass::BASS_Free();
    }
    if (audio_loaded_) UnloadAudioLibrary();
}

void TFormasli::btnskinClick() {}
void TFormasli::bsSkinButton13Click() {}

void TFormasli::bsSkinButton14Click() {
    if (about_) about_->exec();
}

void TFormasli::bsSkinButton15Click() {
    if (help_) help_->exec();
}
