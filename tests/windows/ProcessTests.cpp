// The process runner and stopping processes by name, with real children
// through real pipes: the fake encoder built for Windows, and this program
// started again as a child.
#include "Check.h"
#include "Support.h"

#include "platform/process/Process.h"
#include "platform/process/win32/ChildStart.h"
#include "support/ProcessCapture.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <windows.h>

using namespace tachyra;
using namespace tachyra::wintest;
using tachyra::test::Capture;
using tachyra::test::Run;
namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A run on a thread of its own, for children that only a kill ends.
class BackgroundRun {
public:
    // The list is copied into the thread's function, so the caller's may go at once. done_ is set
    // after started_, so once done() is true, started() gives the final answer.
    explicit BackgroundRun(std::vector<std::string> argv)
        : thread_([this, argv] {
              started_ = RunCaptured(ProcessRun{argv, {}}, [this](std::string_view bytes) {
                  std::lock_guard lock(mutex_);
                  bytes_.append(bytes);
              });
              done_ = true;
          })
    {
    }
    // Waits for the run to end, so a hanging child must have been killed by then, or the test
    // stands still here.
    ~BackgroundRun()
    {
        if (thread_.joinable())
            thread_.join();
    }
    bool done() const { return done_; }
    bool started() const { return started_; }
    // Returns a copy made under the lock, because the run's thread may append while the caller
    // looks at the text.
    std::string bytes()
    {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    // Waits until `part` has arrived; false after `seconds`.
    bool waitFor(const std::string& part, double seconds)
    {
        // All that has arrived so far is searched every 20 ms, so a part that came split over two
        // reads is found too.
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (Contains(bytes(), part))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    bool waitDone(double seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done_ && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Returns the flag and not whether the time ran out, so a run that ends just at the
        // deadline still counts as done.
        return done_;
    }

private:
    std::mutex mutex_;
    std::string bytes_;
    std::atomic<bool> started_{false};
    std::atomic<bool> done_{false};
    // Stays the last member: members are made in this order, and the thread uses the mutex, the
    // text and the flags as soon as it starts.
    std::thread thread_;
};

// Shows that the encoder runs and has begun to report. The closing line "encoded 100 frames, ..."
// contains it too, so the crash test also checks that "encoded" is absent.
const char* const ProgressPart = "frames, ";

} // namespace

TEST_CASE(commandLineQuotesOnlyWhereNeeded)
{
    struct Case {
        std::vector<std::string> argv;
        std::string line;
    };
    // An argument with a space is quoted, and an empty one becomes "" so that it does not vanish.
    // Backslashes are doubled only before a quote, the closing one included: `C:\dir with space\`
    // ends in two backslashes and a quote, while the two in the last case stay as they are.
    const Case cases[] = {
        {{"x264\\x264.exe", "--version"}, "x264\\x264.exe --version"},
        {{"C:\\Program Files\\x264.exe", "-o", "NUL"}, "\"C:\\Program Files\\x264.exe\" -o NUL"},
        {{"p", "a b", ""}, "p \"a b\" \"\""},
        {{"p", "say \"hi\""}, "p \"say \\\"hi\\\"\""},
        {{"p", "C:\\dir with space\\"}, "p \"C:\\dir with space\\\\\""},
        {{"p", "back\\\\slash"}, "p back\\\\slash"},
    };
    for (const Case& c : cases)
        CHECK_EQ(WindowsCommandLine(c.argv), c.line);
}

TEST_CASE(argumentsReachTheChildUnchanged)
{
    // The last two would be changed or acted on if a command shell stood between the runner and
    // the child. "tail\" ends in a backslash but needs no quotes, unlike the folder name after it.
    const std::vector<std::string> arguments = {"plain",  "a b",    "", "say \"hi\"", "tail\\", "dir with space\\",
                                                "%PATH%", "a&b|c>d"};
    std::vector<std::string> argv = {SelfPath(), "--child", "args"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Capture capture = Run(argv);
    // The child writes a bar after each argument, so the empty one shows as two bars side by side,
    // as in `a b||say "hi"|`.
    std::string expected;
    for (const std::string& argument : arguments)
        expected += argument + "|";
    CHECK(capture.started);
    CHECK_EQ(capture.bytes, expected);
}

TEST_CASE(encoderOutputArrivesExactlyInPiecesOf256)
{
    // The fake encoder takes its settings from the environment that it inherits, so they must be
    // in place before the run starts.
    ScopedEnvironment environment({"FAKE_X264_IGNORE_INPUT=1", "FAKE_X264_LINES=40"});
    Capture capture = Run({FakeEncoderPath(), "--demuxer-threads", "8", "-o", "NUL", "clip.mkv"});
    CHECK(capture.started);
    CHECK(capture.largestRead <= 256);
    // A Windows console program ends its lines with CR LF; the runner leaves them so.
    CHECK(Contains(capture.bytes, "x264 [info]: using SAR=1/1\r\n"));
    CHECK(Contains(capture.bytes, "fake info line 40 of 40\r\n"));
    CHECK(Contains(capture.bytes, "\r\nencoded 100 frames, 23.87 fps, 11164.26 kb/s\r\n"));
    CHECK(Contains(capture.bytes, "[info]: indexing input file [14.9%] \r"));
    // CR CR LF would show that a line end had been translated a second time on its way.
    CHECK(!Contains(capture.bytes, "\r\r\n"));
}

TEST_CASE(splitWritesGiveTheSameBytes)
{
    ScopedEnvironment environment({"FAKE_X264_IGNORE_INPUT=1"});
    Capture whole = Run({FakeEncoderPath(), "clip.mkv"});
    Capture split;
    {
        // The inner scope adds the splitting to the second run alone; the outer setting holds for
        // both.
        ScopedEnvironment splitting({"FAKE_X264_SPLIT=1"});
        split = Run({FakeEncoderPath(), "clip.mkv"});
    }
    CHECK(whole.started && split.started);
    // More reads prove that the splitting took place. Without that, equal bytes would say nothing.
    CHECK(split.reads > whole.reads);
    CHECK(split.largestRead <= 256);
    CHECK_EQ(split.bytes, whole.bytes);
}

TEST_CASE(nulBytesArriveAsTheyWereWritten)
{
    ScopedEnvironment environment({"FAKE_X264_IGNORE_INPUT=1", "FAKE_X264_NUL=1"});
    Capture capture = Run({FakeEncoderPath(), "clip.mkv"});
    const char expected[] = "text before a NUL\0 and after it\r\n";
    // sizeof counts the NUL that ends the literal, so one is taken off. The length has to be given
    // because the NUL in the middle would cut the text short.
    CHECK(Contains(capture.bytes, std::string(expected, sizeof expected - 1)));
}

TEST_CASE(standardOutputIntoAFile)
{
    TempFolder folder;
    const std::string file = folder.file("x264version.txt");
    // The file begins longer than the version text, so a write that did not empty it first would
    // leave some of these letters behind.
    WriteBytes(file, std::string(5000, 'o'));
    Capture capture = Run({FakeEncoderPath(), "--version"}, file);
    CHECK(capture.started);
    CHECK_EQ(capture.bytes, std::string());
    const std::string version = ReadBytes(file);
    CHECK(version.rfind("x264 0.164.3095 fake\r\n", 0) == 0);
    CHECK(!Contains(version, "oooo"));
}

TEST_CASE(standardErrorStillReachesThePipeWhenOutputGoesToAFile)
{
    ScopedEnvironment environment({"FAKE_X264_VERSION_FAIL=1"});
    TempFolder folder;
    const std::string file = folder.file("x264version.txt");
    Capture capture = Run({FakeEncoderPath(), "--version"}, file);
    CHECK(capture.started);
    CHECK(Contains(capture.bytes, "[error]"));
    CHECK(fs::exists(file));
    // The encoder failed before it wrote to standard output, so the file is there but empty, and
    // the error text is in the pipe alone.
    CHECK_EQ(static_cast<unsigned long long>(fs::file_size(file)), 0ull);
}

TEST_CASE(outputFileThatCannotBeMade)
{
    TempFolder folder;
    Capture capture = Run({FakeEncoderPath(), "--version"}, folder.file("no-such-folder\\x264version.txt"));
    // The run counts as started although the file cannot be made: the failure comes as text in the
    // captured bytes, and the version text must not turn up there instead.
    CHECK(capture.started);
    CHECK(Contains(capture.bytes, "cannot create"));
    CHECK(!Contains(capture.bytes, "x264 0.164"));
}

TEST_CASE(relativePathCountsFromTheCurrentDirectory)
{
    TempFolder folder;
    fs::create_directory(folder.file("x264"));
    fs::copy_file(FakeEncoderPath(), folder.file("x264\\x264.exe"));
    // Declared after the folder and so undone before it, since Windows does not remove a directory
    // that is still the current one of a process.
    CurrentDirectory inFolder(folder.path());
    Capture capture = Run({"x264\\x264.exe", "--version"});
    CHECK(capture.started);
    CHECK(capture.bytes.rfind("x264 0.164.3095 fake\r\n", 0) == 0);
}

TEST_CASE(missingProgramStartsNothing)
{
    TempFolder folder;
    WriteBytes(folder.file("data.txt"), "not a program\r\n");
    CurrentDirectory inFolder(folder.path());
    const unsigned long handles = OwnHandleCount();
    // A relative path, an absolute one, a bare name to be searched for, a file that is no program,
    // and a folder: five ways in which a start fails.
    const std::vector<std::string> programs = {"x264\\x264.exe", "C:\\nonexistent\\x264.exe", "tachyra-no-such-program",
                                               "data.txt", folder.path()};
    for (const std::string& program : programs) {
        bool called = false;
        // Begins with a value that the check below refuses, so Unknown proves that the runner
        // wrote it.
        ChildPriority priority = ChildPriority::RealTime;
        const bool started = RunCaptured(
            ProcessRun{{program, "--version"}, {}}, [&](std::string_view) { called = true; }, &priority);
        CHECK(!started);
        CHECK(!called);
        CHECK(priority == ChildPriority::Unknown);
    }
    // The failed starts must also give back whatever they opened before they failed, such as pipe
    // ends.
    CHECK_EQ(OwnHandleCount(), handles);
}

TEST_CASE(endIsWhatWindowsTold)
{
    const Capture zero = tachyra::test::RunToEnd({SelfPath(), "--child", "exit", "0"});
    CHECK(zero.started);
    CHECK(zero.end.way == ChildEnd::Way::Exited);
    CHECK_EQ(zero.end.number, 0LL);
    const Capture three = tachyra::test::RunToEnd({SelfPath(), "--child", "exit", "3"});
    CHECK(three.end.way == ChildEnd::Way::Exited);
    CHECK_EQ(three.end.number, 3LL);
    CHECK_EQ(three.end.detail, std::string());
    // This is the Windows status for an access violation. Windows tells a crash through the
    // ordinary exit code, so the way is still Exited. The number must come out unsigned,
    // 3221225477 and not -1073741819, and the detail repeats it in hexadecimal.
    const Capture crashed = tachyra::test::RunToEnd({SelfPath(), "--child", "exit", "0xC0000005"});
    CHECK(crashed.end.way == ChildEnd::Way::Exited);
    CHECK_EQ(crashed.end.number, 0xC0000005LL);
    CHECK_EQ(crashed.end.detail, std::string("0xC0000005"));
    const Capture missing = tachyra::test::RunToEnd({"C:\\nonexistent\\x264.exe"});
    CHECK(!missing.started);
    CHECK(missing.end.way == ChildEnd::Way::NotStarted);
    // Only its presence is checked, because the wording of a system message depends on the system
    // and its language.
    CHECK(!missing.end.detail.empty());
    std::printf("    a missing program: %s\n", missing.end.detail.c_str());
}

TEST_CASE(standardInputIsTheNullDevice)
{
    Capture capture = Run({SelfPath(), "--child", "stdin"});
    CHECK(capture.started);
    // The null device reports the end of input at the first read, so a child that reads its input
    // is not left waiting.
    CHECK_EQ(capture.bytes, std::string("stdin 0"));
}

TEST_CASE(onlyTheStandardHandlesReachTheChild)
{
    TempFolder folder;
    const std::string marker = "held-open-by-the-parent.txt";
    WriteBytes(folder.file(marker), "x");
    // TRUE makes the handle inheritable: a child started with inheritance on receives it, unless
    // the start names the handles to pass.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE held = ::CreateFileA(folder.file(marker).c_str(), GENERIC_READ, FILE_SHARE_READ, &inheritable, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    REQUIRE(held != INVALID_HANDLE_VALUE);
    // An inherited handle has the same value in the child, so its number can be passed as text.
    // The marker's name goes along because the same number could belong to some other handle
    // there.
    const std::string value = std::to_string(reinterpret_cast<std::uintptr_t>(held));

    const std::vector<std::string> argv = {SelfPath(), "--child", "handle", value, marker};

    // Started plainly with inheritance on, the child has it...
    const std::string answer = folder.file("answer.txt");
    HANDLE answerFile = ::CreateFileA(answer.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    REQUIRE(answerFile != INVALID_HANDLE_VALUE);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = answerFile;
    startup.hStdError = answerFile;
    PROCESS_INFORMATION plain{};
    // CreateProcess takes a writable buffer for the command line, hence a string of its own and
    // not a temporary.
    std::string commandLine = WindowsCommandLine(argv);
    REQUIRE(::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &plain));
    ::CloseHandle(answerFile);
    ::WaitForSingleObject(plain.hProcess, 10000);
    ::CloseHandle(plain.hProcess);
    ::CloseHandle(plain.hThread);
    // Shows that the child does recognise the handle when it has it. Without this, "not inherited"
    // below could also come from a child that never finds it.
    CHECK_EQ(ReadBytes(answer), std::string("inherited"));

    // ...through the runner it has not.
    Capture capture = Run(argv);
    ::CloseHandle(held);
    CHECK(capture.started);
    CHECK_EQ(capture.bytes, std::string("not inherited"));
}

TEST_CASE(repeatedRunsLeakNoHandles)
{
    ScopedEnvironment environment({"FAKE_X264_IGNORE_INPUT=1", "FAKE_X264_LINES=50"});
    Run({FakeEncoderPath(), "clip.mkv"}); // first use sets up what stays for the process
    const unsigned long handles = OwnHandleCount();
    for (int run = 0; run < 5; ++run) {
        Capture capture = Run({FakeEncoderPath(), "clip.mkv"});
        CHECK(Contains(capture.bytes, "encoded 100 frames, 23.87 fps"));
    }
    // A single handle lost per run would make this five too many.
    CHECK_EQ(OwnHandleCount(), handles);
}

TEST_CASE(crashingEncoderEndsTheOutput)
{
    ScopedEnvironment environment({"FAKE_X264_IGNORE_INPUT=1", "FAKE_X264_CRASH=1"});
    Capture capture = Run({FakeEncoderPath(), "clip.mkv"});
    CHECK(capture.started);
    // What was written before the crash must still arrive, and the run must come to an end without
    // the closing line.
    CHECK(Contains(capture.bytes, ProgressPart));
    CHECK(!Contains(capture.bytes, "encoded"));
}

TEST_CASE(missingInputGivesTheEncodersErrorLines)
{
    TempFolder folder;
    // The new folder is empty, so the relative input path below certainly names nothing.
    CurrentDirectory inFolder(folder.path());
    Capture capture = Run({FakeEncoderPath(), "--demuxer-threads", "8", "-o", "NUL", "x264\\SVT_1080p50.mkv"});
    CHECK(capture.started);
    CHECK(Contains(capture.bytes, "x264 [error]: could not open input file `x264\\SVT_1080p50.mkv' via any method!\r\n"));
}

TEST_CASE(throwingReaderStillClosesItsHandles)
{
    // With this much output the child is probably still writing when the reader throws at its
    // first piece, which is the harder moment to clean up.
    ScopedEnvironment environment({"FAKE_X264_IGNORE_INPUT=1", "FAKE_X264_LINES=2000"});
    const unsigned long handles = OwnHandleCount();
    bool thrown = false;
    try {
        RunCaptured(ProcessRun{{FakeEncoderPath(), "clip.mkv"}, {}},
                    [](std::string_view) { throw std::runtime_error("reader gave up"); });
    } catch (const std::runtime_error&) {
        thrown = true;
    }
    // The exception must come out of the runner to its caller and not be swallowed on the way.
    CHECK(thrown);
    CHECK_EQ(OwnHandleCount(), handles);
}

TEST_CASE(realTimeClassIsAskedFor)
{
    Capture capture = Run({SelfPath(), "--child", "priority"});
    const ChildStartRecord record = LastChildStart();
    CHECK(capture.started);
    CHECK(record.started);
    // The priority classes lie in the low 16 bits; the mask drops higher creation flags such as
    // CREATE_NO_WINDOW.
    CHECK_EQ(record.creationFlags & 0xFFFFu, static_cast<unsigned long>(REALTIME_PRIORITY_CLASS));
    // Asked once more exactly when the child did not get it at the start.
    CHECK_EQ(record.askedAgain, record.classAtStart != REALTIME_PRIORITY_CLASS);
    // What is reported is what the class read back says (Wine ignores the
    // real-time class, so which class that is is not checked here).
    const ChildPriority expected = record.classAfter == REALTIME_PRIORITY_CLASS ? ChildPriority::RealTime
                                   : record.classAfter == HIGH_PRIORITY_CLASS   ? ChildPriority::RaisedNice
                                   : record.classAfter == NORMAL_PRIORITY_CLASS ? ChildPriority::Normal
                                                                                : ChildPriority::Unknown;
    // Without the privilege for real time, Windows gives the high class and reports no error,
    // which counts as RaisedNice. The test therefore accepts whichever known class was read back.
    CHECK(capture.priority == expected);
    CHECK(capture.priority != ChildPriority::Unknown);
    std::printf("    child class at start %lx, after %lx, the child saw %s\n", record.classAtStart, record.classAfter,
                capture.bytes.c_str());
    // This program keeps its own class.
    CHECK_EQ(::GetPriorityClass(::GetCurrentProcess()), static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
}

TEST_CASE(killEndsARunningEncoderWhateverTheLetterCase)
{
    ScopedEnvironment environment({"FAKE_X264_IGNORE_INPUT=1", "FAKE_X264_HANG=1"});
    BackgroundRun run({FakeEncoderPath(), "clip.mkv"});
    // The kill must wait for the first progress text, because before that there may be no process
    // yet to find.
    REQUIRE(run.waitFor(ProgressPart, 10));
    CHECK(!run.done());
    const auto start = std::chrono::steady_clock::now();
    KillProcess("X264.EXE");
    CHECK(run.waitDone(5));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    CHECK(seconds < 5);
    CHECK(run.started());
    CHECK(!Contains(run.bytes(), "encoded"));
    CHECK(ProcessesNamed("x264.exe").empty());
}

TEST_CASE(encoderEndsWhenTheProgramThatStartedItIsKilled)
{
    ScopedEnvironment environment({"FAKE_X264_IGNORE_INPUT=1", "FAKE_X264_HANG=1"});
    BackgroundRun starter({SelfPath(), "--child", "encode"});
    // The child starts an encoder itself and tells its own process number after "encoding, ".
    // Waiting for the line end too makes sure that all the digits have arrived.
    REQUIRE(starter.waitFor("encoding, ", 10) && starter.waitFor("\n", 10));
    const std::string told = starter.bytes();
    // 10 is the length of "encoding, ". std::stoul stops at the first character that is no digit,
    // so "encoding, 1234\r\n" gives 1234.
    const DWORD starterId = std::stoul(told.substr(told.find("encoding, ") + 10));
    HANDLE handle = ::OpenProcess(PROCESS_TERMINATE, FALSE, starterId);
    REQUIRE(handle);
    // A terminated process runs no more code of its own, so the encoder's end cannot come from any
    // tidying up by its starter.
    CHECK(::TerminateProcess(handle, 1));
    ::CloseHandle(handle);
    CHECK(starter.waitDone(5));

    bool gone = false;
    // The encoder may outlive its starter by a moment, so it is looked for every 50 ms for about a
    // second before the test fails.
    for (int waited = 0; waited <= 1000 && !gone; waited += 50) {
        gone = ProcessesNamed("x264.exe").empty();
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    CHECK(gone);
    KillProcess("x264.exe"); // whatever a failed check left behind
}

TEST_CASE(killComparesTheWholeName)
{
    ScopedEnvironment environment({"FAKE_X264_IGNORE_INPUT=1", "FAKE_X264_HANG=1"});
    TempFolder folder;
    // Image names that contain or begin with the name, and one in capitals.
    const std::vector<std::string> others = {"notx264.exe", "x264.exe.exe"};
    for (const std::string& name : others)
        fs::copy_file(FakeEncoderPath(), folder.file(name));
    fs::copy_file(FakeEncoderPath(), folder.file("X264.exe"));

    BackgroundRun contains({folder.file("notx264.exe"), "clip.mkv"});
    BackgroundRun begins({folder.file("x264.exe.exe"), "clip.mkv"});
    BackgroundRun capitals({folder.file("X264.exe"), "clip.mkv"});
    REQUIRE(contains.waitFor(ProgressPart, 10) && begins.waitFor(ProgressPart, 10) && capitals.waitFor(ProgressPart, 10));

    KillProcess("x264.exe");
    CHECK(capitals.waitDone(5));
    // "x264.ex" is only the beginning of a running name and the next name belongs to nobody, so
    // neither call may stop anything.
    KillProcess("x264.ex");
    KillProcess("tachyra-no-such-program.exe");
    // Gives a wrong kill time to show; checked at once, the two runs might not have noticed it
    // yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    CHECK(!contains.done());
    CHECK(!begins.done());
    CHECK_EQ(ProcessesNamed("notx264.exe").size(), std::size_t(1));

    // Each of the two ends by its full name, the first again in other letter case. This also lets
    // the destructors of the runs return.
    KillProcess("NOTX264.EXE");
    KillProcess("x264.exe.exe");
    CHECK(contains.waitDone(5));
    CHECK(begins.waitDone(5));
}

namespace {

// A hanging fake encoder started by other means than the process runner, as
// another program or an earlier start of this one would start it.
class ForeignProcess {
public:
    explicit ForeignProcess(const std::string& program)
    {
        // The path is quoted because a temporary folder's path may contain spaces, which would
        // split it into several arguments.
        std::string line = "\"" + program + "\" clip.mkv";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        started_ = ::CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                    nullptr, &startup, &info_) != 0;
        // The thread handle is not needed. The process handle is kept for waiting and terminating,
        // and while it is open Windows does not reuse the process number.
        if (started_)
            ::CloseHandle(info_.hThread);
    }
    // Ends the process also when a check has failed, and waits for its end: Windows does not
    // delete the file of a running program, and the folders declared earlier go after this object.
    ~ForeignProcess()
    {
        if (!started_)
            return;
        ::TerminateProcess(info_.hProcess, 1);
        ::WaitForSingleObject(info_.hProcess, 5000);
        ::CloseHandle(info_.hProcess);
    }
    // A wait of 0 ms only asks for the state, and WAIT_TIMEOUT means that the process has not
    // ended. Without a successful start both this and endsWithin answer false, so neither can pass
    // by mistake.
    bool running() const { return started_ && ::WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }
    bool endsWithin(DWORD ms) const { return started_ && ::WaitForSingleObject(info_.hProcess, ms) == WAIT_OBJECT_0; }

private:
    bool started_ = false;
    PROCESS_INFORMATION info_{};
};

} // namespace

// Only this program's own encoders stop: the one it started and one that runs
// its folder's encoder file; another folder's x264.exe runs on.
TEST_CASE(killStopsOnlyOurOwnEncoders)
{
    ScopedEnvironment environment({"FAKE_X264_IGNORE_INPUT=1", "FAKE_X264_HANG=1"});
    TempFolder ours;
    TempFolder other;
    fs::create_directories(ours.file("x264"));
    const std::string encoder = ours.file("x264\\x264.exe");
    fs::copy_file(FakeEncoderPath(), encoder);
    fs::copy_file(FakeEncoderPath(), other.file("x264.exe"));

    ForeignProcess users(other.file("x264.exe"));
    ForeignProcess leftBehind(encoder);
    BackgroundRun started({encoder, "clip.mkv"});
    REQUIRE(started.waitFor(ProgressPart, 10));
    // The two foreign processes have no output to watch, so they get a moment in which an early
    // end would show before the kill.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    REQUIRE(users.running() && leftBehind.running());

    // A full path goes in here and not a bare name: both folders hold an x264.exe, so the name
    // alone could not tell them apart.
    KillProcess(encoder);

    CHECK(started.waitDone(5));
    CHECK(leftBehind.endsWithin(5000));
    // A wrong kill could take effect a little later than the right ones, so the other folder's
    // encoder is checked after a pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    CHECK(users.running());
}

TEST_CASE(killNeverStopsTheCallingProcess)
{
    // Leaves the file name after the last backslash. Without a backslash, npos + 1 wraps round to
    // 0 and the whole text is taken.
    const std::string self = SelfPath().substr(SelfPath().find_last_of('\\') + 1);
    // This name matches the running test program itself, which must be spared. The empty name
    // after it must not match everything.
    KillProcess(self);
    KillProcess("");
    CHECK(true); // still here
}

TEST_CASE(consoleNewlinesPassThrough)
{
    ConsoleNewlines newlines;
    // A lone LF, a CR LF and a CR at the very end all stay as they are; the second check adds a
    // NUL, hence its explicit length of 3.
    CHECK_EQ(newlines.convert("a\nb\r\nc\r"), std::string("a\nb\r\nc\r"));
    CHECK_EQ(newlines.convert(std::string("\n\0x", 3)), std::string("\n\0x", 3));
}
