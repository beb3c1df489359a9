/*
 * Reads small kernel files below a root folder and turns them into clocks, governor names, boost
 * state, load, processor count and kernel release. Files are read whole, cut to a line or to
 * values by key, and passed to strict number parsers; what is unreadable or malformed becomes an
 * empty result, on which the caller tries its next source or gives up. ProcessorClockReader
 * chooses its source once, in the constructor, and read() keeps to that choice. The other
 * functions look up their files anew at each call.
 */
#include "platform/machine/RunConditions.h"

#include "common/Text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tachyra {

namespace {

// Starts with a slash and is appended to the root as plain text, so an empty root gives the real
// path.
constexpr std::string_view CpuFolder = "/sys/devices/system/cpu";
constexpr std::size_t MostBytes = 1 << 20; // no kernel file we read is near this

// The whole file, or nothing when it cannot be opened or read (a folder in
// its place, no permission, missing).
std::optional<std::string> ReadKernelFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string bytes;
    char buffer[4096];
    bool failed = false;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // Opening a folder for reading succeeds and only read() fails on it, so this is where a
        // folder is turned away. Bytes read before a failure are dropped.
        if (got < 0) {
            failed = true;
            break;
        }
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
        // Text over the limit is cut short, not refused; the result can exceed the limit by at
        // most one buffer.
        if (bytes.size() > MostBytes)
            break;
    }
    ::close(fd);
    if (failed)
        return std::nullopt;
    return bytes;
}

// The blanks of the files under /proc and /sys, whatever the locale.
constexpr std::string_view Blanks = " \t\n\v\f\r";

std::optional<double> ParseDecimal(std::string_view text)
{
    text = Trimmed(text, Blanks);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Written as !(value >= 0) so that NaN, which from_chars accepts, is refused along with
    // negative numbers; value < 0 would let it through.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(value >= 0))
        return std::nullopt;
    return value;
}

// Negative numbers pass here, so callers that cannot use them must check.
std::optional<long> ParseWhole(std::string_view text)
{
    text = Trimmed(text, Blanks);
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::string> ReadLineFile(const std::string& path)
{
    const std::optional<std::string> bytes = ReadKernelFile(path);
    if (!bytes)
        return std::nullopt;
    // Without a newline find gives npos and the whole text is taken as the line.
    const std::string_view text = Trimmed(std::string_view(*bytes).substr(0, bytes->find('\n')), Blanks);
    if (text.empty())
        return std::nullopt;
    return std::string(text);
}

// The cpuN folders below the processor folder, in the order of N.
std::vector<std::pair<long, std::string>> ProcessorFolders(const std::string& root)
{
    std::vector<std::pair<long, std::string>> folders;
    std::error_code error;
    const std::string cpus = root + std::string(CpuFolder);
    // Advancing with an error code ends the loop on a failure instead of throwing, and the folders
    // found so far are kept.
    for (fs::directory_iterator it(cpus, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() < 4 || name.compare(0, 3, "cpu") != 0)
            continue;
        // ParseWhole alone would accept a sign, as in "cpu-1"; this test lets only digits through
        // and also drops "cpufreq" and its like.
        if (!std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        if (const std::optional<long> number = ParseWhole(std::string_view(name).substr(3)))
            folders.emplace_back(*number, it->path().string());
    }
    // Pairs sort by number first, so cpu2 comes before cpu10, which sorting the names as text
    // would reverse. The order of the clocks and governors follows from this.
    std::sort(folders.begin(), folders.end());
    return folders;
}

// The values of the /proc/cpuinfo lines "key<blanks>: value".
std::vector<std::string> CpuinfoValues(const std::string& root, std::string_view key)
{
    std::vector<std::string> values;
    const std::optional<std::string> bytes = ReadKernelFile(root + "/proc/cpuinfo");
    if (!bytes)
        return values;
    std::string_view rest(*bytes);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.substr(0, key.size()) != key)
            continue;
        const std::size_t colon = line.find_first_not_of(" \t", key.size());
        if (colon == std::string_view::npos || line[colon] != ':')
            continue;
        values.emplace_back(Trimmed(line.substr(colon + 1), Blanks));
    }
    return values;
}

std::vector<double> CpuinfoClocks(const std::string& root)
{
    std::vector<double> clocks;
    for (const std::string& value : CpuinfoValues(root, "cpu MHz"))
        if (const std::optional<double> mhz = ParseDecimal(value); mhz && *mhz > 0)
            clocks.push_back(*mhz);
    return clocks;
}

