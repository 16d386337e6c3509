// The "Convert" window: the progress of one conversion, its elapsed and
// remaining time, and Cancel. It says how the work ended and closes.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <memory>

#include "file_converter.h"

class QLabel;
class QProgressBar;
class QPushButton;

class ConvertWindow final : public QDialog {
    Q_OBJECT
public:
    ConvertWindow(std::unique_ptr<FileConverter> converter, const QString &target, QWidget *parent = nullptr);
    ~ConvertWindow() override;

    QProgressBar *progress_bar() const { return bar_; }
    QPushButton *cancel_button() const { return cancel_; }
    double progress() const { return converter_->progress(); }

signals:
    // The work ended; the message was shown.
    void finished_work(ConvertResult::Outcome outcome);

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void update_progress();
    void work_ended(const ConvertResult &result);

    std::unique_ptr<FileConverter> converter_;
    const QString target_;
    QProgressBar *bar_;
    QLabel *times_;
    QPushButton *cancel_;
    QTimer poll_;
    QElapsedTimer clock_;
    bool ended_ = false;
};
