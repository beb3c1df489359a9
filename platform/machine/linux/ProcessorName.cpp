/*
 * Finds a processor name by trying sources in a fixed order until one yields text: the kernel's
 * "model name", the firmware's processor record, the cores' identification numbers together with
 * the board name, the older "Processor" line, and last the architecture from uname. The cpuinfo
 * text is read once and handed to the helpers that search it. Identification numbers travel as
 * MIDR_EL1 values, which are grouped by implementer and part and then looked up in a table. No
 * state is kept between calls, and a file that cannot be opened counts as empty, which moves the
 * search on.
 */
#include "platform/machine/linux/ProcessorName.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string_view>

#include <sys/utsname.h>

namespace fs = std::filesystem;

namespace tachyra {

namespace {

// Reads until the stream ends instead of asking for the size first, because files under /proc and
// /sys do not report their true length.
std::string ReadWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The result points into `text`, so the caller must keep the underlying string alive while using
// it.
std::string_view Trim(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The first /proc/cpuinfo line's value for `key` ("key<blanks>: value").
std::string CpuinfoValue(const std::string& cpuinfo, std::string_view key)
{
    std::istringstream in(cpuinfo);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) != 0)
            continue;
        const std::size_t colon = line.find(':', key.size());
        // Other text between the key and the colon means a longer key, as "model name" is for
        // "model", and the line is passed over.
        if (colon == std::string::npos || line.find_first_not_of(" \t", key.size()) != colon)
            continue;
        return std::string(Trim(std::string_view(line).substr(colon + 1)));
    }
    return {};
}

// Accepts decimal, or hexadecimal after "0x", and only when the whole trimmed text is a number:
// "0x41" gives 65, while "12a" is refused. A refused text may still have changed `value` ("12a"
// leaves 12 there), so look at the result before using it.
bool ParseNumber(std::string_view text, uint64_t& value)
{
    text = Trim(text);
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // from_chars does not accept the "0x" prefix itself, even in base 16.
        text.remove_prefix(2);
        base = 16;
    }
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Each logical processor's MIDR_EL1: from sysfs where the kernel shows it,
// else put together from /proc/cpuinfo's "CPU implementer" and "CPU part"
// lines (variant and revision do not matter for the name).
std::vector<uint32_t> Midrs(const std::string& root, const std::string& cpuinfo)
{
    // A directory lists its entries in no set order; the map puts them in the order of their
    // numbers, cpu2 before cpu10.
    std::map<long, uint32_t> byCpu;
    std::error_code error;
    // With an error code given, a folder that is missing makes an empty range instead of throwing,
    // and the cpuinfo fallback below takes over.
    for (const auto& entry : fs::directory_iterator(fs::path(root) / "sys/devices/system/cpu", error)) {
        const std::string name = entry.path().filename().string();
        uint64_t number = 0;
        // Neighbours such as "cpufreq" and "cpuidle" share the prefix, but what follows it is not
        // a number.
        if (name.size() < 4 || name.compare(0, 3, "cpu") != 0 || !ParseNumber(name.substr(3), number))
            continue;
        uint64_t midr = 0;
        if (ParseNumber(ReadWhole(entry.path() / "regs/identification/midr_el1"), midr))
            byCpu[static_cast<long>(number)] = static_cast<uint32_t>(midr);
    }
    std::vector<uint32_t> midrs;
    for (const auto& [cpu, midr] : byCpu)
        midrs.push_back(midr);
    // The cpuinfo lines serve only when sysfs gave no value at all; mixing the two would count
    // processors twice.
    if (!midrs.empty())
        return midrs;

    std::istringstream in(cpuinfo);
    std::string line;
    uint64_t implementer = 0;
    bool haveImplementer = false;
    while (std::getline(in, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string_view key = Trim(std::string_view(line).substr(0, colon));
        const std::string_view value = std::string_view(line).substr(colon + 1);
        uint64_t number = 0;
        if (key == "CPU implementer") {
            // An implementer line opens a processor's entry and the next part line closes it.
            // Clearing the flag there keeps a part from being paired with the implementer of an
            // earlier processor.
            haveImplementer = ParseNumber(value, implementer);
        } else if (key == "CPU part" && haveImplementer && ParseNumber(value, number)) {
            // The implementer goes to bits 24 to 31 and the part to bits 4 to 15, where MIDR_EL1
            // has them: 0x41 and 0xD0B give 0x4100D0B0.
            midrs.push_back(static_cast<uint32_t>((implementer & 0xFF) << 24 | (number & 0xFFF) << 4));
            haveImplementer = false;
        }
    }
    return midrs;
}

// The device tree's name for the board, without its revision: "Raspberry Pi
// 5 Model B Rev 1.0" gives "Raspberry Pi 5 Model B".
std::string DeviceTreeModel(const std::string& root)
{
    std::string model = ReadWhole(fs::path(root) / "proc/device-tree/model");
    // Device tree strings end with a NUL that is part of the file. Without one, find gives npos
    // and substr keeps the whole text.
    model = model.substr(0, model.find('\0'));
    model = std::string(Trim(model));
    if (const std::size_t rev = model.rfind(" Rev "); rev != std::string::npos && rev > 0)
        model.erase(rev);
    return model;
}

// Compares whole texts, so "CPU" is refused but a longer name that contains it is kept. Only ASCII
// letters are lowered, which leaves the locale without influence.
bool IsPlaceholder(std::string_view text)
{
    std::string lower;
    for (char c : Trim(text))
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const char* placeholder : {"", "not specified", "unknown", "to be filled by o.e.m.", "default string", "none",
                                    "n/a", "not available", "not applicable", "0", "cpu", "processor"})
        if (lower == placeholder)
            return true;
    return false;
}

