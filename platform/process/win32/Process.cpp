#include "platform/process/Process.h"
#include "platform/process/win32/ChildStart.h"
#include "platform/process/win32/ProgramJob.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

// windows.h first: the headers after it need its types.
#include <windows.h>

#include <tlhelp32.h>

namespace tachyra {

namespace {

constexpr DWORD ReadSize = 256;

std::mutex lastStartMutex;
ChildStartRecord lastStart;

// How long a child whose output has ended may take to end before its end
// counts as unknown.
constexpr DWORD EndGraceMs = 5000;

std::string LowerAnsi(std::string text)
{
    if (!text.empty())
        ::CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

std::string LastPart(const std::string& path)
{
    const std::size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// The children that RunCaptured started and whose output has not ended yet,
// each with the name it was started under; the handle is RunCaptured's own
// and stays open while the child is listed here.
struct OwnChild {
    HANDLE process;
    std::string imageName; // lower case
};
std::mutex ownChildrenMutex;
std::vector<OwnChild> ownChildren;

// Lists a child for as long as this lives.
class ListedChild {
public:
    ListedChild(HANDLE process, const std::string& program) : process_(process)
    {
        std::lock_guard lock(ownChildrenMutex);
        ownChildren.push_back({process, LowerAnsi(LastPart(program))});
    }
    ~ListedChild()
    {
        std::lock_guard lock(ownChildrenMutex);
        std::erase_if(ownChildren, [this](const OwnChild& child) { return child.process == process_; });
    }
    ListedChild(const ListedChild&) = delete;
    ListedChild& operator=(const ListedChild&) = delete;

private:
    HANDLE process_;
};

// The system's words for an error code, without the line end it comes with.
std::string SystemErrorText(DWORD error)
{
    char* buffer = nullptr;
    const DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, error, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = length && buffer ? std::string(buffer, length) : "error " + std::to_string(error);
    if (buffer)
        ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

ChildEnd NotStarted(DWORD error)
{
    ChildEnd end;
    end.way = ChildEnd::Way::NotStarted;
    end.detail = SystemErrorText(error);
    return end;
}

// The exit code once the child has ended, waiting at most `waitMs`.
ChildEnd EndOf(HANDLE process, DWORD waitMs)
{
    ChildEnd end;
    if (::WaitForSingleObject(process, waitMs) != WAIT_OBJECT_0)
        return end;
    DWORD code = 0;
    if (!::GetExitCodeProcess(process, &code))
        return end;
    end.way = ChildEnd::Way::Exited;
    end.number = code;
    // An exception such as an access violation ends a program with its status code.
    if (code >= 0xC0000000u) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
        end.detail = hex;
    }
    return end;
}

// Closes a handle once, whichever way the function that owns it ends.
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~OwnedHandle() { close(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    HANDLE get() const { return handle_; }
    HANDLE* receive()
    {
        close();
        return &handle_;
    }
    void reset(HANDLE handle)
    {
        close();
        handle_ = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
    }
    explicit operator bool() const { return handle_ != nullptr; }
    void close()
    {
        if (handle_)
            ::CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_ = nullptr;
};

bool NeedsQuotes(const std::string& argument)
{
    return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string::npos;
}

// The C runtime's rule: backslashes count only in front of a quote, where
// each one is doubled and the quote itself escaped.
void AppendQuoted(std::string& line, const std::string& argument)
{
    if (!NeedsQuotes(argument)) {
        line += argument;
        return;
    }
    line.push_back('"');
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"')
            line.append(backslashes * 2 + 1, '\\');
        else
            line.append(backslashes, '\\');
        backslashes = 0;
        line.push_back(c);
    }
    line.append(backslashes * 2, '\\');
    line.push_back('"');
}

ChildPriority PriorityOfClass(DWORD priorityClass)
{
    switch (priorityClass) {
    case REALTIME_PRIORITY_CLASS:
        return ChildPriority::RealTime;
    case HIGH_PRIORITY_CLASS:
    case ABOVE_NORMAL_PRIORITY_CLASS:
        return ChildPriority::RaisedNice;
    case NORMAL_PRIORITY_CLASS:
        return ChildPriority::Normal;
    default:
        return ChildPriority::Unknown;
    }
}

// The real-time class as asked at the start; where the child did not get it,
// asked once more. Without administrator rights Windows grants the high class
// instead.
ChildPriority SettlePriority(HANDLE process, ChildStartRecord& record)
{
    record.classAtStart = ::GetPriorityClass(process);
    record.classAfter = record.classAtStart;
    if (record.classAtStart != REALTIME_PRIORITY_CLASS) {
        record.askedAgain = true;
        ::SetPriorityClass(process, REALTIME_PRIORITY_CLASS);
        record.classAfter = ::GetPriorityClass(process);
    }
    return PriorityOfClass(record.classAfter);
}

// Exactly these handles reach the child: with handle inheritance on, Windows
// would otherwise hand it every inheritable handle of this process, such as a
// pipe or socket that another thread holds at the moment.
class InheritList {
public:
    explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles))
    {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!::InitializeProcThreadAttributeList(list, 1, 0, &size))
            return;
        initialised_ = true;
        ready_ = ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                             handles_.size() * sizeof(HANDLE), nullptr, nullptr) != 0;
    }
    ~InheritList()
    {
        if (initialised_)
            ::DeleteProcThreadAttributeList(attributes());
    }
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;
    bool ready() const { return ready_; }
    LPPROC_THREAD_ATTRIBUTE_LIST attributes()
    {
        return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    }

private:
    std::vector<HANDLE> handles_;
    std::vector<char> storage_;
    bool initialised_ = false;
    bool ready_ = false;
};

} // namespace

