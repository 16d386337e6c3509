/*
 * Runs one FileConverter in a modal dialog and reports how it ended. The constructor starts the
 * converter with a completion callback that queues work_ended onto this window. A 100 ms timer
 * polls progress() into the bar and the time label. Until work_ended sets ended_, Escape, the
 * close box and Cancel only ask the converter to cancel. work_ended then shows the outcome, emits
 * finished_work and closes.
 */
#include "convert_window.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs.h"
#include "media_kinds.h"

ConvertWindow::ConvertWindow(std::unique_ptr<FileConverter> converter, const QString &target, QWidget *parent)
    : QDialog(parent),
      converter_(std::move(converter)),
      target_(target),
      bar_(new QProgressBar(this)),
      times_(new QLabel(this)),
      cancel_(new QPushButton("Cancel", this)) {
    setObjectName("Formconvert");
    setWindowTitle("Convert");
    setModal(true);
    setMinimumWidth(420);
    auto *column = new QVBoxLayout(this);
    column->addWidget(new QLabel("Converting to " + QFileInfo(target).fileName(), this));
    // The bar counts tenths of a percent: update_progress scales the 0 to 1 share by 1000, so 0.25
    // shows as 250.
    bar_->setRange(0, 1000);
    column->addWidget(bar_);
    column->addWidget(times_);
    column->addWidget(cancel_, 0, Qt::AlignRight);
    connect(cancel_, &QPushButton::clicked, this, [this] { converter_->cancel(); });
    poll_.setInterval(100);
    connect(&poll_, &QTimer::timeout, this, &ConvertWindow::update_progress);
    clock_.start();
    poll_.start();
    update_progress();
    converter_->start([this](const ConvertResult &result) {
        // The callback may run on the converter's thread; queuing it on this window makes
        // work_ended run on the window's own thread.
        QMetaObject::invokeMethod(
            this, [this, result] { work_ended(result); }, Qt::QueuedConnection);
    });
}

// The worker reports through this window's queue: it is joined before the
// window goes.
ConvertWindow::~ConvertWindow() { converter_.reset(); }

void ConvertWindow::update_progress() {
    const double share = converter_->progress();
    bar_->setValue(static_cast<int>(share * 1000));
    const double elapsed = clock_.elapsed() / 1000.0;
    // Remaining time is extrapolated from the pace so far: 30 s elapsed at a share of 0.25 gives
    // 30 / 0.25 − 30 = 90 s. Below 1% the estimate would be wild or divide by zero.
    const QString remaining = share > 0.01 ? LengthLabelText(elapsed / share - elapsed) : QString("--:--");
    times_->setText(QString("Elapsed %1   Remaining %2").arg(LengthLabelText(elapsed), remaining));
}

void ConvertWindow::work_ended(const ConvertResult &result) {
    // Set first so the close() below gets through reject() and closeEvent() instead of becoming
    // another cancel.
    ended_ = true;
    poll_.stop();
    update_progress();
    const QString name = QFileInfo(target_).fileName();
    switch (result.outcome) {
    case ConvertResult::Done:
        dialogs().message(this, "Saved " + name + ".");
        break;
    case ConvertResult::Cancelled:
        dialogs().message(this, "Cancelled: " + name + " was not saved.");
        break;
    case ConvertResult::Failed:
        dialogs().message(this, QString::fromStdString(result.message) + " " + name + " was not saved.");
        break;
    }
    emit finished_work(result.outcome);
    close();
}

// Escape while it works cancels the work; the window closes when it ends.
void ConvertWindow::reject() {
    if (!ended_) {
        converter_->cancel();
        return;
    }
    QDialog::reject();
}

// Closing the window while it works cancels the work.
void ConvertWindow::closeEvent(QCloseEvent *event) {
    if (!ended_) {
        converter_->cancel();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
