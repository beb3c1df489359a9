#include "Support.h"

#include "platform/files/FileSystem.h"
#include "platform/process/Interrupt.h"
#include "platform/process/Process.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// windows.h first: the headers after it need its types.
#include <windows.h>

#include <tlhelp32.h>

namespace fs = std::filesystem;

namespace tachyra::wintest {

std::string SelfPath()
{
    char path[MAX_PATH + 1];
    DWORD length = ::GetModuleFileNameA(nullptr, path, sizeof path);
    return std::string(path, length);
}

std::vector<unsigned long> ProcessesNamed(const std::string& name)
{
    std::vector<unsigned long> found;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32First(snapshot, &entry); more; more = ::Process32Next(snapshot, &entry))
        if (::lstrcmpiA(entry.szExeFile, name.c_str()) == 0)
            found.push_back(entry.th32ProcessID);
    ::CloseHandle(snapshot);
    return found;
}

unsigned long OwnHandleCount()
{
    DWORD count = 0;
    ::GetProcessHandleCount(::GetCurrentProcess(), &count);
    return count;
}

namespace {

void Print(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace

// Modes:
//   args A B ...          prints the arguments it got, each followed by "|"
//   stdin                 prints how many bytes standard input gave before its end
//   handle N NAME         prints "inherited" when handle value N is a file whose
//                         path ends with NAME, else "not inherited"
//   priority              prints its own priority class in hex
//   exit N                ends at once with exit status N (0x... for hexadecimal)
//   kill NAME             stops this program's encoders of that file (KillProcess)
//   ctrl-c                sends Ctrl-C to a console of its own while an
//                         interrupt watch lives, and tells what the watch saw
//   encode                runs the fake encoder and, once its output comes,
//                         prints "encoding, " and its own process id
int RunAsChild(const std::vector<std::string>& args)
{
    if (args.empty())
        return 2;
    const std::string& mode = args.front();
    if (mode == "args") {
        std::string joined;
        for (std::size_t i = 1; i < args.size(); ++i)
            joined += args[i] + "|";
        Print(joined);
        return 0;
    }
    if (mode == "stdin") {
        HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
        unsigned long long total = 0;
        char buffer[256];
        DWORD got = 0;
        while (input && input != INVALID_HANDLE_VALUE && ::ReadFile(input, buffer, sizeof buffer, &got, nullptr) &&
               got > 0)
            total += got;
        Print("stdin " + std::to_string(total));
        return 0;
    }
    if (mode == "handle" && args.size() == 3) {
        HANDLE handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::stoull(args[1])));
        char path[MAX_PATH + 1] = {};
        DWORD length = ::GetFinalPathNameByHandleA(handle, path, MAX_PATH, 0);
        std::string held(path, length < MAX_PATH ? length : 0);
        const std::string& name = args[2];
        bool inherited = held.size() >= name.size() && held.compare(held.size() - name.size(), name.size(), name) == 0;
        Print(inherited ? "inherited" : "not inherited");
        return 0;
    }
    if (mode == "exit" && args.size() == 2)
        return static_cast<int>(std::stoul(args[1], nullptr, 0));
    if (mode == "kill" && args.size() == 2) {
        KillProcess(args[1]);
        return 0;
    }
    if (mode == "ctrl-c") {
        // Started with its output in a pipe, Wine gives it a console without
        // a window that takes no control events: it needs a real one.
        ::FreeConsole();
        if (!::AllocConsole()) {
            Print("no console");
            return 1;
        }
        std::atomic<int> calls{0};
        std::atomic<int> interrupts{0};
        std::atomic<bool> elsewhere{false};
        const std::thread::id self = std::this_thread::get_id();
        {
            InterruptWatch watch([&](InterruptKind kind) {
                interrupts += kind == InterruptKind::Interrupt;
                elsewhere = std::this_thread::get_id() != self;
                ++calls;
            });
            if (!::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
                Print("Ctrl-C could not be sent");
                return 1;
            }
            for (int waited = 0; waited < 5000 && calls == 0; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::string seen = "interrupt " + std::to_string(interrupts.load()) +
                           (elsewhere ? ", on the watch's thread" : ", on the wrong thread");
        // Without the watch Ctrl-C ends the process again, as it did before.
        if (calls == 1) {
            Print(seen + ", then the earlier handling");
            ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
            std::this_thread::sleep_for(std::chrono::seconds(5));
            Print(" not restored");
            return 1;
        }
        Print(seen + " and " + std::to_string(calls.load()) + " calls");
        return 1;
    }
    if (mode == "encode") {
        bool told = false;
        RunCaptured(ProcessRun{{FakeEncoderPath(), "clip.mkv"}, {}}, [&told](std::string_view) {
            if (!told)
                Print("encoding, " + std::to_string(::GetCurrentProcessId()) + "\n");
            told = true;
        });
        return 0;
    }
    if (mode == "priority") {
        char text[32];
        std::snprintf(text, sizeof text, "%lx", ::GetPriorityClass(::GetCurrentProcess()));
        Print(text);
        return 0;
    }
    return 2;
}

} // namespace tachyra::wintest
