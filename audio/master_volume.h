// The system's master volume behind the volume slider: TMasterVolumeController
// turns volume (0..100) and balance (-100..100) into a left and a right level
// on a 0..65535 scale and back, with integer rules, over a MasterMixer.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>

// Two levels on the 0..65535 scale and a mute switch. Calls never wait for
// the sound server.
class MasterMixer {
public:
    virtual ~MasterMixer() = default;
    // False (and nothing written) while there is no volume control.
    virtual bool volume(uint32_t &left, uint32_t &right) = 0;
    virtual void set_volume(uint32_t left, uint32_t right) = 0;
    virtual void set_mute(bool mute) = 0;
    // `changed` runs, on any thread, when someone else changed the volume.
    virtual void watch(std::function<void()> changed) = 0;
};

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