// Empty for a code that is not listed; ArmCoresDescription then prints the number instead.
std::string ImplementerName(uint32_t implementer)
{
    switch (implementer) {
    case 0x41:
        return "Arm";
    case 0x42:
        return "Broadcom";
    case 0x43:
        return "Cavium";
    case 0x46:
        return "Fujitsu";
    case 0x48:
        return "HiSilicon";
    case 0x4E:
        return "NVIDIA";
    case 0x51:
        return "Qualcomm";
    case 0x53:
        return "Samsung";
    case 0x61:
        return "Apple";
    case 0x6D:
        return "Microsoft";
    case 0x70:
        return "Phytium";
    case 0xC0:
        return "Ampere";
    default:
        return {};
    }
}

} // namespace

std::string ArmCoreName(uint32_t implementer, uint32_t part)
{
    struct Core {
        uint32_t implementer;
        uint32_t part;
        const char* name;
    };
    // Part numbers are unique only within one implementer, so both must match: 0xD01 is a
    // Cortex-A32 under 0x41 but a TaiShan v110 under 0x48.
    static constexpr Core cores[] = {
        {0x41, 0xD01, "Cortex-A32"},       {0x41, 0xD02, "Cortex-A34"},      {0x41, 0xD03, "Cortex-A53"},
        {0x41, 0xD04, "Cortex-A35"},       {0x41, 0xD05, "Cortex-A55"},      {0x41, 0xD06, "Cortex-A65"},
        {0x41, 0xD07, "Cortex-A57"},       {0x41, 0xD08, "Cortex-A72"},      {0x41, 0xD09, "Cortex-A73"},
        {0x41, 0xD0A, "Cortex-A75"},       {0x41, 0xD0B, "Cortex-A76"},      {0x41, 0xD0C, "Neoverse N1"},
        {0x41, 0xD0D, "Cortex-A77"},       {0x41, 0xD0E, "Cortex-A76AE"},    {0x41, 0xD40, "Neoverse V1"},
        {0x41, 0xD41, "Cortex-A78"},       {0x41, 0xD42, "Cortex-A78AE"},    {0x41, 0xD43, "Cortex-A65AE"},
        {0x41, 0xD44, "Cortex-X1"},        {0x41, 0xD46, "Cortex-A510"},     {0x41, 0xD47, "Cortex-A710"},
        {0x41, 0xD48, "Cortex-X2"},        {0x41, 0xD49, "Neoverse N2"},     {0x41, 0xD4A, "Neoverse E1"},
        {0x41, 0xD4B, "Cortex-A78C"},      {0x41, 0xD4C, "Cortex-X1C"},      {0x41, 0xD4D, "Cortex-A715"},
        {0x41, 0xD4E, "Cortex-X3"},        {0x41, 0xD4F, "Neoverse V2"},     {0x41, 0xD80, "Cortex-A520"},
        {0x41, 0xD81, "Cortex-A720"},      {0x41, 0xD82, "Cortex-X4"},       {0x41, 0xD84, "Neoverse V3"},
        {0x41, 0xD85, "Cortex-X925"},      {0x41, 0xD87, "Cortex-A725"},     {0x41, 0xD8E, "Neoverse N3"},
        {0x42, 0x516, "ThunderX2"},        {0x43, 0x0A1, "ThunderX"},        {0x43, 0x0AF, "ThunderX2"},
        {0x43, 0x0B8, "ThunderX3"},        {0x46, 0x001, "A64FX"},           {0x48, 0xD01, "TaiShan v110"},
        {0x48, 0xD02, "TaiShan v120"},     {0x4E, 0x003, "Denver 2"},        {0x4E, 0x004, "Carmel"},
        {0x51, 0x800, "Kryo Gold"},        {0x51, 0x801, "Kryo Silver"},     {0x51, 0x802, "Kryo 3xx Gold"},
        {0x51, 0x803, "Kryo 3xx Silver"},  {0x51, 0x804, "Kryo 4xx Gold"},   {0x51, 0x805, "Kryo 4xx Silver"},
        {0x51, 0xC00, "Falkor"},           {0x51, 0xC01, "Saphira"},         {0x51, 0x001, "Oryon"},
        {0x61, 0x022, "M1 Icestorm"},      {0x61, 0x023, "M1 Firestorm"},    {0x61, 0x024, "M1 Pro Icestorm"},
        {0x61, 0x025, "M1 Pro Firestorm"}, {0x61, 0x028, "M1 Max Icestorm"}, {0x61, 0x029, "M1 Max Firestorm"},
        {0x61, 0x032, "M2 Blizzard"},      {0x61, 0x033, "M2 Avalanche"},    {0x61, 0x034, "M2 Pro Blizzard"},
        {0x61, 0x035, "M2 Pro Avalanche"}, {0x61, 0x038, "M2 Max Blizzard"}, {0x61, 0x039, "M2 Max Avalanche"},
        {0x70, 0x660, "FTC660"},           {0x70, 0x661, "FTC661"},          {0x70, 0x662, "FTC662"},
        {0x70, 0x663, "FTC663"},           {0xC0, 0xAC3, "AmpereOne"},       {0xC0, 0xAC4, "AmpereOne AC04"},
    };
    for (const Core& core : cores)
        if (core.implementer == implementer && core.part == part)
            return core.name;
    return {};
}

