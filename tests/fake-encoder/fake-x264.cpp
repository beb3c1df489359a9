// A stand-in for the x264 encoder in tests. It answers the two command lines
// the benchmark gives ("--version", and an encode whose last argument is the
// input file) with output shaped like the real encoder's: info lines ended by
// LF, progress updates ended by a CR alone, an "indexing" line first, the
// "using cpu capabilities" line and, after a blank line, the "encoded" summary.
// Everything goes to standard error except the --version text, which goes to
// standard output, as with the real encoder. Nothing is buffered, so output
// reaches a pipe as it is written.
//
// The benchmark's command line is fixed, so behaviour is chosen by environment:
//   FAKE_X264_VERSION_FAIL=1   --version prints nothing on stdout, an error on stderr, exit 1
//   FAKE_X264_IGNORE_INPUT=1   encode even when the input file does not exist
//                              (otherwise: the real encoder's error lines, exit 1)
//   FAKE_X264_FPS=T            frame rate text of the "encoded" line (default "23.87")
//   FAKE_X264_FPS_LIST=A,B,..  run k takes item k (the last item once the list runs out);
//   FAKE_X264_COUNTER_FILE=F   runs are counted in file F (without it every run is run 0)
//   FAKE_X264_FRAMES=N         number of progress updates (default 10)
//   FAKE_X264_LINES=N          extra ordinary info lines before the progress (default 0)
//   FAKE_X264_DELAY_MS=N       sleep between progress updates (default 0)
//   FAKE_X264_SIGINT_STOPS=1   SIGINT ends the encode after the current update, as with the
//                              real encoder: "aborted at input frame ..." and the summary of
//                              the frames encoded so far, exit 0
//   FAKE_X264_NO_SUMMARY=1     leave out the blank line and the "encoded" line
//   FAKE_X264_EXIT_STATUS=N    end the encode with exit status N (default 0)
//   FAKE_X264_CRASH=1          raise SIGSEGV after half of the progress updates
//   FAKE_X264_HANG=1           after a few progress updates, sleep for five minutes
//   FAKE_X264_NUL=1            write an info line with NUL bytes inside it
//   FAKE_X264_SPLIT=1          write one byte at a time, pausing every few bytes
//   FAKE_X264_CAPS="..."       the capability list (default: a short x86 list)
//   FAKE_X264_CRLF=1           end lines with CR LF, as a Windows console program does
//   FAKE_X264_REPLAY=F         write the bytes of file F to stderr verbatim, exit 0
//   FAKE_X264_SHOW_INPUT=1     an info line with the size and the first bytes (in hex) of
//                              what it reads from its input
//   FAKE_X264_VERSION_RENAME=F --version renames file F to FAKE_X264_VERSION_RENAME_TO
//   FAKE_X264_WRITE_DURING=F   halfway through the progress updates, overwrite the first
//                              byte of file F in place (as another program might)
// The input may be any name the system opens, "/dev/fd/3" included.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Env(const char* name, const std::string& fallback = {})
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : fallback;
}

bool Flag(const char* name) { return Env(name) == "1"; }

long Number(const char* name, long fallback)
{
    std::string text = Env(name);
    if (text.empty())
        return fallback;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    return (*end == '\0' && value >= 0) ? value : fallback;
}

void Sleep(long milliseconds)
{
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Writes through an unbuffered stream: each call is one write to the file.
class Output {
public:
    explicit Output(std::FILE* stream) : stream_(stream)
    {
        std::setvbuf(stream_, nullptr, _IONBF, 0);
        crlf_ = Flag("FAKE_X264_CRLF");
        split_ = Flag("FAKE_X264_SPLIT");
    }

    // Bytes as they are, written as one piece (or byte by byte when splitting).
    void raw(const std::string& bytes)
    {
        if (!split_) {
            std::fwrite(bytes.data(), 1, bytes.size(), stream_);
            return;
        }
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            std::fwrite(bytes.data() + i, 1, 1, stream_);
            if (i % 7 == 6)
                Sleep(1);
        }
    }

    void line(const std::string& text) { raw(text + (crlf_ ? "\r\n" : "\n")); }
    void update(const std::string& text) { raw(text + "\r"); }

private:
    std::FILE* stream_;
    bool crlf_ = false;
    bool split_ = false;
};

