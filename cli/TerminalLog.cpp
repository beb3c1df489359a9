/*
 * Copies a LogView to a C stream as it grows. Lines before the last are printed once and counted
 * in printed_; the last one stays open, redrawn in place on a terminal and held back in a file
 * until it is final. follow() starts this, changed() brings the output up to date, and finish()
 * makes the open line final and stops.
 */
#include "cli/TerminalLog.h"

#include "bench/FoldPiece.h"
#include "platform/process/Terminal.h"

#include <cstdlib>

namespace tachyra::cli {

namespace {

// A line of the log may hold a lone LF or CR (the encoder ends its lines with
// CR LF, the CR ends the piece); on a terminal they would break the line.
std::string Printable(std::string text)
{
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    return text;
}

constexpr const char* ClearToEnd = "\033[K";

} // namespace

namespace {

OutputKind KindOf(bool terminal)
{
    if (!terminal)
        return OutputKind::File;
    const char* term = std::getenv("TERM");
    if (!term || !*term || std::string(term) == "dumb")
        return OutputKind::Dumb;
    return OutputKind::Terminal;
}

} // namespace

OutputKind StandardOutputKind() { return KindOf(StandardOutputIsTerminal()); }

OutputKind StandardErrorKind() { return KindOf(StandardErrorIsTerminal()); }

TerminalLog::TerminalLog(const LogView& memo, std::FILE* out, OutputKind kind) : memo_(memo), out_(out), kind_(kind) {}

void TerminalLog::follow()
{
    following_ = true;
    printed_ = 0;
    haveOpen_ = false;
    changed(0);
}

void TerminalLog::changed(int firstChanged)
{
    if (!following_)
        return;
    const int count = memo_.count();
    if (firstChanged < printed_) {
        // Lines already printed for good changed (the log was cleared or
        // reloaded): go on from there; the terminal cannot take them back.
        printed_ = firstChanged;
        haveOpen_ = false;
    }
    // A progress line about to be replaced by another kind of line is printed in its last state
    // first. printed_ does not move, because the new line at that index is still to come.
    if (haveOpen_ && openIndex_ < count && IsProgressLine(openText_)) {
        const std::string now = Printable(memo_.displayLine(openIndex_));
        if (now != openText_ && !IsProgressLine(now))
            printFinal(openText_);
    }
    for (; printed_ < count - 1; ++printed_)
        printFinal(Printable(memo_.displayLine(printed_)));
    if (count > 0) {
        showOpen(count - 1, Printable(memo_.displayLine(count - 1)));
    } else {
        haveOpen_ = false;
    }
}

void TerminalLog::finish()
{
    if (!following_)
        return;
    if (haveOpen_ && openIndex_ == printed_) {
        printFinal(openText_);
        ++printed_;
    }
    haveOpen_ = false;
    following_ = false;
    std::fflush(out_);
}

void TerminalLog::breakLine()
{
    if (openOnScreen_) {
        write("\n");
        openOnScreen_ = false;
        std::fflush(out_);
    }
}

void TerminalLog::printFinal(const std::string& text)
{
    // Text that already stands on the cursor's line needs only its line end; writing it again
    // would show it twice.
    if (openOnScreen_ && text == openText_) {
        write("\n");
    } else if (openOnScreen_) {
        rewrite(text);
        write("\n");
    } else {
        write(text + "\n");
    }
    openOnScreen_ = false;
    std::fflush(out_);
}

void TerminalLog::showOpen(int index, const std::string& text)
{
    const bool same = haveOpen_ && openIndex_ == index && openText_ == text;
    haveOpen_ = true;
    openIndex_ = index;
    openText_ = text;
    // For a file the text is only remembered, for finish() to print. After breakLine() the same
    // text is drawn again, since openOnScreen_ is false then.
    if (kind_ == OutputKind::File || (same && openOnScreen_))
        return;
    rewrite(text);
    openOnScreen_ = true;
    std::fflush(out_);
}

void TerminalLog::rewrite(const std::string& text)
{
    if (kind_ == OutputKind::Terminal) {
        write("\r" + text + ClearToEnd);
    } else {
        // Blanks cover what a longer text left behind: 25 bytes over 40 get 15 blanks. On a fresh
        // line there is nothing to cover, so the old width does not count.
        const std::size_t width = openOnScreen_ ? onScreenWidth_ : 0;
        write("\r" + text + std::string(width > text.size() ? width - text.size() : 0, ' '));
    }
    onScreenWidth_ = text.size();
}

void TerminalLog::write(const std::string& bytes) { std::fwrite(bytes.data(), 1, bytes.size(), out_); }

} // namespace tachyra::cli
