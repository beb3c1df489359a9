// The results site's pieces without a server: the run conditions' checks and
// marks at, below and above each limit; the submission's multipart form as
// tachyra-cli makes it; the ranking's pages, sorts and search at their edges;
// a machine's figures and a report's standing; the addresses of labels.
#include "bench/SubmittedRunConditions.h"
#include "publish/Publication.h"
#include "publish/SiteFigures.h"
#include "results/Submission.h"
#include "site/RunConditions.h"
#include "site/SiteAddresses.h"
#include "site/SiteJson.h"
#include "site/SitePages.h"
#include "site/SubmissionForm.h"

#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace tachyra;
using namespace tachyra::server;

namespace {

// A ranking of `count` machines "Machine N ( 4C / 8T )": machine N has N
// reports, a median of 1000 - N tenths and its latest report on day N.
std::vector<TableRow> Rows(int count)
{
    // Medians fall as n grows and no two are equal, so under RankRows machine N has rank N. The
    // tests below use this to read a rank off a name. The LL in the day's length makes the product
    // 64 bits wide: from day 25 on it is 2160000000 or more, too much for a 32-bit int.
    std::vector<TableRow> rows;
    for (int n = 1; n <= count; ++n)
        rows.push_back({"Machine " + std::to_string(n) + " ( 4C / 8T )", 1000 - n, n, "x264 core 164",
                        1798700000000LL + n * 86400000LL, n});
    return rows;
}

Publication Published(std::vector<TableRow> rows)
{
    // The reports are summed before the rows are moved into RankRows; afterwards the vector could
    // no longer be relied on. Rows(4) gives 1 + 2 + 3 + 4 = 10.
    std::size_t reports = 0;
    for (const TableRow& row : rows)
        reports += static_cast<std::size_t>(row.reports);
    return Publication(RankRows(std::move(rows)), reports, 1000, 1798700000000LL, nullptr);
}

QStringList Labels(const RankingSlice& slice)
{
    // The slice holds pointers to rows. The labels are copied out as strings, so the list stays
    // valid after the slice and its publication are gone.
    QStringList labels;
    for (const TableRow* row : slice.rows)
        labels << QString::fromStdString(row->label);
    return labels;
}

ReportFacts Facts(int64_t id, int64_t tenths, const std::string& marks = {}, int64_t ms = 1798700000000LL)
{
    // The label is the same for all reports made here. Tests that put this machine into a ranking
    // must give its row exactly this label, or the machine would count as one of the others.
    ReportFacts facts;
    facts.id = id;
    facts.label = "CPU @ 3GHz ( 4C / 8T )";
    facts.fpsTenths = tenths;
    facts.receivedMs = ms;
    facts.encoderVersion = "x264 core 164";
    facts.marks = marks;
    return facts;
}

} // namespace

// Checks the site's functions by direct calls, with no server and no database. Most inputs come
// from the helpers above: Rows() and Published() make a ranking, Facts() makes a report. Slots
// ending in _data fill the table for the slot of the same name, which then runs once for each row.
// The tests share no state, so they can run in any order or alone.
class TestServerSite : public QObject {
    Q_OBJECT

private slots:
    void conditionMarks_data();
    void conditionMarks();
    void conditionsOutOfForm_data();
    void conditionsOutOfForm();
    void systemTableIsKeptAndShown();
    void formAsTheProgramSendsIt();
    void formOutOfShape_data();
    void formOutOfShape();
    void programConditionsAreTaken();
    void rankingPagesAtTheEdges_data();
    void rankingPagesAtTheEdges();
    void rankingSorts_data();
    void rankingSorts();
    void searchWithMarkupAndOtherScripts();
    void rankingQueryEdges_data();
    void rankingQueryEdges();
    void labelAddressesGoBothWays_data();
    void labelAddressesGoBothWays();
    void machineFiguresLeaveOutMarkedRuns();
    void machineFiguresCountEachSendersVote();
    void reportStanding_data();
    void reportStanding();
    void pageAndJsonAgree();
};

void TestServerSite::conditionMarks_data()
{
    // The second column is the exact text of the marks, empty for a run with none. The limits
    // themselves still pass: 1 % of steal gets no mark, 1.01 % does.
    QTest::addColumn<QString>("conditions");
    QTest::addColumn<QString>("marks");
    QTest::newRow("real-time, idle") << R"({"priority":"real-time","stealPercent":0,"otherProcessesPercent":0})"
                                     << "";
    QTest::newRow("normal priority") << R"({"priority":"normal"})"
                                     << "not real-time priority";
    QTest::newRow("raised nice value") << R"({"priority":"raised nice value"})"
                                       << "not real-time priority";
    QTest::newRow("Windows' high priority class") << R"({"priority":"high priority class"})"
                                                  << "not real-time priority";
    // A null priority means not known, which is neither an error nor a mark. Only a priority that
    // is named and is not real-time is marked.
    QTest::newRow("priority not known") << R"({"priority":null,"kernel":"6.1"})"
                                        << "";
    QTest::newRow("steal below its limit") << R"({"stealPercent":0.99})"
                                           << "";
    QTest::newRow("steal at its limit") << R"({"stealPercent":1})"
                                        << "";
    QTest::newRow("steal above its limit") << R"({"stealPercent":1.01})"
                                           << "steal above 1 %";
    QTest::newRow("others below their limit") << R"({"otherProcessesPercent":1.99})"
                                              << "";
    QTest::newRow("others at their limit") << R"({"otherProcessesPercent":2})"
                                           << "";
    QTest::newRow("others above their limit") << R"({"otherProcessesPercent":2.01})"
                                              << "other processes above 2 %";
    // Several marks are joined with "; " in a fixed order: priority, steal, other processes.
    QTest::newRow("all three") << R"({"priority":"normal","stealPercent":5,"otherProcessesPercent":50})"
                               << "not real-time priority; steal above 1 %; other processes above 2 %";
    QTest::newRow("unknown fields left out") << R"({"newerField":[1,2],"stealPercent":3})"
                                             << "steal above 1 %";
}

