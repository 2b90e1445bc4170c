/*
 * Keeps in-process virtual MIDI devices in one registry that also serves as a MidiBackend.
 * RegisterDevice adds one PairState per host handler and returns an Endpoint for each. The host
 * opens a pair by its "virtual:N" id. Its output stream calls FromHost, which runs the device's
 * handler. The device's SendToHost copies each message into the queue of every input stream
 * subscribed to the pair. Destroying an endpoint removes its pair from the lists and retires it,
 * but open streams keep the PairState alive through their shared pointers.
 */
#include "platform/midi/virtual/virtual_backend.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <shared_mutex>

#include "platform/midi/virtual/virtual_midi.h"

namespace platform {

namespace {

class VirtualInputStream;

// One registered pair. Open host devices hold it, so it outlives its endpoint; once retired it
// refuses the host's sends and delivers nothing.
class PairState {
  public:
    // serial numbers the pair and deviceSerial its device, so pairs from one RegisterDevice call
    // share a Device key. If a first device has one handler and a second has two, the second's
    // pairs are virtual:2 and virtual:3, both with virtual-device:2.
    PairState(std::string name, vmidi::HostMessageHandler onHost, unsigned serial,
              unsigned deviceSerial)
        : m_name(std::move(name)),
          m_id("virtual:" + std::to_string(serial)),
          m_device("virtual-device:" + std::to_string(deviceSerial)),
          m_onHost(std::move(onHost)) {}

    const std::string& Name() const { return m_name; }
    const std::string& Id() const { return m_id; }
    const std::string& Device() const { return m_device; }

    MMRESULT FromHost(const std::uint8_t* data, std::size_t length) {
        // Shared: the host's sends may overlap; Retire waits for every one in flight.
        std::shared_lock lock(m_handlerMutex);
        if (m_retired) {
            // A host still holding this pair's output stream gets no-driver from then on, as for a
            // device that is gone.
            return MMSYSERR_NODRIVER;
        }
        if (m_onHost) {
            m_onHost(data, length);
        }
        return MMSYSERR_NOERROR;
    }

    void ToHost(const std::uint8_t* data, std::size_t length);
    bool Subscribe(VirtualInputStream* stream) {
        std::lock_guard lock(m_inputsMutex);
        // Refused once retired, so OpenInput for a removed pair returns nullptr even if the id was
        // found just before.
        if (m_inputsClosed) {
            return false;
        }
        m_inputs.push_back(stream);
        return true;
    }
    void Unsubscribe(VirtualInputStream* stream) {
        std::lock_guard lock(m_inputsMutex);
        m_inputs.erase(std::remove(m_inputs.begin(), m_inputs.end(), stream), m_inputs.end());
    }

    // The input list is closed and cleared first, so no later ToHost reaches a stream. Taking the
    // handler mutex exclusively then waits for every FromHost in flight before m_onHost is
    // dropped. After Retire returns, no handler call is running or can start.
    void Retire() {
        {
            std::lock_guard lock(m_inputsMutex);
            m_inputsClosed = true;
            m_inputs.clear();
        }
        std::unique_lock lock(m_handlerMutex);
        m_retired = true;
        m_onHost = nullptr;
    }

  private:
    const std::string m_name;
    const std::string m_id;
    const std::string m_device;

    std::shared_mutex m_handlerMutex;
    bool m_retired = false;
    vmidi::HostMessageHandler m_onHost;

    // Guards the input devices open on this pair against their closing while a message is
    // handed to them.
    std::mutex m_inputsMutex;
    bool m_inputsClosed = false;
    // Not owned: each stream removes itself in its destructor.
    std::vector<VirtualInputStream*> m_inputs;
};

class VirtualInputStream final : public InputStream {
  public:
    explicit VirtualInputStream(std::shared_ptr<PairState> pair) : m_pair(std::move(pair)) {}
    ~VirtualInputStream() override {
        // Only a stream that did subscribe unsubscribes. If the pair was retired in between, the
        // list is already empty and the erase finds nothing.
        if (m_subscribed) {
            m_pair->Unsubscribe(this);
        }
    }

    // Records the outcome, so the destructor unsubscribes only a stream that was added.
    bool Subscribe() { return m_subscribed = m_pair->Subscribe(this); }

    void Push(const std::uint8_t* data, std::size_t length) {
        {
            std::lock_guard lock(m_queueMutex);
            // The bytes are copied into a message of the queue's own, so the sender's buffer may
            // change once ToHost returns.
            m_queue.emplace_back(data, data + length);
        }
        m_ready.notify_one();
    }

    bool Next(std::vector<std::uint8_t>& message) override {
        std::unique_lock lock(m_queueMutex);
        // Blocks until a message or Interrupt arrives. Once interrupted it returns false even
        // while messages are still queued.
        m_ready.wait(lock, [this] { return m_interrupted || !m_queue.empty(); });
        if (m_interrupted) {
            return false;
        }
        message = std::move(m_queue.front());
        m_queue.pop_front();
        return true;
    }

    void Interrupt() override {
        {
            std::lock_guard lock(m_queueMutex);
            m_interrupted = true;
        }
        m_ready.notify_all();
    }

