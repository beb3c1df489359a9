#pragma once
// The link-preview card of a machine, a processor or a report: a PNG of
// 1200 x 630 pixels drawn here with cairo, showing the name, the figure and
// a line or two beside it, and the distribution of its reports when known.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tachyra::server {

struct CardText {
    std::string kind;                // "Processor", "Machine", "Report 17"; UTF-8
    std::string name;                // UTF-8
    std::string figure;              // "61.7 fps"
    std::vector<std::string> lines;  // under the figure, UTF-8
    std::vector<std::size_t> counts; // a histogram's bars, left to right; none for no chart
};

inline constexpr int CardWidth = 1200;
inline constexpr int CardHeight = 630;

// The PNG's bytes; nothing when cairo could not draw it.
std::optional<std::string> CardPng(const CardText& card);

} // namespace tachyra::server