void TestServerSite::conditionMarks()
{
    QFETCH(QString, conditions);
    QFETCH(QString, marks);
    const CheckedConditions checked = CheckConditions(conditions.toStdString());
    // The error text is given as the failure message, so a refused row says why it was refused.
    QVERIFY2(checked.ok, checked.error.c_str());
    QCOMPARE(QString::fromStdString(checked.marks), marks);
    // Fields the server does not know are dropped from the JSON it keeps, and do not make it
    // refuse the conditions.
    QVERIFY(checked.json.find("newerField") == std::string::npos);
}

void TestServerSite::conditionsOutOfForm_data()
{
    QTest::addColumn<QString>("conditions");
    // Holds a part of the expected message. Empty means that the conditions must be accepted.
    QTest::addColumn<QString>("error");
    QTest::newRow("no JSON") << "priority=normal"
                             << "are not a JSON object";
    QTest::newRow("an array") << "[1]"
                              << "are not a JSON object";
    QTest::newRow("unknown priority") << R"({"priority":"idle"})"
                                      << "name no priority";
    QTest::newRow("priority as a number") << R"({"priority":1})"
                                          << "name no priority";
    QTest::newRow("negative steal") << R"({"stealPercent":-0.1})"
                                    << "stealPercent outside 0 to 100";
    QTest::newRow("steal over 100") << R"({"stealPercent":100.5})"
                                    << "stealPercent outside 0 to 100";
    // The number would be in range, but it comes as text; the type is checked too, and fails with
    // the same message as a value out of range.
    QTest::newRow("steal as text") << R"({"stealPercent":"1"})"
                                   << "stealPercent outside";
    QTest::newRow("clock of 0") << R"({"clockMeanMHz":0})"
                                << "clockMeanMHz outside 1 to 20000";
    // Each clock would pass alone, as both lie within 1 to 20000. It is the pair that is refused.
    QTest::newRow("lowest clock above highest") << R"({"clockMinMHz":3000,"clockMaxMHz":2000})"
                                                << "lowest clock above";
    QTest::newRow("no processors") << R"({"logicalProcessors":0})"
                                   << "logicalProcessors outside";
    QTest::newRow("processors as a fraction") << R"({"logicalProcessors":1.5})"
                                              << "logicalProcessors outside";
    // The one row here that must be accepted: markup is kept as it was sent and is escaped only
    // when a page is made.
    QTest::newRow("markup is printable") << R"({"kernel":"<script>"})"
                                         << "";
    QTest::newRow("kernel with a line break") << R"({"kernel":"6.1\n"})"
                                              << "kernel that is not printable ASCII";
    QTest::newRow("kernel not ASCII") << R"({"kernel":"6.1 \u00e9"})"
                                      << "kernel that is not printable ASCII";
    QTest::newRow("governor too long") << QString(R"({"governor":"%1"})").arg(QString(65, 'g')) << "at most 64";
    // Has the right length, 64, and fails by its capitals alone; the next row has the right
    // letters and fails by its length, 63.
    QTest::newRow("clip hash in capitals") << QString(R"({"clipSha256":"%1"})").arg(QString(64, 'A')) << "64 lower-case";
    QTest::newRow("clip hash too short") << QString(R"({"clipSha256":"%1"})").arg(QString(63, 'a')) << "64 lower-case";
    // The kernel is fine and the long text sits in an unknown field, which would be dropped. The
    // conditions are refused all the same, so the limit applies to the text as it was sent.
    QTest::newRow("too long") << QString(R"({"kernel":"6.1","x":"%1"})").arg(QString(5000, 'x')) << "longer than 4096";
    QTest::newRow("system not an object") << R"({"system":"Debian"})"
                                          << "system that is not an object";
    // Errors inside the nested object name the field with its path, as system.memory, so they
    // can't be taken for a field of the run itself.
    QTest::newRow("system text as a number") << R"({"system":{"memory":32}})"
                                             << "system.memory that is not printable ASCII";
    QTest::newRow("system text with a line break") << R"({"system":{"os":"Debian\nx"}})"
                                                   << "system.os that is not printable ASCII";
    QTest::newRow("system text too long")
        << QString(R"({"system":{"board":"%1"}})").arg(QString(201, 'b')) << "at most 200";
}

void TestServerSite::systemTableIsKeptAndShown()
{
    // The known fields are kept in their order, unknown ones left out, and
    // the rows come back as the sender wrote them.
    const CheckedConditions checked = CheckConditions(
        R"({"priority":"real-time","system":{"board":"LENOVO 82WK <b>","os":"Debian GNU/Linux 12","serial":"X1",)"
        R"("memory":"32 GiB DDR5-4800","programBuild":"tachyra 1.4.0"}})");
    QVERIFY2(checked.ok, checked.error.c_str());
    // Unknown fields are dropped inside the nested object as well, not just at the top level.
    QVERIFY(checked.json.find("serial") == std::string::npos);
    QStringList rows;
    for (const ConditionRow& row : SystemRows(checked.json))
        rows << QString::fromStdString(row.name + ": " + row.value);
    // The board was sent first and is shown third: the order is the server's own, not the
    // sender's. The <b> is still unescaped here, since these rows are data and not yet page text.
    QCOMPARE(rows, (QStringList{"Operating system: Debian GNU/Linux 12", "Memory: 32 GiB DDR5-4800",
                                "System or board: LENOVO 82WK <b>", "Program build: tachyra 1.4.0"}));
    // None sent, none shown; the run's own conditions stay as they were.
    QVERIFY(SystemRows(CheckConditions(R"({"priority":"normal"})").json).empty());
    // The priority is the one condition row; the system object adds none to this table, because
    // SystemRows has its own.
    QCOMPARE(ConditionRows(checked.json).size(), std::size_t(1));
    // On the page, escaped.
    ReportFacts report;
    report.id = 3;
    report.label = "CPU @ 3GHz ( 4C / 8T )";
    report.conditions = checked.json;
    const Publication publication = Published({{"CPU @ 3GHz ( 4C / 8T )", 100, 1, "", 0, 3}});
    const std::string page = ReportPage(publication, report, StandingOf(report, {report}, publication));
    QVERIFY(page.find("<tr><td>System or board</td><td>LENOVO 82WK &lt;b&gt;</td></tr>") != std::string::npos);
}