int Version()
{
    Output err(stderr);
    if (const std::string from = Env("FAKE_X264_VERSION_RENAME"); !from.empty()) {
        std::error_code error;
        std::filesystem::rename(from, Env("FAKE_X264_VERSION_RENAME_TO"), error);
        if (error) {
            err.line("x264 [error]: the fake encoder could not rename " + from + ": " + error.message());
            return 1;
        }
    }
    if (Flag("FAKE_X264_VERSION_FAIL")) {
        err.line("x264 [error]: the fake encoder was told to fail the version query");
        return 1;
    }
    Output out(stdout);
    out.line("x264 0.164.3095 fake");
    out.line("(libswscale 6.7.100)");
    out.line("(libavformat 59.27.100)");
    out.line("(ffmpegsource 3.0.1.0)");
    out.line("built as the fake encoder of Tachyra's tests");
    out.line("x264 configuration: --chroma-format=all");
    out.line("libx264 configuration: --chroma-format=all");
    out.line("x264 license: GPL version 2 or later");
    out.line("libswscale/libavformat/ffmpegsource license: GPL version 2 or later");
    return 0;
}

int Replay(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Output(stderr).line("x264 [error]: cannot read the replay file " + path);
        return 1;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    Output(stderr).raw(bytes.str());
    return 0;
}

// The frame rate of this run: one item of the list, counted across runs.
std::string FrameRate()
{
    std::string list = Env("FAKE_X264_FPS_LIST");
    if (list.empty())
        return Env("FAKE_X264_FPS", "23.87");
    std::vector<std::string> items;
    std::stringstream split(list);
    for (std::string item; std::getline(split, item, ',');)
        items.push_back(item);
    if (items.empty())
        return Env("FAKE_X264_FPS", "23.87");
    std::size_t run = 0;
    std::string counterFile = Env("FAKE_X264_COUNTER_FILE");
    if (!counterFile.empty()) {
        std::ifstream in(counterFile);
        in >> run;
        std::ofstream(counterFile, std::ios::trunc) << run + 1 << "\n";
    }
    return items[std::min(run, items.size() - 1)];
}

// "N bytes, first bytes HEX" of what reading `input` gives.
std::string InputSummary(const std::string& input)
{
    std::ifstream in(input, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string all = bytes.str();
    std::string hex;
    for (std::size_t i = 0; i < all.size() && i < 16; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(all[i]));
        hex += digits;
    }
    return std::to_string(all.size()) + " bytes, first bytes " + hex;
}

// Another program's write into `path`, in place: its first byte changes.
void OverwriteFirstByte(const std::string& path)
{
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    char first = 0;
    file.get(first);
    file.seekp(0);
    file.put(static_cast<char>(first ^ 0x55));
}

volatile std::sig_atomic_t Interrupted = 0;

extern "C" void OnInterrupt(int) { Interrupted = 1; }

// A crash, or a hang long enough that only being killed ends it.
void Stop(bool crash)
{
    if (crash) {
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
    }
    std::this_thread::sleep_for(std::chrono::minutes(5));
}

