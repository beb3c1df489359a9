#include "app/widgets/HtmlViewWidget.h"

#include <QFont>
#include <QRegularExpression>
#include <QTextDocument>

namespace tachyra {

namespace {

// What a browser does by itself and the view needs to be told: a gap below
// each table (where a browser draws the line of the <br /> that follows it)
// and cell text centred vertically.
const QString BrowserDefaults = QStringLiteral(
    "table { margin-bottom: 16px; } td { vertical-align: middle; }");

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
                                          QRegularExpression::CaseInsensitiveOption
                                              | QRegularExpression::DotMatchesEverythingOption);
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

} // namespace

QString HtmlViewWidget::AdaptedDocument(const std::vector<std::string>& lines)
{
    std::string joined;
    for (const std::string& line : lines) {
        joined += line;
        joined += '\n';
    }
    QString html = StyleWithoutCommentMarkers(
        QString::fromLocal8Bit(joined.data(), static_cast<qsizetype>(joined.size())));

    static const QRegularExpression breakBeforeTable(QStringLiteral("<br\\s*/?>(?=\\s*<table[\\s>])"),
                                                     QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression emptyZeroWidthCell(
        QStringLiteral("<td\\s[^>]*?\\bwidth\\s*=\\s*\"0\"[^>]*>(?:\\s|&nbsp;)*</td>"),
        QRegularExpression::CaseInsensitiveOption);
    html.remove(breakBeforeTable);
    html.remove(emptyZeroWidthCell);
    return html;
}

HtmlViewWidget::HtmlViewWidget(HtmlLines& model, bool scrollBars, QWidget* parent)
    : QTextBrowser(parent), model_(model)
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
    refreshNow();
}

HtmlViewWidget::~HtmlViewWidget()
{
    model_.onChange({});
}

void HtmlViewWidget::refreshNow()
{
    refresh_.stop();
    setHtml(AdaptedDocument(model_.lines()));
}

} // namespace tachyra