void TestServerSite::conditionsOutOfForm()
{
    QFETCH(QString, conditions);
    QFETCH(QString, error);
    const CheckedConditions checked = CheckConditions(conditions.toStdString());
    // An empty part would be found in any message, so accepted rows need a check of their own and
    // must return before the checks below.
    if (error.isEmpty()) {
        QVERIFY(checked.ok);
        return;
    }
    QVERIFY(!checked.ok);
    QVERIFY2(QString::fromStdString(checked.error).contains(error), checked.error.c_str());
    // All refusals share this start, whatever the reason that follows.
    QVERIFY(QString::fromStdString(checked.error).startsWith("the run conditions "));
}

// Sends a report through the program's form writer and the server's form reader, and wants the
// same bytes back. The report is built to be awkward: it holds the text of a boundary line, and
// its NUL is added as a std::string of length 1, because a NUL within a literal would end the text
// there.
void TestServerSite::formAsTheProgramSendsIt()
{
    // A report that holds the form's first boundary, CR LF, NUL and bytes above 127.
    const std::string report = "Label ( 4C / 8T )\r\n--tachyra-report-and-conditions\r\n\xe4" + std::string(1, '\0') +
                               "x\r\nVerification Code: 00\r\n";
    const std::string conditions = R"({"priority":"real-time"})";
    const auto [body, type] = ReportWithConditions(report, conditions);
    // The dash at the end matters: the plain boundary occurs in the report, so the writer has to
    // go on to a longer one that does not.
    QVERIFY(type.starts_with("multipart/form-data; boundary=tachyra-report-and-conditions-"));
    const SubmissionParts parts = ReadSubmissionBody(type, body);
    QVERIFY2(parts.ok, parts.error.c_str());
    QCOMPARE(parts.report, report);
    QCOMPARE(parts.conditions.value_or(""), conditions);
    // Any other type: the body is the report.
    const SubmissionParts plain = ReadSubmissionBody("text/plain", body);
    QVERIFY(plain.ok);
    // The body looks like a form, but only the type decides. Under text/plain it is not taken
    // apart, and its boundary lines count as part of the report.
    QCOMPARE(plain.report, body);
    QVERIFY(!plain.conditions);
    // An empty type is treated like any other that is not multipart, so a bare report still
    // arrives whole.
    QCOMPARE(ReadSubmissionBody("", report).report, report);
}

void TestServerSite::formOutOfShape_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    // One well-formed part, ending in CR LF but without the closing boundary. Each row adds the
    // ending it needs, so that just one thing is wrong with the body.
    const QByteArray report = "--b\r\nContent-Disposition: form-data; name=\"report\"\r\n\r\nbytes\r\n";
    QTest::newRow("no boundary") << QByteArray("multipart/form-data") << report + "--b--"
                                 << "names no boundary";
    QTest::newRow("another start") << QByteArray("multipart/form-data; boundary=c") << report + "--b--"
                                   << "does not start";
    QTest::newRow("no end") << QByteArray("multipart/form-data; boundary=b") << report
                            << "does not end with the boundary";
    QTest::newRow("no report") << QByteArray("multipart/form-data; boundary=b")
                               << QByteArray(
                                      "--b\r\nContent-Disposition: form-data; name=\"conditions\"\r\n\r\n{}\r\n--b--")
                               << "no \"report\" part";
    // The boundary stands in quotes here. The expected error is about the parts, which can be
    // reached only if the quotes were taken off and the boundary matched.
    QTest::newRow("two reports") << QByteArray("multipart/form-data; boundary=\"b\"") << report + report + "--b--"
                                 << "other than one \"report\"";
    QTest::newRow("another part") << QByteArray("multipart/form-data; boundary=b")
                                  << report + "--b\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\n1\r\n--b--"
                                  << "other than one \"report\"";
}

void TestServerSite::formOutOfShape()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    const SubmissionParts parts = ReadSubmissionBody(type.toStdString(), body.toStdString());
    QVERIFY(!parts.ok);
    QVERIFY2(QString::fromStdString(parts.error).contains(error), parts.error.c_str());
}

