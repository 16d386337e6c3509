// The system's master volume behind the volume slider: TMasterVolumeController
// turns volume (0..100) and balance (-100..100) into a left and a right level
// on a 0..65535 scale and back, with integer rules, over a MasterMixer.
#pragma once

#include <QObject>
#include <cstdint>
#include <memory>

#include "master_mixer.h"

class TMasterVolumeController final : public QObject {
    Q_OBJECT
public:
    // Sets Mute false and reads the current volume and balance.
    explicit TMasterVolumeController(std::unique_ptr<MasterMixer> mixer, QObject *owner = nullptr);
    ~TMasterVolumeController() override;

    // Read the mixer, update both fields, answer the one asked for.
    int Volume();
    int Balance();
    bool Mute() const { return mute_; }
    // Values outside 0..100 and -100..100 are ignored.
    void SetVolume(int volume);
    void SetBalance(int balance);
    void SetMute(bool mute);

    // The left and right levels for a volume and balance.
    static std::pair<uint32_t, uint32_t> levels(int volume, int balance);

signals:
    // The volume was changed by another program (GUI thread).
    void changedElsewhere();

private:
    void apply();
    void read();

    std::unique_ptr<MasterMixer> mixer_;
    bool mute_ = false;
    int volume_ = 0;
    int balance_ = 0;
};
