/*
 * Starts a child process with its three standard streams joined to fresh anonymous pipes, and
 * serves the reads, writes, waits and kills on them. Spawn builds one command line that the
 * child's C runtime splits back into the arguments as given, converts it to UTF-16, and hands the
 * child its pipe ends through an explicit handle list. The parent keeps the other ends as integer
 * PipeEnd values and the process handle in m_process. Reap, KillProcess and ReleaseProcess all act
 * on that handle, so they follow a successful Spawn. Failures are reported as text built from the
 * system's own message.
 */
#include "platform/child_process.h"

// This file sees none of the program's headers that declare Windows' names of their own.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <memory>

namespace platform {

namespace {

HANDLE AsHandle(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

std::intptr_t AsValue(HANDLE handle) {
    return reinterpret_cast<std::intptr_t>(handle);
}

bool Utf16(const std::string& text, std::wstring* wide) {
    wide->clear();
    if (text.empty()) {
        return true;
    }
    // The first call, with no buffer, only measures the result; MB_ERR_INVALID_CHARS makes
    // malformed UTF-8 fail here instead of turning into replacement characters.
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                             static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) {
        return false;
    }
    wide->resize(static_cast<std::size_t>(length));
    // Succeeds only when the second pass writes exactly the measured count.
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                 static_cast<int>(text.size()), wide->data(), length) == length;
}

// The length is given explicitly, so the result carries no trailing NUL.
std::string Utf8(const wchar_t* wide, int length) {
    if (length <= 0) {
        return "";
    }
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return "";
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide, length, text.data(), size, nullptr, nullptr);
    return text;
}

std::string SystemError(const std::string& what, DWORD error) {
    wchar_t* message = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    // On failure FormatMessageW allocates nothing and returns 0, so Utf8 gives "" and the code
    // number is used instead.
    std::string text = Utf8(message, static_cast<int>(length));
    ::LocalFree(message);
    // System messages end in CR LF; trimming them keeps the error on one line.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    // With no message text, "cannot make a pipe" becomes "cannot make a pipe: error " followed by
    // the decimal code.
    return what + ": " + (text.empty() ? "error " + std::to_string(error) : text);
}

// `arg` as the C runtime's command-line parser gives it back: quoted when it holds a blank or a
// quote or is empty, its quotes escaped, and backslashes doubled where they precede a quote.
// The bytes that matter are ASCII, so UTF-8 passes through whole.
void AppendQuoted(const std::string& arg, std::string* line) {
    // An empty argument must still be written as "", or the parser would drop it.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
        *line += arg;
        return;
    }
    *line += '"';
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Backslashes before a quote are doubled, and one more escapes the quote itself: a\"b
            // becomes "a\\\"b".
            line->append(backslashes * 2 + 1, '\\');
        } else {
            line->append(backslashes, '\\');
        }
        backslashes = 0;
        *line += c;
    }
    line->append(backslashes * 2, '\\');
    *line += '"';
}

// Skips null entries, so a partly filled set of pipe ends can be closed in one call.
void CloseAll(std::initializer_list<HANDLE> handles) {
    for (HANDLE handle : handles) {
        if (handle != nullptr) {
            ::CloseHandle(handle);
        }
    }
}

}  // namespace

