#pragma once
// The log view as a terminal shows it: every display line once it is there,
// the line that may still change (the encoder's progress) rewritten in place.
// Output that is no terminal gets only lines that are final, so a pipe or a
// file does not fill up with progress updates; the last state of a progress
// line is kept when something else takes its place. Escape sequences go only
// to a terminal that is known to take them. UI thread only.
#include "ui/LogView.h"

#include <cstdio>
#include <string>

namespace tachyra::cli {

enum class OutputKind {
    File,     // a pipe or a file: final lines only
    Dumb,     // a terminal of unknown kind (TERM=dumb or unset): CR and blanks over the rest
    Terminal, // CR and "erase to the end of the line"
};

// What standard output, or standard error, is, from the system and TERM.
OutputKind StandardOutputKind();
OutputKind StandardErrorKind();

class TerminalLog {
public:
    TerminalLog(const LogView& memo, std::FILE* out, OutputKind kind);

    // Prints what the log view holds now and follows it from here on.
    void follow();
    // The log view's change listener.
    void changed(int firstChanged);
    // Ends the line that is still open; everything shown is final.
    void finish();
    // Before something else writes to the terminal: the open line gets its
    // line end, and is drawn again below at its next change.
    void breakLine();

private:
    void printFinal(const std::string& text);
    void showOpen(int index, const std::string& text);
    void write(const std::string& bytes);
    // Rewrites the cursor's line with `text`, the rest of it cleared.
    void rewrite(const std::string& text);

    const LogView& memo_;
    std::FILE* out_;
    OutputKind kind_;
    bool following_ = false;
    int printed_ = 0;       // display lines [0, printed_) are printed for good
    bool haveOpen_ = false; // the last line, which may still change
    int openIndex_ = 0;
    std::string openText_;
    bool openOnScreen_ = false;     // terminal: the open line stands on the cursor's line
    std::size_t onScreenWidth_ = 0; // and this many bytes of it
};

} // namespace tachyra::cli
