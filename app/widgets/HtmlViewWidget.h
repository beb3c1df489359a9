#pragma once
// Shows an HtmlLines model's document in a QTextBrowser: no frame, no context
// menu, links not followed inside the view. The model's lines stay as they
// are; the view is handed an adapted copy so that its simpler HTML engine
// draws the chart documents the way a web browser does.
#include "ui/Controls.h"

#include <QString>
#include <QTextBrowser>
#include <QTimer>

#include <string>
#include <vector>

namespace tachyra {

class HtmlViewWidget : public QTextBrowser {
    Q_OBJECT
public:
    HtmlViewWidget(HtmlLines& model, bool scrollBars, QWidget* parent = nullptr);
    ~HtmlViewWidget() override;

    // The document as the view gets it: the lines joined by LF, the comment
    // markers around the style text taken out (the view would skip the whole
    // style as a comment), a <br /> directly in front of a <table> dropped
    // (a browser ends the line there; the view would add an empty one), and
    // empty cells of width 0 dropped (the view draws them a few pixels wide).
    static QString AdaptedDocument(const std::vector<std::string>& lines);

    // Hands the model's current document to the view now instead of at the
    // next turn of the event loop.
    void refreshNow();

    // The caption line of the model's focus row (its table's number), marked
    // and scrolled into sight, a third of the way down the view; the top
    // without one.
    void showFocus();
    // Where the focus row's caption lies in the document; -1 without one.
    int focusTop() const;

private:
    HtmlLines& model_;
    QTimer refresh_; // many line changes in one go make one new document
};

} // namespace tachyra
