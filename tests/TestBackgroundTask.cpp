/*
 * Checks a task object that runs one function on a worker thread and a second one afterwards on
 * the thread that owns the event queue. The tests build a HeadlessUiThread, hand it to the task,
 * start it and then wait through waitFor(), which also handles the posted work; a plain block
 * would leave that work undone. Gates and atomics bring worker and test into a known order, and
 * flags start with the value that would fail the check. The message box handler is shared by the
 * whole process, so it is reset between tests.
 */
#include "ui/BackgroundTask.h"

#include "common/Error.h"
#include "ui/HeadlessUiThread.h"
#include "ui/MessageBox.h"

#include <QtTest/QTest>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

using namespace tachyra;

namespace {

struct ShownBox {
    MessageKind kind;
    std::string caption;
    std::string text;
    bool onUiThread;
};

// A gate a body waits at until the test opens it.
class Gate {
public:
    // Works once per gate: a second set_value() on the same promise throws std::future_error.
    void open() { promise_.set_value(); }
    // Waiting takes nothing out of the shared future, so an open gate lets later callers straight
    // through. The second start in startIsIgnoredWhileRunning depends on this.
    void pass() { future_.wait(); }

private:
    std::promise<void> promise_;
    // Has to stay below promise_: members are initialised in the order of their declaration, and
    // this one gets its future from promise_.
    std::shared_future<void> future_ = promise_.get_future().share();
};

} // namespace

