#include "publish/MachineLabel.h"

#include "common/Numbers.h"

#include <exception>
#include <limits>

namespace tachyra::server {

namespace {

// An integer as IntToStr writes one, within `least` and up.
bool WrittenInteger(std::string_view text, int64_t least)
{
    if (text.empty() || text.size() > 11)
        return false;
    try {
        const int32_t value = StrToInt(text);
        return value >= least && IntToStr(value) == text;
    } catch (const std::exception&) {
        return false;
    }
}

// The clock as the probe writes it: GHz rounded to hundredths, by FormatNumber.
bool WrittenClock(std::string_view text)
{
    if (text.empty() || text.size() > 32)
        return false;
    try {
        return FormatNumber(RoundToPlaces(ParseNumber(text), 2)) == text;
    } catch (const std::exception&) {
        return false;
    }
}

// A cleaned processor name: no "@" (the name ends before its first one) and
// no two blanks in a row.
bool CleanedName(std::string_view name)
{
    return name.find('@') == std::string_view::npos && name.find("  ") == std::string_view::npos;
}

} // namespace

std::string LabelFormFault(std::string_view label)
{
    const std::string written = "; a run writes \"NAME @ CLOCKGHz ( CORESC / LOGICALT )\"";
    const std::size_t at = label.find('@');
    if (at == std::string_view::npos)
        return "the machine label has no \"@\" before the clock" + written;
    if (label.find('@', at + 1) != std::string_view::npos)
        return "the machine label holds more than one \"@\"" + written;

    // "@ CLOCKGHz ( CORESC / LOGICALT )"
    std::string_view rest = label.substr(at);
    const auto take = [&](std::string_view expected) {
        if (!rest.starts_with(expected))
            return false;
        rest.remove_prefix(expected.size());
        return true;
    };
    const auto upTo = [&](std::string_view end, std::string_view& part) {
        const std::size_t found = rest.find(end);
        if (found == std::string_view::npos)
            return false;
        part = rest.substr(0, found);
        rest.remove_prefix(found + end.size());
        return true;
    };
    std::string_view clock, cores, logical;
    if (!take("@ ") || !upTo("GHz ( ", clock) || !upTo("C / ", cores) || !upTo("T )", logical) || !rest.empty())
        return "the machine label does not end with \"@ CLOCKGHz ( CORESC / LOGICALT )\"" + written;
    if (!WrittenClock(clock))
        return "the machine label's clock is not written as a run writes it (GHz to hundredths)";
    if (!WrittenInteger(cores, std::numeric_limits<int32_t>::min()) ||
        !WrittenInteger(logical, std::numeric_limits<int32_t>::min()))
        return "the machine label's counts are not written as a run writes them";

    // "[N x ]NAME": with several processors their count comes first, and a
    // name that starts with a blank then follows it with a second one.
    const std::string_view before = label.substr(0, at);
    bool fits = CleanedName(before);
    if (const std::size_t times = before.find(" x "); !fits && times != std::string_view::npos)
        fits = WrittenInteger(before.substr(0, times), 2) && CleanedName(before.substr(times + 3));
    if (!fits)
        return "the machine label's processor name holds two blanks in a row, which a run's never does";
    return {};
}

std::string LabelKey(std::string_view label)
{
    std::string key;
    key.reserve(label.size());
    for (const char c : label) {
        if (c == ' ') {
            if (!key.empty() && key.back() != ' ')
                key += ' ';
        } else {
            key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    if (!key.empty() && key.back() == ' ')
        key.pop_back();
    return key;
}

} // namespace tachyra::server