std::string ArmCoresDescription(const std::vector<uint32_t>& midrs)
{
    // implementer and part, then how many cores have them.
    std::map<uint32_t, int> kinds;
    for (uint32_t midr : midrs)
        ++kinds[midr >> 24 << 12 | (midr >> 4 & 0xFFF)];
    // Falls back in steps so that each kind gets some text: the name from the table, else the
    // maker with the part number ("Arm core 0xFFF"), else both numbers ("Arm core 0x99/0x123").
    auto nameOf = [](uint32_t kind) {
        const uint32_t implementer = kind >> 12;
        const uint32_t part = kind & 0xFFF;
        std::string name = ArmCoreName(implementer, part);
        if (!name.empty())
            return name;
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%03X", part);
        const std::string maker = ImplementerName(implementer);
        if (!maker.empty())
            return maker + " core " + hex;
        char implementerHex[8];
        std::snprintf(implementerHex, sizeof implementerHex, "0x%02X", implementer);
        return std::string("Arm core ") + implementerHex + "/" + hex;
    };
    if (kinds.size() == 1)
        return nameOf(kinds.begin()->first);
    std::string description;
    // The map is ordered by implementer and then by part, so walking it backwards puts the larger
    // numbers first. An empty list of cores skips the loop and gives an empty description.
    for (auto kind = kinds.rbegin(); kind != kinds.rend(); ++kind) {
        if (!description.empty())
            description += " + ";
        description += std::to_string(kind->second) + "x " + nameOf(kind->first);
    }
    return description;
}