// "0-3,5,7-8" to the number of processors it names.
std::optional<int> CountRangeList(std::string_view list)
{
    list = Trimmed(list, Blanks);
    if (list.empty())
        return std::nullopt;
    int count = 0;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view item = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        const std::size_t dash = item.find('-');
        const std::optional<long> first = ParseWhole(item.substr(0, dash));
        // A single number is a range that starts and ends at itself.
        const std::optional<long> last = dash == std::string_view::npos ? first : ParseWhole(item.substr(dash + 1));
        // One bad item voids the whole list, since a partial count would look like a real one. The
        // limit on the span keeps the conversion to int below within range.
        if (!first || !last || *first < 0 || *last < *first || *last - *first > 1 << 20)
            return std::nullopt;
        // Both ends belong to the range: "0-3,5,7-8" adds 4, 1 and 2, which makes 7.
        count += static_cast<int>(*last - *first + 1);
    }
    return count;
}

} // namespace

// The parameter has been moved into root_, so the body must use the member.
ProcessorClockReader::ProcessorClockReader(std::string root) : root_(std::move(root))
{
    for (const auto& [number, folder] : ProcessorFolders(root_)) {
        const std::string file = folder + "/cpufreq/scaling_cur_freq";
        // A trial read decides whether a file is kept. One usable file is enough to choose
        // cpufreq, and processors without one are then left out.
        if (const std::optional<std::string> text = ReadLineFile(file); text && ParseDecimal(*text))
            files_.push_back(file);
    }
    if (!files_.empty())
        source_ = ClockSource::CpuFreq;
    else if (!CpuinfoClocks(root_).empty())
        source_ = ClockSource::CpuInfo;
}

std::vector<double> ProcessorClockReader::read() const
{
    // With no source at all files_ is empty, so the code below returns an empty list.
    if (source_ == ClockSource::CpuInfo)
        return CpuinfoClocks(root_);
    std::vector<double> clocks;
    clocks.reserve(files_.size());
    // A file that no longer answers is skipped, so the result can be shorter than files_ and a
    // position in it does not identify a processor. A reading of 3400000 kHz becomes 3400 MHz.
    for (const std::string& file : files_) {
        // scaling_cur_freq counts kHz.
        if (const std::optional<std::string> text = ReadLineFile(file))
            if (const std::optional<double> khz = ParseDecimal(*text); khz && *khz > 0)
                clocks.push_back(*khz / 1000.0);
    }
    return clocks;
}

std::optional<std::string> FrequencyGovernor(const std::string& root)
{
    std::vector<std::string> governors;
    for (const auto& [number, folder] : ProcessorFolders(root)) {
        const std::optional<std::string> governor = ReadLineFile(folder + "/cpufreq/scaling_governor");
        // A linear search keeps the order in which the governors were met, which a sorted set
        // would lose.
        if (governor && std::find(governors.begin(), governors.end(), *governor) == governors.end())
            governors.push_back(*governor);
    }
    if (governors.empty())
        return std::nullopt;
    std::string joined = governors.front();
    for (std::size_t i = 1; i < governors.size(); ++i)
        joined += ", " + governors[i];
    return joined;
}

std::optional<bool> BoostEnabled(const std::string& root)
{
    const std::string folder = root + std::string(CpuFolder);
    // Any text other than "1" or "0" decides nothing and leaves the question to intel_pstate.
    if (const std::optional<std::string> boost = ReadLineFile(folder + "/cpufreq/boost")) {
        if (*boost == "1")
            return true;
        if (*boost == "0")
            return false;
    }
    // The sense is reversed here: "0" means that boost is allowed.
    if (const std::optional<std::string> noTurbo = ReadLineFile(folder + "/intel_pstate/no_turbo")) {
        if (*noTurbo == "0")
            return true;
        if (*noTurbo == "1")
            return false;
    }
    return std::nullopt;
}

std::optional<double> LoadAverage(const std::string& root)
{
    const std::optional<std::string> line = ReadLineFile(root + "/proc/loadavg");
    if (!line)
        return std::nullopt;
    // The one-minute figure comes first in the line: "0.52 0.58 0.59 1/467 12345" gives 0.52.
    return ParseDecimal(std::string_view(*line).substr(0, line->find(' ')));
}

int OnlineLogicalProcessors(const std::string& root)
{
    if (const std::optional<std::string> online = ReadLineFile(root + std::string(CpuFolder) + "/online"))
        if (const std::optional<int> count = CountRangeList(*online); count && *count > 0)
            return *count;
    const int listed = static_cast<int>(CpuinfoValues(root, "processor").size());
    // Gives 1 even when cpuinfo lists no processor, so a caller can divide by the count.
    return std::max(listed, 1);
}

std::optional<std::string> KernelRelease(const std::string& root)
{
    if (!root.empty())
        return ReadLineFile(root + "/proc/sys/kernel/osrelease");
    utsname names{};
    if (::uname(&names) != 0 || names.release[0] == '\0')
        return std::nullopt;
    return std::string(names.release);
}

} // namespace tachyra
