#include "app/widgets/HtmlViewWidget.h"

#include "app/widgets/ShownText.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

namespace tachyra {

namespace {

// What a browser does by itself and the view needs to be told: a gap below
// each table (where a browser draws the line of the <br /> that follows it)
// and cell text centred vertically.
const QString BrowserDefaults = QStringLiteral("table { margin-bottom: 16px; } td { vertical-align: middle; }");

QFont BrowserDefaultFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif")});
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(16);
    return font;
}

QString StyleWithoutCommentMarkers(QString html)
{
    static const QRegularExpression style(QStringLiteral("(<style[^>]*>)(.*?)(</style>)"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    QString result;
    qsizetype done = 0;
    auto match = style.globalMatch(html);
    while (match.hasNext()) {
        const auto m = match.next();
        QString inner = m.captured(2);
        inner.remove(QStringLiteral("<!--"));
        inner.remove(QStringLiteral("-->"));
        result += html.mid(done, m.capturedStart() - done) + m.captured(1) + inner + m.captured(3);
        done = m.capturedEnd();
    }
    result += html.mid(done);
    return result;
}

// The text block in front of the document's table number `table` (its
// caption line); an invalid block when there is no such table.
QTextBlock CaptionOfTable(QTextDocument& document, int table)
{
    QTextBlock caption;
    int seen = 0;
    for (auto it = document.rootFrame()->begin(); !it.atEnd(); ++it) {
        if (QTextFrame* frame = it.currentFrame()) {
            if (qobject_cast<QTextTable*>(frame) && seen++ == table)
                return caption;
        } else if (it.currentBlock().isValid() && !it.currentBlock().text().trimmed().isEmpty()) {
            caption = it.currentBlock();
        }
    }
    return {};
}

} // namespace

QString HtmlViewWidget::AdaptedDocument(const std::vector<std::string>& lines)
{
    std::string joined;
    for (const std::string& line : lines) {
        joined += line;
        joined += '\n';
    }
    // A table row's text holds no direction mark nor invisible character
    // once shown (results/Comparison.cpp); neither does the rest.
    QString html = StyleWithoutCommentMarkers(ShownText(joined));

    static const QRegularExpression breakBeforeTable(QStringLiteral("<br\\s*/?>(?=\\s*<table[\\s>])"),
                                                     QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression emptyZeroWidthCell(
        QStringLiteral("<td\\s[^>]*?\\bwidth\\s*=\\s*\"0\"[^>]*>(?:\\s|&nbsp;)*</td>"),
        QRegularExpression::CaseInsensitiveOption);
    html.remove(breakBeforeTable);
    html.remove(emptyZeroWidthCell);
    return html;
}

HtmlViewWidget::HtmlViewWidget(HtmlLines& model, bool scrollBars, QWidget* parent) : QTextBrowser(parent), model_(model)
{
    setFrameShape(QFrame::NoFrame);
    setContextMenuPolicy(Qt::NoContextMenu);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    const Qt::ScrollBarPolicy policy = scrollBars ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    setVerticalScrollBarPolicy(policy);
    setHorizontalScrollBarPolicy(policy);
    document()->setDocumentMargin(0);
    // The widget's own font is what the document starts from; set here, the
    // window's smaller font does not reach it.
    setFont(BrowserDefaultFont());
    document()->setDefaultStyleSheet(BrowserDefaults);

    refresh_.setSingleShot(true);
    refresh_.setInterval(0);
    connect(&refresh_, &QTimer::timeout, this, &HtmlViewWidget::refreshNow);
    model_.onChange([this] { refresh_.start(); });
    // A new focus with the document in place scrolls at once; with a new
    // document on its way, that document's refresh scrolls.
    model_.onFocusChange([this] {
        if (!refresh_.isActive())
            showFocus();
    });
    refreshNow();
}

HtmlViewWidget::~HtmlViewWidget()
{
    model_.onChange({});
    model_.onFocusChange({});
}

void HtmlViewWidget::refreshNow()
{
    refresh_.stop();
    setHtml(AdaptedDocument(model_.lines()));
    showFocus();
}

int HtmlViewWidget::focusTop() const
{
    const QTextBlock caption = CaptionOfTable(*document(), model_.focusTable());
    if (!caption.isValid())
        return -1;
    return static_cast<int>(document()->documentLayout()->blockBoundingRect(caption).top());
}

void HtmlViewWidget::showFocus()
{
    const QTextBlock caption = CaptionOfTable(*document(), model_.focusTable());
    if (!caption.isValid()) {
        setExtraSelections({});
        verticalScrollBar()->setValue(0);
        return;
    }
    QTextEdit::ExtraSelection mark;
    mark.cursor = QTextCursor(caption);
    mark.cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    mark.format.setBackground(QColor(0xFF, 0xF1, 0xB8));
    setExtraSelections({mark});
    // The whole document is laid out first, so that the scroll range is known.
    document()->documentLayout()->documentSize();
    const int top = static_cast<int>(document()->documentLayout()->blockBoundingRect(caption).top());
    verticalScrollBar()->setValue(qMax(0, top - viewport()->height() / 3));
}

} // namespace tachyra