void TestServerSite::programConditionsAreTaken()
{
    // Takes a run from the program's side through ConditionsJson and straight into the server's
    // CheckConditions, so a field that the two name or limit differently fails here.
    RunRecord run;
    run.encoderPriority = ChildPriority::Normal;
    // The highest reading is in the second call's first value and the lowest in its second value.
    // The minimum of 2900 and the maximum of 3200 checked below therefore need all values of both
    // calls.
    run.clock.add({3000, 3100});
    run.clock.add({3200, 2900});
    run.noise.stealPercent = 0.5;
    run.noise.otherProcessesPercent = 150; // a reading the server does not take is left out
    SystemConditions system;
    system.loadAverage = 0.25;
    system.logicalProcessors = 8;
    system.governor = "performance";
    system.kernelRelease = "6.1.0-18-amd64 \xc3\xa9"; // not ASCII: left out
    // The report's head as a run saves it: label, blank line, the encoder's version output.
    run.report = "Test CPU @ 3GHz ( 4C / 8T )\r\n \r\nx264 0.164.3095 baee400\r\n(libswscale 6.7.100)\r\n"
                 "built on Apr 12 2023, gcc: 12.2.0\r\nx264 configuration: --chroma-format=all\r\n";
    const CheckedConditions checked = CheckConditions(ConditionsJson(run, system));
    QVERIFY2(checked.ok, checked.error.c_str());
    // Only the priority leaves a mark. Steal of 0.5 is below its limit of 1, and the 150 for other
    // processes was left out, so it can't be marked as above 2.
    QCOMPARE(checked.marks, std::string("not real-time priority"));
    const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(checked.json)).object();
    QCOMPARE(json.value("priority").toString(), "normal");
    QCOMPARE(json.value("clockMinMHz").toDouble(), 2900.0);
    QCOMPARE(json.value("clockMaxMHz").toDouble(), 3200.0);
    QCOMPARE(json.value("stealPercent").toDouble(), 0.5);
    // One reading that can't be used costs that field alone; the rest of the conditions still
    // arrive. The kernel release below is treated the same way.
    QVERIFY(!json.contains("otherProcessesPercent"));
    QCOMPARE(json.value("logicalProcessors").toInt(), 8);
    QCOMPARE(json.value("governor").toString(), "performance");
    QVERIFY(!json.contains("kernel"));
    // The system table as the program describes the machine.
    QVERIFY(json.value("system").toObject().value("programBuild").toString().startsWith("tachyra "));
    // The version is the first line after the blank one in the report's head, without its line
    // end. The build is the line that starts with "built on"; the libswscale line between them
    // goes into neither.
    QCOMPARE(json.value("system").toObject().value("encoderVersion").toString(), "x264 0.164.3095 baee400");
    QCOMPARE(json.value("system").toObject().value("encoderBuild").toString(), "built on Apr 12 2023, gcc: 12.2.0");
    // Only the presence is checked here, and only the start of programBuild above, so the test
    // holds for any version number of the program.
    QVERIFY(json.contains("programVersion"));
}

void TestServerSite::rankingPagesAtTheEdges_data()
{
    QTest::addColumn<int>("machines");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("shownPage");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("firstRank");
    // An empty ranking still has one page, page 1 of 1. The last 0 is a filler: the test doesn't
    // read a rank when there are no rows.
    QTest::newRow("none") << 0 << 1 << 1 << 1 << 0 << 0;
    QTest::newRow("one") << 1 << 1 << 1 << 1 << 1 << 1;
    QTest::newRow("a page full") << 100 << 1 << 1 << 1 << 100 << 1;
    QTest::newRow("one over a page") << 101 << 2 << 2 << 2 << 1 << 101;
    // A page past the end gives the last page instead of an empty one: 101 machines at 100 a page
    // make 2 pages, so 9 becomes 2.
    QTest::newRow("past the last page") << 101 << 9 << 2 << 2 << 1 << 101;
    QTest::newRow("page 0 is the first") << 101 << 0 << 1 << 2 << 100 << 1;
    // Twelve full pages hold 1200 machines, so page 13 starts at rank 1201 and has the remaining
    // 34.
    QTest::newRow("the last of many") << 1234 << 13 << 13 << 13 << 34 << 1201;
}

void TestServerSite::rankingPagesAtTheEdges()
{
    QFETCH(int, machines);
    QFETCH(int, page);
    QFETCH(int, shownPage);
    QFETCH(int, pages);
    QFETCH(int, rows);
    QFETCH(int, firstRank);
    const Publication publication = Published(Rows(machines));
    RankingQuery query;
    // The page is set directly and not through ParseRankingQuery, so slice() itself has to bring 0
    // and too large numbers into range.
    query.page = static_cast<std::size_t>(page);
    const RankingSlice slice = publication.slice(query);
    QCOMPARE(slice.page, static_cast<std::size_t>(shownPage));
    QCOMPARE(slice.pages, static_cast<std::size_t>(pages));
    QCOMPARE(slice.rows.size(), static_cast<std::size_t>(rows));
    // Counts the machines on all pages, not just those on the one shown.
    QCOMPARE(slice.matching, static_cast<std::size_t>(machines));
    // front() on an empty vector is undefined behaviour, so the rank is read only when there are
    // rows.
    if (rows > 0)
        QCOMPARE(slice.ranks.front(), static_cast<std::size_t>(firstRank));
}