  private:
    std::shared_ptr<PairState> m_pair;
    bool m_subscribed = false;
    std::mutex m_queueMutex;
    std::condition_variable m_ready;
    std::deque<std::vector<std::uint8_t>> m_queue;
    bool m_interrupted = false;
};

void PairState::ToHost(const std::uint8_t* data, std::size_t length) {
    // Pushing under m_inputsMutex keeps a stream from finishing its destructor in the middle of a
    // Push, because Unsubscribe needs this mutex.
    std::lock_guard lock(m_inputsMutex);
    for (auto* input : m_inputs) {
        input->Push(data, length);
    }
}

class VirtualOutputStream final : public OutputStream {
  public:
    explicit VirtualOutputStream(std::shared_ptr<PairState> pair) : m_pair(std::move(pair)) {}
    MMRESULT Send(const std::uint8_t* data, std::size_t length) override {
        return m_pair->FromHost(data, length);
    }

  private:
    std::shared_ptr<PairState> m_pair;
};

class Registry final : public MidiBackend {
  public:
    // One device, a pair per handler, listed one after the other.
    std::vector<std::shared_ptr<PairState>> Add(const std::string& name,
                                                std::vector<vmidi::HostMessageHandler> onHost) {
        std::lock_guard lock(m_mutex);
        // One device number for the whole call, taken before any pair serial.
        const unsigned device = ++m_deviceSerial;
        std::vector<std::shared_ptr<PairState>> pairs;
        for (auto& handler : onHost) {
            pairs.push_back(
                std::make_shared<PairState>(name, std::move(handler), ++m_serial, device));
            m_pairs.push_back(pairs.back());
        }
        return pairs;
    }

    void Remove(const std::shared_ptr<PairState>& pair) {
        {
            std::lock_guard lock(m_mutex);
            m_pairs.erase(std::remove(m_pairs.begin(), m_pairs.end(), pair), m_pairs.end());
        }
        // Retire runs outside m_mutex, so waiting for in-flight host sends does not hold up Ports,
        // Find or Add.
        pair->Retire();
    }

    PortLists Ports() override {
        std::lock_guard lock(m_mutex);
        PortLists lists;
        for (const auto& pair : m_pairs) {
            lists.readable.push_back({pair->Id(), pair->Name(), pair->Device()});
        }
        // Every pair is both an input and an output of the host, listed under the same id in both
        // lists.
        lists.writable = lists.readable;
        return lists;
    }

    std::unique_ptr<InputStream> OpenInput(const std::string& id) override {
        auto pair = Find(id);
        if (!pair) {
            return nullptr;
        }
        auto stream = std::make_unique<VirtualInputStream>(std::move(pair));
        // Fails when the pair was retired after Find returned it.
        if (!stream->Subscribe()) {
            return nullptr;
        }
        return stream;
    }

    std::unique_ptr<OutputStream> OpenOutput(const std::string& id) override {
        auto pair = Find(id);
        if (!pair) {
            return nullptr;
        }
        return std::make_unique<VirtualOutputStream>(std::move(pair));
    }

  private:
    // A removed or unknown id gives nullptr.
    std::shared_ptr<PairState> Find(const std::string& id) {
        std::lock_guard lock(m_mutex);
        for (const auto& pair : m_pairs) {
            if (pair->Id() == id) {
                return pair;
            }
        }
        return nullptr;
    }

    std::mutex m_mutex;
    unsigned m_serial = 0;
    unsigned m_deviceSerial = 0;
    std::vector<std::shared_ptr<PairState>> m_pairs;
};

Registry& TheRegistry() {
    // Never destroyed: endpoints and devices may outlive static destruction order.
    static auto* registry = new Registry;
    return *registry;
}

class EndpointImpl final : public vmidi::Endpoint {
  public:
    explicit EndpointImpl(std::shared_ptr<PairState> pair) : m_pair(std::move(pair)) {}
    // Dropping the endpoint retires the pair, so the device's handler is not called after this
    // destructor returns.
    ~EndpointImpl() override { TheRegistry().Remove(m_pair); }

    void SendToHost(const std::uint8_t* data, std::size_t length) override {
        m_pair->ToHost(data, length);
    }
    const std::string& Name() const override { return m_pair->Name(); }

  private:
    std::shared_ptr<PairState> m_pair;
};

}  // namespace

MidiBackend& VirtualBackend() {
    return TheRegistry();
}

}  // namespace platform

namespace vmidi {

std::shared_ptr<Endpoint> RegisterDevicePair(const std::string& name, HostMessageHandler onHost) {
    std::vector<HostMessageHandler> handlers;
    handlers.push_back(std::move(onHost));
    // RegisterDevice makes one endpoint per handler, so a single handler yields exactly one.
    return RegisterDevice(name, std::move(handlers)).front();
}

std::vector<std::shared_ptr<Endpoint>> RegisterDevice(const std::string& name,
                                                      std::vector<HostMessageHandler> onHost) {
    std::vector<std::shared_ptr<Endpoint>> endpoints;
    for (auto& pair : platform::TheRegistry().Add(name, std::move(onHost))) {
        endpoints.push_back(std::make_shared<platform::EndpointImpl>(std::move(pair)));
    }
    return endpoints;
}

}  // namespace vmidi