int Encode(const std::string& input)
{
    Output err(stderr);
    if (!std::filesystem::exists(input) && !Flag("FAKE_X264_IGNORE_INPUT")) {
        err.line("ffms [error]: could not create indexer");
        err.line("lavf [error]: could not open input file");
        err.line("raw [error]: raw input requires a resolution.");
        err.line("x264 [error]: could not open input file `" + input + "' via any method!");
        return 1;
    }
    const std::string fps = FrameRate();
    const long updates = Number("FAKE_X264_FRAMES", 10);
    const long extraLines = Number("FAKE_X264_LINES", 0);
    const long delay = Number("FAKE_X264_DELAY_MS", 0);
    const long frames = std::max(updates, 1L) * 10;
    if (Flag("FAKE_X264_SIGINT_STOPS"))
        std::signal(SIGINT, OnInterrupt);

    err.update("[info]: indexing input file [14.9%] ");
    err.update("[info]: indexing input file [72.4%] ");
    err.update(std::string(36, ' '));
    err.line("ffms [info]: 1920x1080p 1:1 @ 50/1 fps (vfr)");
    if (Flag("FAKE_X264_SHOW_INPUT"))
        err.line("x264 [info]: fake input: " + InputSummary(input));
    err.line("x264 [info]: using SAR=1/1");
    err.line("x264 [info]: using cpu capabilities: " +
             Env("FAKE_X264_CAPS", "MMX2 SSE2Fast SSSE3 SSE4.2 AVX FMA3 BMI2 AVX2"));
    err.line("x264 [info]: profile High, level 4.2, 4:2:0, 8-bit");
    if (Flag("FAKE_X264_NUL")) {
        std::string withNul = "x264 [info]: text before a NUL";
        withNul += '\0';
        withNul += " and after it";
        err.line(withNul);
    }
    for (long i = 1; i <= extraLines; ++i)
        err.line("x264 [info]: fake info line " + std::to_string(i) + " of " + std::to_string(extraLines));

    const bool crash = Flag("FAKE_X264_CRASH");
    const bool hang = Flag("FAKE_X264_HANG");
    const long crashAfter = std::max(1L, updates / 2);
    const long hangAfter = std::min(3L, updates);
    if ((crash || hang) && updates == 0)
        Stop(crash);
    long encoded = frames;
    for (long k = 1; k <= updates; ++k) {
        const long frame = k * frames / (updates + 1);
        char text[160];
        std::snprintf(text, sizeof text, "[%.1f%%] %ld/%ld frames, %.2f fps, %.2f kb/s, eta 0:00:%02ld  ",
                      100.0 * static_cast<double>(frame) / static_cast<double>(frames), frame, frames, 1.5 * k,
                      11000.0 + 37.0 * k, (updates - k) % 60);
        err.update(text);
        if (crash && k == crashAfter)
            Stop(true);
        if (hang && k == hangAfter)
            Stop(false);
        if (k == crashAfter && !Env("FAKE_X264_WRITE_DURING").empty())
            OverwriteFirstByte(Env("FAKE_X264_WRITE_DURING"));
        Sleep(delay);
        if (Interrupted) {
            encoded = frame;
            break;
        }
    }

    err.update(std::string(79, ' '));
    if (Interrupted)
        err.line("aborted at input frame " + std::to_string(encoded + 2) + ", output frame " + std::to_string(encoded));
    err.line("x264 [info]: frame I:1     Avg QP:28.61  size: 99111");
    err.line("x264 [info]: frame P:33    Avg QP:25.13  size: 47418");
    err.line("x264 [info]: frame B:66    Avg QP:29.86  size: 17078");
    err.line("x264 [info]: kb/s:11164.26");
    if (!Flag("FAKE_X264_NO_SUMMARY")) {
        err.line("");
        err.line("encoded " + std::to_string(encoded) + " frames, " + fps + " fps, 11164.26 kb/s");
    }
    return static_cast<int>(Number("FAKE_X264_EXIT_STATUS", 0));
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& arg : args)
        if (arg == "--version")
            return Version();
    std::string replay = Env("FAKE_X264_REPLAY");
    if (!replay.empty())
        return Replay(replay);
    if (args.empty()) {
        Output(stderr).line("x264 [error]: No input file. Run x264 --help for a list of options.");
        return 1;
    }
    return Encode(args.back());
}