std::string WindowsCommandLine(const std::vector<std::string>& argv)
{
    std::string line;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (i > 0)
            line.push_back(' ');
        if (i == 0 && argv[0].find('"') == std::string::npos) {
            // The program's own name is split at quotes only, never at backslashes.
            bool quote = argv[0].empty() || argv[0].find_first_of(" \t") != std::string::npos;
            line += quote ? '"' + argv[0] + '"' : argv[0];
        } else {
            AppendQuoted(line, argv[i]);
        }
    }
    return line;
}

ChildStartRecord LastChildStart()
{
    std::lock_guard lock(lastStartMutex);
    return lastStart;
}

std::string PassedFileArgument(const std::string& path) { return path; }

bool RunCaptured(const ProcessRun& run, const std::function<void(std::string_view bytes)>& onRead,
                 ChildPriority* priority, ChildEnd* end)
{
    if (priority)
        *priority = ChildPriority::Unknown;
    ChildEnd unused;
    ChildEnd& ended = end ? *end : unused;
    ended = ChildEnd{};
    if (run.argv.empty() || run.argv.front().empty()) {
        ended = NotStarted(ERROR_FILE_NOT_FOUND);
        return false;
    }

    SECURITY_ATTRIBUTES inheritable{};
    inheritable.nLength = sizeof inheritable;
    inheritable.bInheritHandle = TRUE;

    OwnedHandle readEnd;
    OwnedHandle writeEnd;
    if (!::CreatePipe(readEnd.receive(), writeEnd.receive(), &inheritable, 0)) {
        ended = NotStarted(::GetLastError());
        return false;
    }
    // The child gets the write end only; the read end stays ours.
    ::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);

    OwnedHandle nullInput(::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!nullInput) {
        ended = NotStarted(::GetLastError());
        return false;
    }

    OwnedHandle outputFile;
    if (!run.stdoutFile.empty()) {
        outputFile.reset(::CreateFileA(run.stdoutFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!outputFile) {
            // As a command interpreter's redirection would: the command is not
            // run and the reason is its output.
            ended.way = ChildEnd::Way::Exited;
            ended.number = 1;
            if (onRead)
                onRead(run.argv.front() + ": cannot create " + run.stdoutFile + "\r\n");
            return true;
        }
    }

    std::vector<HANDLE> handed{nullInput.get(), writeEnd.get()};
    if (outputFile)
        handed.push_back(outputFile.get());
    InheritList inherit(handed);
    if (!inherit.ready()) {
        ended = NotStarted(::GetLastError());
        return false;
    }

    STARTUPINFOEXA startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = nullInput.get();
    startup.StartupInfo.hStdOutput = outputFile ? outputFile.get() : writeEnd.get();
    startup.StartupInfo.hStdError = writeEnd.get();
    startup.lpAttributeList = inherit.attributes();

    std::string commandLine = WindowsCommandLine(run.argv);
    ChildStartRecord record;
    record.creationFlags = REALTIME_PRIORITY_CLASS | EXTENDED_STARTUPINFO_PRESENT;
    PROCESS_INFORMATION child{};
    if (!::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, record.creationFlags, nullptr, nullptr,
                          &startup.StartupInfo, &child)) {
        ended = NotStarted(::GetLastError());
        return false;
    }
    OwnedHandle process(child.hProcess);
    OwnedHandle thread(child.hThread);
    ListedChild listed(process.get(), run.argv.front());
    // The encoder runs at real-time priority: it must not outlive this program.
    TieToThisProgram(process.get());
    record.started = true;
    ChildPriority got = SettlePriority(process.get(), record);
    {
        std::lock_guard lock(lastStartMutex);
        lastStart = record;
    }
    if (priority)
        *priority = got;

    // Only the child's copies of the write end are left, so the read fails
    // once the child and whatever inherited it from it have closed theirs.
    writeEnd.close();
    nullInput.close();
    outputFile.close();
    thread.close();

    char buffer[ReadSize];
    for (;;) {
        DWORD count = 0;
        if (!::ReadFile(readEnd.get(), buffer, ReadSize, &count, nullptr))
            break;
        if (count > 0 && onRead)
            onRead(std::string_view(buffer, count));
    }
    ended = EndOf(process.get(), end ? EndGraceMs : 0);
    return true;
}