bool ChildProcess::Spawn(const std::string& program, const std::vector<std::string>& args,
                         PipeEnd* stdinEnd, PipeEnd* stdoutEnd, PipeEnd* stderrEnd,
                         std::string* error) {
    std::string line;
    // The program is quoted as the first word as well, since the child's runtime parses it as
    // argv[0] from the same line.
    AppendQuoted(program, &line);
    for (const std::string& arg : args) {
        line += ' ';
        AppendQuoted(arg, &line);
    }
    std::wstring wideProgram;
    std::wstring wideLine;
    if (!Utf16(program, &wideProgram) || !Utf16(line, &wideLine)) {
        *error = "cannot start " + program + ": its command line is not UTF-8";
        return false;
    }

    // The parent's ends stay private to it; the child's become inheritable, and the handle
    // list below hands them to this child alone, not to a sibling started at the same moment.
    HANDLE ends[3][2] = {};  // [stdin, stdout, stderr][read, write]
    for (int i = 0; i < 3; ++i) {
        // The child reads stdin from the pipe's read end (index 0) and writes stdout and stderr
        // into write ends (index 1).
        const int childSide = i == 0 ? 0 : 1;
        if (!::CreatePipe(&ends[i][0], &ends[i][1], nullptr, 0) ||
            !::SetHandleInformation(ends[i][childSide], HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
            *error = SystemError("cannot make a pipe", ::GetLastError());
            // ends starts zeroed, so pipes not yet made are null and CloseAll skips them.
            for (auto& pair : ends) {
                CloseAll({pair[0], pair[1]});
            }
            return false;
        }
    }
    HANDLE inherited[3] = {ends[0][0], ends[1][1], ends[2][1]};

    SIZE_T listSize = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    auto listMemory = std::make_unique<char[]>(listSize);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listMemory.get());
    bool made = ::InitializeProcThreadAttributeList(list, 1, 0, &listSize) != 0;
    const bool listed =
        made && ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                            sizeof inherited, nullptr, nullptr) != 0;
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = inherited[0];
    startup.StartupInfo.hStdOutput = inherited[1];
    startup.StartupInfo.hStdError = inherited[2];
    startup.lpAttributeList = list;
    PROCESS_INFORMATION process{};
    const bool started =
        listed && ::CreateProcessW(wideProgram.c_str(), wideLine.data(), nullptr, nullptr, TRUE,
                                   EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                   &startup.StartupInfo, &process) != 0;
    // Read before DeleteProcThreadAttributeList and CloseHandle can overwrite it; if the list step
    // failed, it holds that step's error.
    const DWORD failure = ::GetLastError();
    if (made) {
        ::DeleteProcThreadAttributeList(list);
    }
    // The child has its own copies, or never started. A write end left open here would keep stdout
    // and stderr from reaching end of stream after the child exits.
    CloseAll({inherited[0], inherited[1], inherited[2]});
    if (!started) {
        // On failure the parent's ends are closed as well, so nothing is left open.
        CloseAll({ends[0][1], ends[1][0], ends[2][0]});
        *error = SystemError("cannot run " + program, failure);
        return false;
    }
    ::CloseHandle(process.hThread);
    m_process = AsValue(process.hProcess);
    *stdinEnd = AsValue(ends[0][1]);
    *stdoutEnd = AsValue(ends[1][0]);
    *stderrEnd = AsValue(ends[2][0]);
    return true;
}

std::optional<ChildEnd> ChildProcess::Reap(std::chrono::milliseconds timeout) {
    // Examples: 500 ms waits 500; a negative timeout becomes 0, a poll; anything at or above
    // INFINITE waits forever.
    const DWORD wait = timeout.count() >= static_cast<long long>(INFINITE)
                           ? INFINITE
                           : static_cast<DWORD>(std::max<long long>(timeout.count(), 0));
    if (::WaitForSingleObject(AsHandle(m_process), wait) != WAIT_OBJECT_0) {
        // A timeout and a failed wait both give nullopt, and the process is left to be reaped
        // later.
        return std::nullopt;
    }
    DWORD code = 0;
    ChildEnd end;
    end.exited = true;
    // Gives -1 when the exit code cannot be read; after KillProcess the code is kKilledExitCode.
    end.exitCode = ::GetExitCodeProcess(AsHandle(m_process), &code) ? static_cast<int>(code) : -1;
    return end;
}

void ChildProcess::KillProcess() {
    ::TerminateProcess(AsHandle(m_process), kKilledExitCode);
}

void ChildProcess::ReleaseProcess() {
    ::CloseHandle(AsHandle(m_process));
}

std::size_t ChildProcess::ReadPipe(PipeEnd pipe, char* into, std::size_t size) {
    for (;;) {
        DWORD got = 0;
        // A failure reads as 0, and that includes the broken pipe ReadFile reports once every
        // write end has closed, which is how callers see end of stream.
        if (!::ReadFile(AsHandle(pipe), into, static_cast<DWORD>(size), &got, nullptr)) {
            return 0;
        }
        // A write of no bytes reads as none: not the end of the pipe.
        if (got > 0) {
            return got;
        }
    }
}

bool ChildProcess::WritePipe(PipeEnd pipe, const char* data, std::size_t size) {
    while (size > 0) {
        DWORD put = 0;
        if (!::WriteFile(AsHandle(pipe), data, static_cast<DWORD>(size), &put, nullptr) ||
            put == 0) {
            return false;
        }
        data += put;
        size -= put;
    }
    return true;
}

void ChildProcess::ClosePipe(PipeEnd pipe) {
    ::CloseHandle(AsHandle(pipe));
}

ChildProcess::PipeEnd ChildProcess::OwnStdin() {
    return AsValue(::GetStdHandle(STD_INPUT_HANDLE));
}

std::string SelfPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return "";
        }
        // A length equal to the buffer size means the path was cut off, so the buffer doubles
        // (260, then 520) and the call is retried; a zero length means failure and gives "".
        if (length < path.size()) {
            return Utf8(path.data(), static_cast<int>(length));
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace platform