void TestServerSite::rankingSorts_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("first"); // the first three labels
    QTest::addColumn<int>("firstRank");
    const auto m = [](int n) { return QString("Machine %1 ( 4C / 8T )").arg(n); };
    // An empty query is the ranking itself, by median with the fastest first.
    QTest::newRow("median, fastest first") << "" << QStringList{m(1), m(2), m(3)} << 1;
    // The rank belongs to the machine and not to its place in the list: the slowest of 150 comes
    // first here and still has rank 150.
    QTest::newRow("median, slowest first") << "sort=median&order=asc" << QStringList{m(150), m(149), m(148)} << 150;
    // Without an order, reports and latest start with the largest value, while name starts with
    // the smallest. The backwards row therefore has to say order=desc.
    QTest::newRow("reports, most first") << "sort=reports" << QStringList{m(150), m(149), m(148)} << 150;
    QTest::newRow("reports, fewest first") << "sort=reports&order=asc" << QStringList{m(1), m(2), m(3)} << 1;
    // Names naturally: numbers by their value.
    QTest::newRow("name") << "sort=name" << QStringList{m(1), m(2), m(3)} << 1;
    QTest::newRow("name, backwards") << "sort=name&order=desc" << QStringList{m(150), m(149), m(148)} << 150;
    QTest::newRow("latest first") << "sort=latest" << QStringList{m(150), m(149), m(148)} << 150;
    // A sort and an order that are not known fall back to the defaults without an error. The
    // sort's value decodes to <x>.
    QTest::newRow("unknown sort: the median") << "sort=%3Cx%3E&order=up" << QStringList{m(1), m(2), m(3)} << 1;
    // Sorting comes before paging: the first 100 names by number fill page 1, so page 2 starts
    // with Machine 101. Compared as plain text, Machine 10 would come before Machine 2 and the
    // pages would hold other machines.
    QTest::newRow("page 2 by name") << "sort=name&page=2" << QStringList{m(101), m(102), m(103)} << 101;
}

void TestServerSite::rankingSorts()
{
    QFETCH(QString, query);
    QFETCH(QStringList, first);
    QFETCH(int, firstRank);
    const Publication publication = Published(Rows(150));
    const RankingSlice slice = publication.slice(ParseRankingQuery(query.toStdString()));
    QCOMPARE(Labels(slice).mid(0, 3), first);
    QCOMPARE(slice.ranks.front(), static_cast<std::size_t>(firstRank));
}

void TestServerSite::searchWithMarkupAndOtherScripts()
{
    std::vector<TableRow> rows = Rows(3);
    rows.push_back({"<b>Bold</b> & \"Co\" @ 3GHz ( 4C / 8T )", 500, 1, "x264", 1798700000000LL, 10});
    // A label of an older database, UTF-8 and Latin-1.
    rows.push_back({"Prozessor \xc3\xbc"
                    "ber ( 4C / 8T )",
                    400, 1, "x264", 1798700000000LL, 11});
    rows.push_back({"Latin \xfc ( 4C / 8T )", 300, 1, "x264", 1798700000000LL, 12});
    const Publication publication = Published(rows);
    // Sets the search words directly, without decoding an address, and returns the labels on the
    // first page. Six rows fit on one page, so the sizes below are the full numbers of matches.
    const auto search = [&](const std::string& words) {
        RankingQuery query;
        query.search = words;
        return Labels(publication.slice(query));
    };
    QCOMPARE(search("<b>").size(), 1);
    // Case does not matter, and neither do the characters between the words: the label has "</b>"
    // after Bold.
    QCOMPARE(search("BOLD &").size(), 1);
    QCOMPARE(search("\"co\"").size(), 1);
    // The literal is split because b and e are hexadecimal digits and would otherwise be read as
    // part of the escape before them.
    QCOMPARE(search("\xc3\xbc"
                    "ber"),
             QStringList{QString::fromUtf8("Prozessor \xc3\xbc"
                                           "ber ( 4C / 8T )")});
    // The Latin-1 byte is searched as the page shows it, as UTF-8.
    QCOMPARE(search("\xc3\xbc").size(), 2);
    // Each word has to occur somewhere in the label, not side by side: "2" and "8t" have the cores
    // between them. Since all words must match, "machine nothing" finds no row even though three
    // labels have the first word.
    QCOMPARE(search("machine 2 8t"), QStringList{"Machine 2 ( 4C / 8T )"});
    QCOMPARE(search("machine nothing").size(), 0);
    // Blanks alone are no search, so all six rows come back.
    QCOMPARE(search("   ").size(), 6);
    // In the page, what was searched is text in the box and in the summary.
    RankingQuery query;
    query.search = "<script>alert(1)</script>\"";
    const std::string page = RankingPage(publication, query, publication.slice(query));
    QVERIFY(page.find("<script>alert") == std::string::npos);
    // The quote at the end of the search has to become &quot;, or it would end the value attribute
    // and the rest would be read as markup. The title is checked too, as the same text is put
    // there separately.
    QVERIFY(page.find("value=\"&lt;script&gt;alert(1)&lt;/script&gt;&quot;\"") != std::string::npos);
    QVERIFY(page.find("<title>&quot;&lt;script&gt;") != std::string::npos);
    QVERIFY(page.find("<b>Bold") == std::string::npos);
}

void TestServerSite::rankingQueryEdges_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<qint64>("page");
    QTest::addColumn<QString>("search");
    QTest::newRow("nothing") << "" << qint64(1) << "";
    QTest::newRow("page 3") << "page=3" << qint64(3) << "";
    QTest::newRow("page 0") << "page=0" << qint64(1) << "";
    QTest::newRow("page -1") << "page=-1" << qint64(1) << "";
    QTest::newRow("page x") << "page=x" << qint64(1) << "";
    QTest::newRow("page 007") << "page=007" << qint64(7) << "";
    // Has 23 digits, more than 64 bits can hold. The number stops at 999999999999 instead of
    // wrapping round to some small page, and slice() then brings it down to the last page.
    QTest::newRow("a page past any number") << "page=99999999999999999999999" << qint64(999999999999LL) << "";
    // A plus stands for a space, so a real plus has to come as %2B: "a+b%2Bc%20d" becomes "a b+c
    // d".
    QTest::newRow("plus and percent") << "q=a+b%2Bc%20d" << qint64(1) << "a b+c d";
    // A broken escape costs only its own parameter; page=2 after it is still read.
    QTest::newRow("broken percent left out") << "q=%zz&page=2" << qint64(2) << "";
    QTest::newRow("UTF-8") << "q=%C3%BCber" << qint64(1)
                           << QString::fromUtf8("\xc3\xbc"
                                                "ber");
    // At most 200 bytes are searched, never part of a character.
    QTest::newRow("201 bytes of ASCII") << "q=" + QString(201, 'x') << qint64(1) << QString(200, 'x');
    // The a and 100 characters of two bytes make 201 bytes. Byte 200 is the first half of the last
    // character, so that one goes as a whole: 1 + 99 * 2 = 199 bytes stay.
    QTest::newRow("a character across byte 200")
        << "q=a" + QString("%C3%BC").repeated(100) << qint64(1) << "a" + QString::fromUtf8("\xc3\xbc").repeated(99);
    // 66 characters of three bytes are 198 bytes and a 67th would reach 201, so two of the 200
    // bytes stay unused.
    QTest::newRow("a three-byte character across byte 200")
        << "q=" + QString("%E2%82%AC").repeated(70) << qint64(1) << QString::fromUtf8("\xe2\x82\xac").repeated(66);
}

