/*
 * Paints one preview card from top to bottom on an in-memory cairo surface and encodes it as PNG
 * bytes in a string. Text is measured and drawn with whatever font the context holds at that
 * moment, so face and size have to be set before each measuring or drawing call. The baseline of
 * the name's last line is carried on in one variable, and the figure, the lines and the chart are
 * all placed relative to it.
 */
#include "site/CardImage.h"

#include <cairo.h>

#include <algorithm>
#include <memory>

namespace tachyra::server {

namespace {

// cairo calls this once for each chunk of the PNG; `into` is the string that CardPng passes along
// with it.
cairo_status_t Append(void* into, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(into)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// The text cut at a word so that it fits `width` at the current font; the
// rest in `rest`.
std::string Fitting(cairo_t* cr, const std::string& text, double width, std::string& rest)
{
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    // An empty `rest` tells the caller that nothing was cut off.
    if (extents.x_advance <= width) {
        rest.clear();
        return text;
    }
    std::size_t cut = text.size();
    while (cut > 0) {
        // Searching from cut - 1 finds an earlier blank each round: "AB CD EF" tries "AB CD", then
        // "AB". A blank at 0 would leave an empty line, so it ends the search.
        const std::size_t blank = text.rfind(' ', cut - 1);
        if (blank == std::string::npos || blank == 0)
            break;
        cut = blank;
        cairo_text_extents(cr, text.substr(0, cut).c_str(), &extents);
        if (extents.x_advance <= width) {
            rest = text.substr(cut + 1);
            return text.substr(0, cut);
        }
    }
    // One long word: cut by bytes, at a character's start.
    cut = text.size();
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to the
    // character's first byte. The loop ends at a cut of 1 or less even if the text is still too
    // wide.
    do {
        --cut;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        cairo_text_extents(cr, text.substr(0, cut).c_str(), &extents);
    } while (cut > 1 && extents.x_advance > width);
    rest = text.substr(cut);
    return text.substr(0, cut);
}

void Show(cairo_t* cr, double x, double y, const std::string& text)
{
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
}

} // namespace

std::optional<std::string> CardPng(const CardText& card)
{
    const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, CardWidth, CardHeight), cairo_surface_destroy);
    // cairo reports a failed creation through the surface's status, not by a null pointer.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    const std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context(cairo_create(surface.get()), cairo_destroy);
    cairo_t* cr = context.get();
    constexpr double Margin = 64;

    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0x20 / 255.0, 0x50 / 255.0, 0x80 / 255.0);
    cairo_rectangle(cr, 0, 0, CardWidth, 14);
    cairo_fill(cr);

    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 34);
    Show(cr, Margin, 84, "Tachyra results");
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_source_rgb(cr, 0.44, 0.44, 0.44);
    cairo_set_font_size(cr, 30);
    Show(cr, Margin + 330, 84, card.kind);

    // The name on at most two lines.
    cairo_set_source_rgb(cr, 0.19, 0.19, 0.19);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 52);
    std::string rest;
    const std::string first = Fitting(cr, card.name, CardWidth - 2 * Margin, rest);
    Show(cr, Margin, 170, first);
    double y = 170;
    if (!rest.empty()) {
        std::string more;
        std::string second = Fitting(cr, rest, CardWidth - 2 * Margin, more);
        if (!more.empty())
            second += "...";
        // Only a second line moves y, from 170 to 236, and everything below moves down with it.
        y += 66;
        Show(cr, Margin, y, second);
    }

    // The figure, the lines beside it, and the chart to the right.
    cairo_set_source_rgb(cr, 0x20 / 255.0, 0x50 / 255.0, 0x80 / 255.0);
    cairo_set_font_size(cr, 110);
    Show(cr, Margin, y + 160, card.figure);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
    cairo_set_font_size(cr, 30);
    double lineY = y + 220;
    for (const std::string& line : card.lines) {
        // The last baseline allowed is 600: a name on one line leaves room for five lines (390 to
        // 566), one on two lines for four (456 to 588).
        if (lineY > CardHeight - 30)
            break;
        std::string cut;
        // Beside a chart the lines end by 64 + 620 = 684, short of its left edge at 760. What does
        // not fit is dropped.
        Show(cr, Margin, lineY, Fitting(cr, line, card.counts.empty() ? CardWidth - 2 * Margin : 620, cut));
        lineY += 44;
    }
    if (!card.counts.empty()) {
        const double left = 760, right = CardWidth - Margin, bottom = CardHeight - 60, top = y + 60;
        // At least 1, so that bars that are all zero do not divide by zero.
        const std::size_t tallest = std::max<std::size_t>(1, *std::max_element(card.counts.begin(), card.counts.end()));
        const double slot = (right - left) / static_cast<double>(card.counts.size());
        cairo_set_source_rgb(cr, 0x53 / 255.0, 0xBB / 255.0, 0xFF / 255.0);
        for (std::size_t i = 0; i < card.counts.size(); ++i) {
            const double h = (bottom - top) * static_cast<double>(card.counts[i]) / static_cast<double>(tallest);
            // 20 bars get slots of 18.8 pixels and are 14.8 wide; the minimum of 2 keeps them
            // visible when there are many.
            cairo_rectangle(cr, left + slot * static_cast<double>(i) + 2, bottom - h, std::max(2.0, slot - 4), h);
        }
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.63, 0.63, 0.63);
        cairo_set_line_width(cr, 2);
        cairo_move_to(cr, left, bottom + 1);
        cairo_line_to(cr, right, bottom + 1);
        cairo_stroke(cr);
    }

    cairo_surface_flush(surface.get());
    std::string png;
    if (cairo_surface_write_to_png_stream(surface.get(), Append, &png) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    return png;
}

} // namespace tachyra::server