class TestBackgroundTask : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this after each test and each data row. The handlers capture locals of the test
    // by reference, so one left installed would point at variables that are gone.
    void cleanup() { SetMessageBoxHandler({}); }

    void errorInBodyShowsOneBox_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("text");
        // The thrown texts end without a full stop and the expected ones have it, so the rows also
        // check that the box adds one.
        QTest::newRow("program error") << 0 << QByteArray("Cannot open file \"x\". No such file or directory.");
        QTest::newRow("other std::exception") << 1 << QByteArray("bad thing.");
        QTest::newRow("not an exception class") << 2 << QByteArray("Unknown error.");
    }
    void errorInBodyShowsOneBox()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, text);
        HeadlessUiThread ui;
        std::vector<ShownBox> boxes;
        std::vector<std::string> order;
        SetMessageBoxHandler([&](MessageKind k, const std::string& caption, const std::string& t) {
            boxes.push_back({k, caption, t, ui.isUiThread()});
            order.push_back("box");
        });
        BackgroundTask task(
            ui,
            [&] {
            if (kind == 0)
                throw Error("Cannot open file \"x\". No such file or directory");
            if (kind == 1)
                throw std::runtime_error("bad thing");
            // An int is no std::exception, so nothing about it can be shown but the fixed text.
            throw 42;
            },
            [&] { order.push_back("finish all"); });
        QVERIFY(task.start());
        task.waitFor();
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].kind, MessageKind::Error);
        QCOMPARE(boxes[0].caption, std::string("Tachyra"));
        QCOMPARE(QByteArray::fromStdString(boxes[0].text), text);
        QVERIFY(boxes[0].onUiThread);
        // Both entries are pushed on the UI thread, so the vector needs no lock, and their order
        // shows that the finish step comes after the box has closed.
        QCOMPARE(order, (std::vector<std::string>{"box", "finish all"}));
        QVERIFY(!task.running());
    }

    void workerWaitsForTheErrorBox()
    {
        HeadlessUiThread ui;
        std::atomic<bool> boxOpen{false};
        std::atomic<bool> finishedWhileOpen{false};
        std::atomic<bool> finished{false};
        SetMessageBoxHandler([&](MessageKind, const std::string&, const std::string&) {
            boxOpen = true;
            // Keep the box up a moment; the task must not finish meanwhile.
            for (int i = 0; i < 20; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                // A finish step posted too early would run in here, with the box still up, and the
                // next line would notice it. The loop gives it 20 rounds of 2 ms, about 40 ms.
                ui.processEvents();
                if (finished)
                    finishedWhileOpen = true;
            }
            boxOpen = false;
        });
        BackgroundTask task(
            ui, [] { throw Error("stop"); }, [&] { finished = true; });
        task.start();
        task.waitFor();
        QVERIFY(finished);
        QVERIFY(!finishedWhileOpen);
    }

    void bodyOnWorkerFinishOnUiThread()
    {
        HeadlessUiThread ui;
        std::thread::id bodyThread;
        std::thread::id finishThread;
        BackgroundTask task(
            ui, [&] { bodyThread = std::this_thread::get_id(); }, [&] { finishThread = std::this_thread::get_id(); });
        QVERIFY(task.start());
        task.waitFor();
        // A default-constructed id belongs to no thread, so this fails if the body never ran.
        QVERIFY(bodyThread != std::thread::id());
        QVERIFY(bodyThread != std::this_thread::get_id());
        QCOMPARE(finishThread, std::this_thread::get_id());
    }

    void finishWaitsForTheEventLoop()
    {
        HeadlessUiThread ui;
        std::atomic<bool> bodyDone{false};
        bool finished = false;
        BackgroundTask task(
            ui, [&] { bodyDone = true; }, [&] { finished = true; });
        task.start();
        while (!bodyDone)
            std::this_thread::yield();
        // Leaves the worker time to get past its body and hand over the finish step; no event is
        // handled meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The body has returned, but the finish processing belongs to the UI
        // thread: until its events are handled the task still runs.
        QVERIFY(task.running());
        QVERIFY(!finished);
        task.waitFor();
        QVERIFY(finished);
        QVERIFY(!task.running());
    }

    void startIsIgnoredWhileRunning()
    {
        HeadlessUiThread ui;
        Gate gate;
        std::atomic<int> bodies{0};
        int finishAlls = 0;
        BackgroundTask task(
            ui,
            [&] {
            ++bodies;
            gate.pass();
            },
            [&] { ++finishAlls; });
        QVERIFY(task.start());
        QVERIFY(task.running());
        // The body is held at the gate, so both calls meet a running task. The counts of 1 below
        // show that they were dropped and not queued.
        QVERIFY(!task.start());
        QVERIFY(!task.start());
        gate.open();
        task.waitFor();
        QCOMPARE(bodies.load(), 1);
        QCOMPARE(finishAlls, 1);
        QVERIFY(task.start()); // a new start once the first has finished
        task.waitFor();
        QCOMPARE(bodies.load(), 2);
        QCOMPARE(finishAlls, 2);
    }

    void waitKeepsEventsFlowing()
    {
        HeadlessUiThread ui;
        bool postedRan = false;
        bool changedOnUi = false;
        BackgroundTask task(ui, [&] {
            ui.post([&] { postedRan = true; });
            // Would never return if waiting blocked the UI thread's events.
            ui.runAndWait([&] { changedOnUi = ui.isUiThread(); });
        });
        task.start();
        task.waitFor();
        QVERIFY(postedRan);
        QVERIFY(changedOnUi);
    }

    void stopFlagReadFromOutside()
    {
        HeadlessUiThread ui;
        Gate gate;
        BackgroundTask task(ui, [&] { gate.pass(); });
        // Seen from outside, the flag reads true while nothing runs, false once started, true
        // after stop(), and still true after the end.
        QVERIFY2(task.terminated(), "no instance runs");
        task.start();
        QVERIFY2(!task.terminated(), "a running instance not asked to stop");
        task.stop();
        QVERIFY2(task.terminated(), "every running instance asked to stop");
        gate.open();
        task.waitFor();
        QVERIFY(task.terminated());
        // A new instance starts with its flag clear.
        Gate second;
        BackgroundTask other(ui, [&] { second.pass(); });
        other.start();
        QVERIFY(!other.terminated());
        second.open();
        other.waitFor();
    }

    void stopFlagReadByTheBody()
    {
        HeadlessUiThread ui;
        Gate started;
        std::atomic<bool> flagAtStart{true};
        std::atomic<bool> sawStop{false};
        BackgroundTask* self = nullptr;
        // Never started, so its flag reads true from the body in which the task's own flag reads
        // false.
        BackgroundTask other(ui, [] {});
        std::atomic<bool> otherTaskFlag{false};
        BackgroundTask task(ui, [&] {
            flagAtStart = self->terminated();
            // Another task's flag, read from here, follows the outside rule.
            otherTaskFlag = other.terminated();
            started.open();
            while (!self->terminated())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            sawStop = true;
        });
        // Must be set before start(), because the body uses the pointer in its first statement.
        self = &task;
        task.start();
        // The body stores both flags before it opens this gate, so they can be checked from here
        // on while it still loops.
        started.pass();
        QVERIFY(!flagAtStart);
        QVERIFY(otherTaskFlag);
        task.stop();
        task.waitFor();
        QVERIFY(sawStop);
    }

    void finishAllErrorsAreIgnored()
    {
        HeadlessUiThread ui;
        int boxes = 0;
        SetMessageBoxHandler([&](MessageKind, const std::string&, const std::string&) { ++boxes; });
        int calls = 0;
        BackgroundTask task(
            ui, [] {},
            [&] {
            ++calls;
            throw Error("ignored");
            });
        task.start();
        task.waitFor();
        QVERIFY(!task.running());
        // A throwing finish step must leave the task ready for another start.
        QVERIFY(task.start());
        task.waitFor();
        QCOMPARE(calls, 2);
        QCOMPARE(boxes, 0);
    }

    void destructorStopsAndWaits()
    {
        HeadlessUiThread ui;
        std::atomic<bool> bodyEnded{false};
        bool finishedAll = false;
        Gate started;
        BackgroundTask* self = nullptr;
        {
            // Nothing here calls stop() or waitFor(): the destructor at the end of this scope has
            // to end the looping body and still get the finish step run.
            BackgroundTask task(
                ui,
                [&] {
                started.open();
                while (!self->terminated())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                bodyEnded = true;
                },
                [&] { finishedAll = true; });
            self = &task;
            task.start();
            // Without this the scope could end before the body has begun, and the loop on the flag
            // would not be tested.
            started.pass();
        }
        QVERIFY(bodyEnded);
        QVERIFY(finishedAll);
    }
};

// Makes a main() with a QCoreApplication, so no display is needed. The moc file is included
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBackgroundTask)
#include "TestBackgroundTask.moc"
