// The ALSA sequencer as the tests meet it: whether it answers here, and a client of the test's
// own that presents itself as a USB MIDI device does (the product's name, ports "NAME MIDI 1",
// "NAME MIDI 2", of hardware type).
#pragma once

#include <string>

typedef struct _snd_seq snd_seq_t;

// False with the reason when there is no sequencer to open (no snd-seq, no /dev/snd/seq).
bool SequencerAnswers(std::string* why);

class CUsbLikeDevice {
  public:
    // A client named `product` with `ports` duplex ports; check Made().
    CUsbLikeDevice(const std::string& product, int ports);
    ~CUsbLikeDevice();
    CUsbLikeDevice(const CUsbLikeDevice&) = delete;
    CUsbLikeDevice& operator=(const CUsbLikeDevice&) = delete;

    bool Made() const { return m_made; }
    const std::string& Error() const { return m_error; }

  private:
    snd_seq_t* m_seq = nullptr;
    bool m_made = false;
    std::string m_error;
};
