#pragma once
// The text of a report as the run's log view holds it, and its line model:
// the lines that the report's seal covers are counted in these display lines.
// The text is one string in which only CR LF ends a line; a lone CR or LF is
// an ordinary character. Every line operation counts display lines: a text
// line wider than WrapWidth characters is wrapped at word boundaries into
// several display lines. The log view (ui/LogView.h) is this model with a
// listener for its changes.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tachyra {

class WrappedText {
public:
    WrappedText() = default;
    WrappedText(const WrappedText&) = default;
    WrappedText& operator=(const WrappedText&) = default;
    WrappedText(WrappedText&&) = default;
    WrappedText& operator=(WrappedText&&) = default;
    virtual ~WrappedText() = default;

    static constexpr int WrapWidth = 90;
    static constexpr std::size_t MaxLineRead = 4096;

    int count() const;                              // display lines; a final CR LF adds none
    std::string line(int index) const;              // "" when it does not exist; at most 4096 chars
    void setLine(int index, std::string_view text); // replaces the display line's characters; nothing when it does not exist
    void insert(int index, std::string_view text); // text + CR LF in front of display line `index`; index == count() adds
    void add(std::string_view text);               // after the last line (see the adding rules)
    void clear();

    std::string text() const; // the whole text as held
    void setText(std::string_view text);

    void loadFromFile(const std::string& path); // lone CR or LF become CR LF; a NUL ends; throws Error
    void loadText(std::string_view bytes);      // lone CR or LF become CR LF, as loadFromFile does

    // Display line text without the 4096 cut, for drawing.
    std::string displayLine(int index) const;

protected:
    // After each change, with the first display line that changed; lines
    // from there to count() - 1 are new, lines before it are as they were.
    virtual void changed(int firstChanged);

private:
    struct DisplayLine {
        std::size_t hardLine;
        std::size_t offset;
        std::size_t length;
    };
    void rewrapFrom(std::size_t hardLine);
    void notify(int firstChanged);
    // Replaces hard lines [first, first + count) by `lines`, rewrapping only
    // those and shifting the display lines after them; returns the first
    // display line of the replaced range.
    int replaceHardLines(std::size_t first, std::size_t count, std::vector<std::string> lines);
    // Keeps the form "no empty last hard line unless the text ends with CR LF".
    void settleEnd();
    std::size_t firstDisplayLineOf(std::size_t hardLine) const;

    std::vector<std::string> hardLines_; // text split at CR LF
    bool endsWithBreak_ = false;         // text ends with CR LF
    std::vector<DisplayLine> display_;
};

// The word-wrap rule: break points of one text line at `width` characters.
// Returns (offset, length) pairs covering the whole line.
std::vector<std::pair<std::size_t, std::size_t>> WrapLine(std::string_view line, int width);

} // namespace tachyra
