#include "platform/machine/linux/Wmi.h"

#include "common/Text.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace tachyra {

namespace {

// One logical processor's place in the machine.
struct LogicalCpu {
    long number = 0;
    long package = 0;
    long die = 0;
    long core = 0;
};

// The three counts the probe asks for.
struct Counts {
    long packages = 0;
    long coresOfFirst = 0;
    long logicalOfFirst = 0;
};

std::optional<long> ParseLong(std::string_view text)
{
    text = Trimmed(TrimmedEnd(text, "\n \t"));
    long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::optional<long> ReadNumberFile(const fs::path& path)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::string text;
    std::getline(in, text);
    return ParseLong(text);
}

// The number N of a folder named "cpuN".
std::optional<long> CpuNumber(const std::string& name)
{
    if (name.size() < 4 || name.compare(0, 3, "cpu") != 0)
        return std::nullopt;
    std::string_view digits(name);
    digits.remove_prefix(3);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return ParseLong(digits);
}

Counts CountsOf(const std::vector<LogicalCpu>& cpus)
{
    Counts counts;
    std::set<long> packages;
    for (const LogicalCpu& cpu : cpus)
        packages.insert(cpu.package);
    counts.packages = static_cast<long>(packages.size());
    auto first = std::min_element(cpus.begin(), cpus.end(),
                                  [](const LogicalCpu& a, const LogicalCpu& b) { return a.number < b.number; });
    std::set<std::pair<long, long>> cores;
    for (const LogicalCpu& cpu : cpus) {
        if (cpu.package != first->package)
            continue;
        cores.insert({cpu.die, cpu.core});
        ++counts.logicalOfFirst;
    }
    counts.coresOfFirst = static_cast<long>(cores.size());
    return counts;
}

// The online processors of the sysfs topology; nothing when any of them lacks
// its package or core number (then /proc/cpuinfo has to answer).
std::optional<Counts> CountsFromSysfs(const std::string& root)
{
    std::error_code error;
    fs::directory_iterator entries(root, error);
    if (error)
        return std::nullopt;
    std::vector<LogicalCpu> cpus;
    for (const fs::directory_entry& entry : entries) {
        std::optional<long> number = CpuNumber(entry.path().filename().string());
        if (!number || !entry.is_directory(error))
            continue;
        // cpu0 often has no "online" file: it cannot be taken offline.
        std::optional<long> online = ReadNumberFile(entry.path() / "online");
        if (online && *online == 0)
            continue;
        std::optional<long> package = ReadNumberFile(entry.path() / "topology" / "physical_package_id");
        std::optional<long> core = ReadNumberFile(entry.path() / "topology" / "core_id");
        if (!package || !core)
            return std::nullopt;
        std::optional<long> die = ReadNumberFile(entry.path() / "topology" / "die_id");
        cpus.push_back({*number, *package, die.value_or(0), *core});
    }
    if (cpus.empty())
        return std::nullopt;
    return CountsOf(cpus);
}

// /proc/cpuinfo: one block per logical processor. "cpu cores" and "siblings"
// give the first package's counts directly where the kernel writes them.
std::optional<Counts> CountsFromCpuinfo(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    struct Block {
        std::map<std::string, std::string> fields;
    };
    std::vector<Block> blocks(1);
    std::string line;
    while (std::getline(in, line)) {
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            if (!blocks.back().fields.empty())
                blocks.emplace_back();
            continue;
        }
        std::string key = line.substr(0, colon);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.pop_back();
        std::string value = line.substr(colon + 1);
        blocks.back().fields.emplace(key, value);
    }
    auto number = [](const Block& block, const char* key) -> std::optional<long> {
        auto found = block.fields.find(key);
        return found == block.fields.end() ? std::nullopt : ParseLong(found->second);
    };

    std::vector<LogicalCpu> cpus;
    const Block* firstBlock = nullptr;
    for (const Block& block : blocks) {
        std::optional<long> processor = number(block, "processor");
        if (!processor)
            continue;
        LogicalCpu cpu;
        cpu.number = *processor;
        // Without package numbers there is one package; without core numbers
        // every logical processor is a core of its own.
        cpu.package = number(block, "physical id").value_or(0);
        cpu.core = number(block, "core id").value_or(*processor);
        if (!firstBlock || cpu.number < cpus.front().number) {
            firstBlock = &block;
            cpus.insert(cpus.begin(), cpu);
        } else {
            cpus.push_back(cpu);
        }
    }
    if (cpus.empty())
        return std::nullopt;
    Counts counts = CountsOf(cpus);
    if (std::optional<long> cores = number(*firstBlock, "cpu cores"))
        counts.coresOfFirst = *cores;
    if (std::optional<long> siblings = number(*firstBlock, "siblings"))
        counts.logicalOfFirst = *siblings;
    return counts;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

enum class Property { Packages, Cores, Logical, None };

// Class and property names are case-insensitive, as in the management service.
Property PropertyOf(const std::string& className, const std::string& propertyName)
{
    if (SameNameIgnoringCase(className, "Win32_ComputerSystem")) {
        if (SameNameIgnoringCase(propertyName, "NumberOfProcessors"))
            return Property::Packages;
    } else if (SameNameIgnoringCase(className, "Win32_Processor")) {
        if (SameNameIgnoringCase(propertyName, "NumberOfCores"))
            return Property::Cores;
        if (SameNameIgnoringCase(propertyName, "NumberOfLogicalProcessors"))
            return Property::Logical;
    }
    return Property::None;
}

} // namespace

std::string GetWmiPropertyFrom(const std::string& sysCpuRoot, const std::string& cpuinfoPath, const std::string& server,
                               const std::string& className, const std::string& propertyName)
{
    try {
        // Only this machine can be asked.
        if (!server.empty() && server != ".")
            return {};
        Property property = PropertyOf(className, propertyName);
        if (property == Property::None)
            return {};
        std::optional<Counts> counts = CountsFromSysfs(sysCpuRoot);
        if (!counts)
            counts = CountsFromCpuinfo(cpuinfoPath);
        if (!counts)
            return {};
        switch (property) {
        case Property::Packages:
            return std::to_string(counts->packages);
        case Property::Cores:
            return std::to_string(counts->coresOfFirst);
        case Property::Logical:
            return std::to_string(counts->logicalOfFirst);
        case Property::None:
            break;
        }
        return {};
    } catch (...) {
        return {};
    }
}

std::string GetWmiProperty(const std::string& server, const std::string& className, const std::string& propertyName)
{
    return GetWmiPropertyFrom("/sys/devices/system/cpu", "/proc/cpuinfo", server, className, propertyName);
}

} // namespace tachyra