void TestServerSite::rankingQueryEdges()
{
    QFETCH(QString, query);
    QFETCH(qint64, page);
    QFETCH(QString, search);
    const RankingQuery parsed = ParseRankingQuery(query.toStdString());
    QCOMPARE(parsed.page, static_cast<std::size_t>(page));
    QCOMPARE(QString::fromStdString(parsed.search), search);
    // Any page asked for is within the pages shown.
    const RankingSlice slice = Published(Rows(250)).slice(parsed);
    // 250 machines make 3 pages, which also bounds the capped number from the row with 23 digits.
    QVERIFY(slice.page >= 1 && slice.page <= 3);
}

void TestServerSite::labelAddressesGoBothWays_data()
{
    // Bytes and not a QString, because a label need not be valid UTF-8. The last row has bytes
    // that a conversion to text would change.
    QTest::addColumn<QByteArray>("label");
    QTest::newRow("a run's") << QByteArray("Intel(R) Core(TM) i7-4790K CPU @ 4.00GHz @ 4GHz ( 4C / 8T )");
    QTest::newRow("markup and quotes") << QByteArray("<b>x</b> & \"y\" 'z' ?a=1#b ( 4C / 8T )");
    QTest::newRow("plus, percent, slash") << QByteArray("A+B 100% / C ( 1C / 1T )");
    QTest::newRow("bytes of an older database") << QByteArray("\xfc\x01\xff ( 1C / 1T )");
}

void TestServerSite::labelAddressesGoBothWays()
{
    QFETCH(QByteArray, label);
    const std::string path = MachinePath(label.toStdString());
    // Whatever is in the label, the address consists of these characters alone; everything else
    // has to be percent-encoded, quotes and markup included.
    QVERIFY(path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%/") ==
            std::string::npos);
    // The label has to come back byte for byte, since it is what names the machine. If no label
    // could be read, the empty string given by value_or would differ from each label in the table.
    QCOMPARE(LabelOfPath(path, MachinesPrefix).value_or(""), label.toStdString());
    QCOMPARE(LabelOfPath(MachineApiPath(label.toStdString()), MachinesApiPrefix).value_or(""), label.toStdString());
    // A broken escape gives no label at all, not a part of one, and neither does an address with
    // nothing after the prefix.
    QVERIFY(!LabelOfPath("/machines/%zz", MachinesPrefix));
    QVERIFY(!LabelOfPath("/machines/", MachinesPrefix));
}

void TestServerSite::machineFiguresLeaveOutMarkedRuns()
{
    // Newest first; the two marked runs are the fastest.
    const std::vector<ReportFacts> reports = {Facts(7, 124, "steal above 1 %", 7000),
                                              Facts(6, 120, "not real-time priority", 6000),
                                              Facts(5, 102, "", 5000),
                                              Facts(4, 101, "", 4000),
                                              Facts(3, 100, "", 3000),
                                              Facts(2, 99, "", 2000),
                                              Facts(1, 98, "", 1000)};
    const MachineFigures figures = FiguresOf("CPU", reports);
    QCOMPARE(figures.reports, std::size_t(7));
    QCOMPARE(figures.unmarked, std::size_t(5));
    // The unmarked runs are 98 to 102, with 100 in the middle. The marked 120 and 124 would move
    // the middle up by one.
    QCOMPARE(figures.medianTenths, int64_t(100)); // of all seven it would be 101
    QVERIFY(figures.medianOfUnmarked);
    QCOMPARE(figures.minTenths, int64_t(98));
    // Only the median leaves marked runs out. The highest value is a marked run, and the latest
    // time is one too.
    QCOMPARE(figures.maxTenths, int64_t(124));
    QCOMPARE(figures.firstMs, int64_t(1000));
    QCOMPARE(figures.lastMs, int64_t(7000));
    // Bins of 0.3 fps from 9.8: nine reach 12.4.
    QCOMPARE(figures.histogram.size(), std::size_t(9));
    QCOMPARE(figures.histogram.front().fromTenths, int64_t(98));
    std::size_t counted = 0, marked = 0;
    for (const HistogramBin& bin : figures.histogram) {
        // Marked and unmarked runs are counted apart within a bin, and together they must add up
        // to all seven reports, so no run is lost at a bin's edge.
        counted += bin.unmarked + bin.marked;
        marked += bin.marked;
    }
    QCOMPARE(counted, std::size_t(7));
    QCOMPARE(marked, std::size_t(2));
    // The last bin covers 122 to 124, both ends included. The run at 120 falls into the bin before
    // it, 119 to 121, so just one marked run is left here.
    QCOMPARE(figures.histogram.back().marked, std::size_t(1));
    QCOMPARE(figures.histogram.back().toTenths, int64_t(124));
    // Marked runs only: the median of all of them.
    const MachineFigures allMarked = FiguresOf("CPU", {Facts(2, 50, "x"), Facts(1, 60, "x")});
    // For an even number of runs the median is the mean of the two in the middle: 50 and 60 give
    // 55.
    QCOMPARE(allMarked.medianTenths, int64_t(55));
    QVERIFY(!allMarked.medianOfUnmarked);
    // One report, one bin.
    const MachineFigures one = FiguresOf("CPU", {Facts(1, 239)});
    QCOMPARE(one.histogram.size(), std::size_t(1));
    // With a single report the lowest and the highest are the same, so there is no spread and no
    // range to divide into bins.
    QCOMPARE(one.spreadPercent, 0.0);
}

