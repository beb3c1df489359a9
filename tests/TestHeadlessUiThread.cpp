/*
 * Checks how calls posted to a HeadlessUiThread are run by the thread that owns it. The test's own
 * thread creates the object and so becomes the owner, while other threads post calls or wait in
 * runAndWait. Calls posted from elsewhere run only while the owner is inside processEvents or
 * waitForEvent, so a test with a waiting worker must keep processing until the worker is done. The
 * last test uses a UiThread that drops its calls instead, to see that a waiting caller is
 * released.
 */
#include "ui/HeadlessUiThread.h"

#include "common/Error.h"

#include <QtTest/QTest>

#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace tachyra;

namespace {

// A UI thread whose loop has gone: posted calls are dropped unrun.
class GoneUiThread : public UiThread {
public:
    // Clearing the function destroys it with everything it captured, which is how a caller waiting
    // for the result can learn that it will not come.
    void post(std::function<void()> f) override { f = nullptr; }
    void processEvents() override {}
    void waitForEvent() override {}
    // It has to be false: on the UI thread runAndWait runs the call at once and would not get as
    // far as posting it.
    bool isUiThread() const override { return false; }
};

} // namespace

class TestHeadlessUiThread : public QObject {
    Q_OBJECT

private slots:
    // processEvents takes what is pending when it is entered. The call posted by "first" comes
    // after that limit and waits for the next round, so calls that keep posting cannot hold the
    // loop forever.
    void processEventsRunsOnlyWhatIsPending()
    {
        HeadlessUiThread ui;
        std::vector<std::string> ran;
        ui.post([&] {
            ran.push_back("first");
            ui.post([&] { ran.push_back("posted by first"); });
        });
        ui.post([&] { ran.push_back("second"); });
        ui.processEvents();
        QCOMPARE(ran, (std::vector<std::string>{"first", "second"}));
        ui.processEvents();
        QCOMPARE(ran, (std::vector<std::string>{"first", "second", "posted by first"}));
    }

    // The outer round may run two calls, "a" and "b", but the nested round has already run "b". A
    // mere count would have one call left and would run "later" too early; it has to wait for the
    // second round.
    void nestedProcessEventsKeepsTheOuterLimit()
    {
        HeadlessUiThread ui;
        std::vector<std::string> ran;
        ui.post([&] {
            ran.push_back("a");
            ui.post([&] { ran.push_back("late"); });
            ui.processEvents(); // runs "b" and "late", both pending now
            ui.post([&] { ran.push_back("later"); });
        });
        ui.post([&] { ran.push_back("b"); });
        ui.processEvents();
        QCOMPARE(ran, (std::vector<std::string>{"a", "b", "late"}));
        ui.processEvents();
        QCOMPARE(ran, (std::vector<std::string>{"a", "b", "late", "later"}));
    }

    void waitForEventSleepsUntilAPost()
    {
        HeadlessUiThread ui;
        std::thread::id ranOn;
        std::thread poster([&] {
            // The delay makes it likely that the owner is already asleep when the post arrives, so
            // that the post has to wake it.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ui.post([&] { ranOn = std::this_thread::get_id(); });
        });
        // No processEvents follows, so waitForEvent itself has to run the call it woke for.
        ui.waitForEvent();
        poster.join();
        QCOMPARE(ranOn, std::this_thread::get_id());
    }

    void postsFromOneThreadKeepTheirOrder()
    {
        HeadlessUiThread ui;
        std::vector<int> ran;
        std::thread poster([&] {
            for (int i = 0; i < 1000; ++i)
                ui.post([&ran, i] { ran.push_back(i); });
        });
        // Joining first makes all 1000 calls pending, so a single processEvents has to run them
        // all.
        poster.join();
        ui.processEvents();
        QCOMPARE(ran.size(), std::size_t(1000));
        for (int i = 0; i < 1000; ++i)
            QCOMPARE(ran[static_cast<std::size_t>(i)], i);
    }

    void isUiThreadOnlyForTheOwner()
    {
        HeadlessUiThread ui;
        QVERIFY(ui.isUiThread());
        // Starts as true, so the test passes only if the other thread really got false.
        bool elsewhere = true;
        std::thread([&] { elsewhere = ui.isUiThread(); }).join();
        QVERIFY(!elsewhere);
    }

    void runAndWaitOnTheUiThreadRunsAtOnce()
    {
        HeadlessUiThread ui;
        bool ran = false;
        // Nobody processes events here: if the call were posted and waited for, the owner would
        // wait for itself forever.
        ui.runAndWait([&] { ran = true; });
        QVERIFY(ran);
    }

    void runAndWaitFromAWorker()
    {
        HeadlessUiThread ui;
        std::thread::id ranOn;
        auto worker = std::async(std::launch::async, [&] {
            ui.runAndWait([&] { ranOn = std::this_thread::get_id(); });
            return std::string("returned");
        });
        // The owner polls and processes in turn. Calling get() straight away would deadlock, with
        // the worker waiting for the owner and the owner for the worker.
        while (worker.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            ui.processEvents();
        QCOMPARE(worker.get(), std::string("returned"));
        QCOMPARE(ranOn, std::this_thread::get_id());
    }

    void runAndWaitPassesTheErrorOn()
    {
        HeadlessUiThread ui;
        auto worker = std::async(std::launch::async, [&] {
            try {
                // The error is thrown on the owner's thread and must arrive here in the worker
                // with its type and text intact.
                ui.runAndWait([] { throw Error("from the UI thread"); });
            } catch (const Error& e) {
                return std::string(e.what());
            }
            return std::string("no error");
        });
        while (worker.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            ui.processEvents();
        QCOMPARE(worker.get(), std::string("from the UI thread"));
    }

    void runAndWaitDoesNotHangWhenTheCallIsDropped()
    {
        GoneUiThread ui;
        // Dropping the call destroys the promise inside it, and the waiting side gets a
        // std::future_error instead of blocking.
        QVERIFY_THROWS_EXCEPTION(std::future_error, ui.runAndWait([] {}));
    }
};

QTEST_GUILESS_MAIN(TestHeadlessUiThread)
#include "TestHeadlessUiThread.moc"