// Walks the table record by record. A record is a formatted part, whose length stands in its
// second byte, followed by its set of strings, so the next record can only be found by stepping
// over those strings. A length or string that runs past the end of the table stops the walk with
// an empty result.
std::string SmbiosProcessorVersion(const std::string& table)
{
    std::size_t at = 0;
    // Each record starts with a header of four bytes: the type, the length and a handle of two
    // bytes.
    while (at + 4 <= table.size()) {
        const auto type = static_cast<uint8_t>(table[at]);
        const auto length = static_cast<uint8_t>(table[at + 1]);
        // A length below four would not cover the header itself, and type 127 marks the end of the
        // table.
        if (length < 4 || at + length > table.size() || type == 127)
            return {};
        // The strings follow the formatted part, each ended by a NUL, the
        // set by one more.
        std::vector<std::string_view> strings;
        std::size_t p = at + length;
        while (p < table.size() && table[p] != '\0') {
            const std::size_t end = table.find('\0', p);
            if (end == std::string::npos)
                return {};
            strings.emplace_back(table.data() + p, end - p);
            p = end + 1;
        }
        // After at least one string, p stands on the NUL that closes the set, one byte before the
        // next record. A record without strings ends in two NULs and p stands on the first: with a
        // formatted part of 4 bytes at offset 0, p is 4 and the next record starts at 6.
        const std::size_t next = (strings.empty() ? p + 2 : p + 1);
        // Byte 0x10 of a processor record holds the number of its version string; a shorter record
        // does not have that byte. The first record that has it decides the result, even when its
        // text is a placeholder.
        if (type == 4 && length > 0x10) {
            const auto index = static_cast<uint8_t>(table[at + 0x10]);
            // String numbers count from 1, and 0 says that the record names no string.
            if (index == 0 || index > strings.size())
                return {};
            const std::string_view version = Trim(strings[index - 1]);
            return IsPlaceholder(version) ? std::string() : std::string(version);
        }
        at = next;
    }
    return {};
}

std::string SystemProcessorName(const std::string& root)
{
    // The paths below the root are written without a leading slash, because joining an absolute
    // path to an fs::path would discard the root.
    const std::string cpuinfo = ReadWhole(fs::path(root) / "proc/cpuinfo");
    // x86 kernels, and others that name the processor themselves.
    if (std::string name = CpuinfoValue(cpuinfo, "model name"); !IsPlaceholder(name))
        return name.substr(0, 48);

    // The kernel normally lets only root read this table; for other users the text is empty and
    // the search goes on.
    if (std::string version = SmbiosProcessorVersion(ReadWhole(fs::path(root) / "sys/firmware/dmi/tables/DMI"));
        !version.empty())
        return version;

    const std::vector<uint32_t> midrs = Midrs(root, cpuinfo);
    const std::string cores = midrs.empty() ? std::string() : ArmCoresDescription(midrs);
    const std::string board = DeviceTreeModel(root);
    // The board and the cores tell different things, so both are given when known: a board
    // "Raspberry Pi 5 Model B" with four cores of one kind gives "Raspberry Pi 5 Model B,
    // Cortex-A76".
    if (!board.empty() && !cores.empty())
        return board + ", " + cores;
    if (!cores.empty())
        return cores;
    if (!board.empty())
        return board;
    // Older Arm kernels: "Processor : ARMv7 Processor rev 4 (v7l)".
    if (std::string name = CpuinfoValue(cpuinfo, "Processor"); !IsPlaceholder(name))
        return name;
    utsname names{};
    // This last resort asks the running kernel, so unlike the sources above it does not depend on
    // `root`.
    if (uname(&names) == 0 && names.machine[0] != '\0')
        return names.machine;
    // Keeps the result from being empty when uname fails too.
    return "unknown processor";
}

} // namespace tachyra