void TestServerSite::reportStanding_data()
{
    QTest::addColumn<int>("tenths");
    QTest::addColumn<QVariant>("machinePercent"); // invalid: none
    QTest::addColumn<QVariant>("machinesPercent");
    // Its machine: 100, 200, 300 and itself; other machines' medians 999 .. 990.
    QTest::newRow("slowest") << 50 << QVariant(0) << QVariant(0);
    // 250 is faster than 100 and 200, two of three. That is 66.67 %, and the fraction is cut off,
    // not rounded up to 67.
    QTest::newRow("in the middle") << 250 << QVariant(66) << QVariant(0);
    // An equal result does not count as beaten: 200 is faster than 100 alone, one of three.
    QTest::newRow("as fast as one") << 200 << QVariant(33) << QVariant(0);
    QTest::newRow("faster than all") << 5000 << QVariant(100) << QVariant(100);
    // Medians 990 to 994 are below 995, five of ten. The machine with exactly 995 is not beaten;
    // counting it would give 60.
    QTest::newRow("between the others") << 995 << QVariant(100) << QVariant(50);
}

void TestServerSite::reportStanding()
{
    QFETCH(int, tenths);
    QFETCH(QVariant, machinePercent);
    QFETCH(QVariant, machinesPercent);
    std::vector<TableRow> rows = Rows(10);
    // The report's own machine is in the ranking like any other. StandingOf has to leave it out,
    // so 11 rows give 10 other machines.
    rows.push_back({"CPU @ 3GHz ( 4C / 8T )", 200, 4, "x264", 0, 0});
    const Publication publication = Published(rows);
    ReportFacts report = Facts(9, tenths);
    // The report itself is in its machine's list, as it would be among that machine's reports. It
    // must not be compared with itself, so 3 of the 4 count.
    const std::vector<ReportFacts> machine = {report, Facts(1, 100), Facts(2, 200), Facts(3, 300)};
    const ReportStanding standing = StandingOf(report, machine, publication);
    QCOMPARE(standing.machineOthers, std::size_t(3));
    QCOMPARE(standing.otherMachines, std::size_t(10));
    // A percentage that does not exist becomes -1 here, so it can't pass for a real 0.
    QCOMPARE(QVariant(standing.machinePercent().value_or(-1)), machinePercent);
    QCOMPARE(QVariant(standing.machinesPercent().value_or(-1)), machinesPercent);
    // Alone: nothing to compare with.
    const ReportStanding alone = StandingOf(report, {report}, Published({{"CPU @ 3GHz ( 4C / 8T )", 1, 1, "", 0, 9}}));
    // With nothing to compare there is no value, rather than 0 %, which would read as slower than
    // all the others.
    QVERIFY(!alone.machinePercent());
    QVERIFY(!alone.machinesPercent());
}

void TestServerSite::machineFiguresCountEachSendersVote()
{
    // As the ranking counts them: a sender's later reports of a day (no
    // votes) are shown and counted, but leave the median alone.
    std::vector<ReportFacts> reports = {Facts(5, 300, "", 5000), Facts(4, 290, "", 4000), Facts(3, 102, "", 3000),
                                        Facts(2, 100, "", 2000), Facts(1, 98, "", 1000)};
    // Takes the vote from the two newest and fastest, 300 and 290. The median is then taken from
    // 102, 100 and 98.
    reports[0].vote = reports[1].vote = false;
    const MachineFigures figures = FiguresOf("CPU @ 3GHz ( 4C / 8T )", reports);
    QCOMPARE(figures.reports, std::size_t(5));
    QCOMPARE(figures.medianTenths, int64_t(100)); // of all five it would be 102
    // The number of reports the median was taken from, 3, differs from the 5 reports shown. The
    // page needs it for the remark after the median.
    QCOMPARE(figures.medianOf, std::size_t(3));
    QCOMPARE(figures.maxTenths, int64_t(300));
    const QString page = QString::fromStdString(
        MachinePage(Published({{"CPU @ 3GHz ( 4C / 8T )", 100, 5, "x264 core 164", 5000, 5}}), figures, reports, 1));
    QVERIFY2(page.contains("<dt>Median</dt><dd><b>10.0 fps</b> (of 3 reports, a sender's first of the day each)"),
             qPrintable(page));
    // Four unmarked votes and a marked one: the median of all five votes.
    reports[0].vote = reports[1].vote = true;
    // Marks the run at 98, which leaves 300, 290, 102 and 100 unmarked. Four are too few for a
    // median of their own, which would be 196; five were enough in
    // machineFiguresLeaveOutMarkedRuns. So the marked run is taken back in, and the middle of all
    // five is 102.
    reports[4].marks = "not real-time priority";
    const MachineFigures fewUnmarked = FiguresOf("CPU @ 3GHz ( 4C / 8T )", reports);
    QCOMPARE(fewUnmarked.medianTenths, int64_t(102));
    QVERIFY(!fewUnmarked.medianOfUnmarked);
}