namespace {

// The full path of a process's executable file, in lower case; "" when it
// cannot be read.
std::string ImagePathOf(HANDLE process)
{
    char path[MAX_PATH * 4];
    DWORD size = sizeof path;
    if (!::QueryFullProcessImageNameA(process, 0, path, &size))
        return {};
    return LowerAnsi(std::string(path, size));
}

std::string FullPath(const std::string& path)
{
    char full[MAX_PATH * 4];
    const DWORD length = ::GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full)
        return {};
    return std::string(full, length);
}

} // namespace

void KillProcess(const std::string& encoder)
{
    if (encoder.empty())
        return;
    const std::string wanted = LowerAnsi(LastPart(encoder));
    if (wanted.empty())
        return;
    {
        std::lock_guard lock(ownChildrenMutex);
        for (const OwnChild& child : ownChildren)
            if (child.imageName == wanted)
                ::TerminateProcess(child.process, 1);
    }

    // An encoder of this folder that an earlier start left behind: a process
    // whose executable is that very file.
    const std::string encoderPath = LowerAnsi(FullPath(encoder));
    if (encoderPath.empty() || ::GetFileAttributesA(encoderPath.c_str()) == INVALID_FILE_ATTRIBUTES)
        return;
    const DWORD self = ::GetCurrentProcessId();
    OwnedHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32First(snapshot.get(), &entry); more; more = ::Process32Next(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == self || LowerAnsi(entry.szExeFile) != wanted)
            continue;
        OwnedHandle target(
            ::OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        if (target && ImagePathOf(target.get()) == encoderPath)
            ::TerminateProcess(target.get(), 1);
    }
}

} // namespace tachyra
