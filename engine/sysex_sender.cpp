/*
 * Builds each host message in the shared message buffer and sends it through the output port, all
 * under g_messageLock. This keeps a build and its send together, and keeps Open, Close and Shut
 * from landing in the middle of a send.
 */
#include "engine/sysex_sender.h"

#include "protocol/messages.h"

using rx::g_messageLock;

// The caller must hold g_messageLock. Once shut, or when the length is zero or negative, it
// returns -1 without reaching the port.
int CSysExSender::SendLocked(const std::uint8_t* bytes, std::int32_t length) {
    if (m_shut || length <= 0) {
        return -1;
    }
    MIDIHDR header{};
    // The header points at the caller's bytes, which must stay valid until SendLong returns; its
    // result is mapped to 0 or -1.
    header.lpData = reinterpret_cast<LPSTR>(const_cast<std::uint8_t*>(bytes));
    header.dwBufferLength = static_cast<DWORD>(length);
    header.dwFlags = 0;
    return m_port.SendLong(&header) ? 0 : -1;
}

int CSysExSender::SendSysEx(const std::uint8_t* bytes, std::int32_t length) {
    std::lock_guard lock(g_messageLock);
    return SendLocked(bytes, length);
}

int CSysExSender::SendStatus(std::uint8_t code) {
    std::lock_guard lock(g_messageLock);
    // The model byte comes from g_modelByte, which the run stores after the Identity Reply.
    auto length = rx::BuildStatus(rx::g_messageBuffer, rx::g_modelByte.load(), code);
    return SendLocked(rx::g_messageBuffer, length);
}

int CSysExSender::SendWriteBlock(std::uint8_t model, const std::uint8_t* data, std::int32_t address,
                                 std::int32_t length) {
    std::lock_guard lock(g_messageLock);
    auto size = rx::BuildWriteBlock(rx::g_messageBuffer, model, data, address, length);
    return SendLocked(rx::g_messageBuffer, size);
}

int CSysExSender::SendEraseRange(std::uint8_t model, std::int32_t address, std::int32_t size) {
    std::lock_guard lock(g_messageLock);
    auto length = rx::BuildEraseRange(rx::g_messageBuffer, model, address, size);
    return SendLocked(rx::g_messageBuffer, length);
}

int CSysExSender::SendBeginUpdate(std::uint8_t model) {
    std::lock_guard lock(g_messageLock);
    auto length = rx::BuildBeginUpdate(rx::g_messageBuffer, model);
    return SendLocked(rx::g_messageBuffer, length);
}

int CSysExSender::SendEndUpdate(std::uint8_t model) {
    std::lock_guard lock(g_messageLock);
    auto length = rx::BuildEndUpdate(rx::g_messageBuffer, model);
    return SendLocked(rx::g_messageBuffer, length);
}

int CSysExSender::SendIdentityRequest() {
    return SendSysEx(rx::kIdentityRequestImage, sizeof rx::kIdentityRequestImage);
}

int CSysExSender::SendIdentityReply() {
    return SendSysEx(rx::g_identityReplyImage, sizeof rx::g_identityReplyImage);
}

void CSysExSender::SetIdentityReplyFamily(std::uint8_t family) {
    std::lock_guard lock(g_messageLock);
    // Byte 6 of the stored reply is written under the lock, so a concurrent SendIdentityReply
    // sends either the whole old image or the whole new one.
    rx::g_identityReplyImage[6] = family;
}

int CSysExSender::OpenPort(int index) {
    std::lock_guard lock(g_messageLock);
    return m_port.Open(index);
}

void CSysExSender::Shut() {
    std::lock_guard lock(g_messageLock);
    // Because the flag is set under the lock, a send already in flight finishes first and every
    // later send fails.
    m_shut = true;
}

int CSysExSender::ClosePort() {
    std::lock_guard lock(g_messageLock);
    return m_port.Close();
}