void TestServerSite::pageAndJsonAgree()
{
    std::vector<TableRow> rows = Rows(4);
    // Added to four machines with medians of 996 to 999, so this one is fifth of five. Its encoder
    // text differs from that of the reports, and the reports' text is what the JSON is checked for
    // below.
    rows.push_back({"CPU @ 3GHz ( 4C / 8T )", 100, 7, "x264 <core>", 7000, 7});
    const Publication publication = Published(rows);
    const std::vector<ReportFacts> reports = {Facts(7, 124, "steal above 1 %", 7000),
                                              Facts(6, 120, "not real-time priority", 6000),
                                              Facts(5, 102, "", 5000),
                                              Facts(4, 101, "", 4000),
                                              Facts(3, 100, "", 3000),
                                              Facts(2, 99, "", 2000),
                                              Facts(1, 98, "", 1000)};
    // The page and the JSON are made from this one set of figures, so a difference between them
    // can only come from how each writes it out.
    const MachineFigures figures = FiguresOf("CPU @ 3GHz ( 4C / 8T )", reports);
    const QJsonObject json =
        QJsonDocument::fromJson(QByteArray::fromStdString(MachineJson(publication, figures, reports, 1))).object();
    const QString page = QString::fromStdString(MachinePage(publication, figures, reports, 1));
    QCOMPARE(json.value("median").toDouble(), 10.0);
    // The expected page text is built from the JSON's number, so the two can't drift apart
    // unnoticed. One decimal is enough, as results are whole tenths: 100 tenths are 10.0 fps.
    QVERIFY(page.contains("<dt>Median</dt><dd><b>" + QString::number(json.value("median").toDouble(), 'f', 1) + " fps"));
    QVERIFY(page.contains("<dt>Lowest</dt><dd>" + QString::number(json.value("min").toDouble(), 'f', 1) + " fps"));
    QVERIFY(page.contains("<dt>Highest</dt><dd>" + QString::number(json.value("max").toDouble(), 'f', 1) + " fps"));
    QVERIFY(page.contains("<dt>Spread</dt><dd>" + QString::number(json.value("spreadPercent").toDouble(), 'f', 1) + " %"));
    QVERIFY(page.contains("<dt>Reports</dt><dd>7, 2 marked</dd>"));
    QCOMPARE(json.value("rank").toInt(), 5);
    QVERIFY(page.contains("Rank 5 of 5 machines"));
    const QJsonArray list = json.value("rows").toArray();
    QCOMPARE(list.size(), 7);
    // Each row of the JSON has to be on the page with its number and speed. The first arg() fills
    // both places marked %1, the link and its text; the second fills %2.
    for (const QJsonValue& row : list)
        QVERIFY(page.contains(QString("<a href=\"/reports/%1\">#%1</a></td><td class=\"fps\">%2</td>")
                                  .arg(row.toObject().value("id").toInt())
                                  .arg(row.toObject().value("fpsText").toString())));
    // The newest report comes first, number 7. Its marks are one string in the facts, but a list
    // in the JSON.
    QCOMPARE(list.first().toObject().value("marks").toArray().first().toString(), "steal above 1 %");
    // The encoder's version as text on the page, as it is in the JSON.
    QVERIFY(json.value("encoderVersions").toArray().first().toString() == "x264 core 164");
    QVERIFY(page.contains("x264 core 164"));

    // The report's page and JSON: the same standing.
    ReportFacts report = Facts(5, 102, "", 5000);
    report.resultLine = "10.2 fps - CPU @ 3GHz ( 4C / 8T )";
    // Conditions are kept as JSON text. In the report's JSON they have to come back as an object
    // with the kernel unchanged, and on the page the same kernel must be escaped.
    report.conditions = R"({"priority":"real-time","kernel":"<b>6.1</b>"})";
    const ReportStanding standing = StandingOf(report, reports, publication);
    const QJsonObject reportJson =
        QJsonDocument::fromJson(QByteArray::fromStdString(ReportJson(report, standing))).object();
    const QString reportPage = QString::fromStdString(ReportPage(publication, report, standing));
    // 102 is faster than 98, 99, 100 and 101 but not 120 and 124: four of six, 66 % with the
    // fraction cut off. Marked runs count among the others here.
    QCOMPARE(reportJson.value("fasterThanMachinePercent").toInt(), 66);
    QVERIFY(reportPage.contains("Faster than 66 % of this machine's 6 other reports"));
    // The other machines' medians start at 996, so 102 is faster than none of the four. The answer
    // is 0 and not a missing value, because there are machines to compare with.
    QCOMPARE(reportJson.value("fasterThanMachinesPercent").toInt(), 0);
    QVERIFY(reportPage.contains("the median of 0 % of the 4 other machines"));
    QCOMPARE(reportJson.value("conditions").toObject().value("kernel").toString(), "<b>6.1</b>");
    QVERIFY(reportPage.contains("<td>Kernel</td><td>&lt;b&gt;6.1&lt;/b&gt;</td>"));
    // No conditions: said so, and null in the JSON.
    report.conditions.clear();
    QVERIFY(QString::fromStdString(ReportPage(publication, report, standing)).contains("Conditions not known"));
    // isNull() is false for a key that is missing, so the key has to be there with null as its
    // value.
    QVERIFY(QJsonDocument::fromJson(QByteArray::fromStdString(ReportJson(report, standing)))
                .object()
                .value("conditions")
                .isNull());
}

// Starts with a QCoreApplication and no GUI, so these tests can run on a machine without a
// display.
QTEST_GUILESS_MAIN(TestServerSite)
#include "TestServerSite.moc"
