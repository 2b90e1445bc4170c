/*
 * Opens ALSA sequencer clients in two ways. One is opened to probe and then closed at once. The
 * other is kept open: it takes the product's name and creates that many numbered duplex ports of
 * hardware type, so product "X" with 2 ports gives "X MIDI 1" and "X MIDI 2". Failures are
 * reported through the error text.
 */
#include "tests/alsa/sequencer_client.h"

#include <alsa/asoundlib.h>

bool SequencerAnswers(std::string* why) {
    snd_seq_t* seq = nullptr;
    const int result = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    if (result < 0) {
        *why = std::string("snd_seq_open: ") + snd_strerror(result);
        return false;
    }
    snd_seq_close(seq);
    return true;
}

CUsbLikeDevice::CUsbLikeDevice(const std::string& product, int ports) {
    int result = snd_seq_open(&m_seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    if (result < 0) {
        m_error = std::string("snd_seq_open: ") + snd_strerror(result);
        // Null tells the destructor there is no client to close.
        m_seq = nullptr;
        return;
    }
    snd_seq_set_client_name(m_seq, product.c_str());
    for (int i = 1; i <= ports; ++i) {
        const std::string name = product + " MIDI " + std::to_string(i);
        result = snd_seq_create_simple_port(
            m_seq, name.c_str(),
            SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_READ |
                SND_SEQ_PORT_CAP_SUBS_WRITE | SND_SEQ_PORT_CAP_DUPLEX,
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE | SND_SEQ_PORT_TYPE_PORT);
        if (result < 0) {
            // The client stays open and is closed by the destructor, while Made() stays false.
            m_error = "snd_seq_create_simple_port: " + std::string(snd_strerror(result));
            return;
        }
    }
    m_made = true;
}

CUsbLikeDevice::~CUsbLikeDevice() {
    if (m_seq != nullptr) {
        snd_seq_close(m_seq);
    }
}
