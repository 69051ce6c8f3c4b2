// QLogDialog::showLog on a large log (200 MB by default, KO_BENCH_LOG_MB to change) beside the
// plain way of showing a file in Qt: read it, decode it and QPlainTextEdit::setPlainText it on
// the GUI thread; and beside the floor of that job, reading and decoding alone. Per run:
//   first_screen_ms  from the call until the view first paints text,
//   max_stall_ms     the longest gap between the ticks of a 10 ms timer on the GUI thread,
//   peak_MB          the peak resident memory of the run above the memory before it
//                    (before_MB),
// and the time until the whole file is in the view. The medians and their ratios come last.
#include <koQt/qlogdialog.h>

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

const char* const kCounters[] = {"first_screen_ms", "max_stall_ms", "peak_MB"};

qint64 logBytes() {
    const int mb = qEnvironmentVariableIsSet("KO_BENCH_LOG_MB")
                       ? qEnvironmentVariableIntValue("KO_BENCH_LOG_MB")
                       : 200;
    return static_cast<qint64>(mb) * 1000 * 1000;
}

// A log as services write them: time, level, thread and a message of 20 to 180 characters,
// now and then a non-ASCII character, and every few thousand lines a stack trace of some
// thousands of characters on one line.
const QString& logFile() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("service.log"));
        std::ofstream out(file.toStdString(), std::ios::binary);
        std::mt19937 rng(7);
        const char* const levels[] = {"INFO ", "DEBUG", "WARN ", "ERROR"};
        const char* const words[] = {"request",  "done",    "queue", "retry",   "scan",  "frame",
                                     "detector", "latency", "µs",    "célèbre", "id=42", "ok"};
        qint64 written = 0;
        std::string line;
        for (long n = 0; written < logBytes(); ++n) {
            line = "2024-05-01 12:" + std::to_string(n / 60000 % 60) + ":" +
                   std::to_string(n / 1000 % 60) + "." + std::to_string(n % 1000) + " [" +
                   levels[rng() % 4] + "] worker-" + std::to_string(rng() % 16) + ": ";
            const size_t length = n % 5000 == 4999 ? 2000 + rng() % 3000 : 20 + rng() % 160;
            while (line.size() < length + 40) {
                line += words[rng() % 12];
                line += ' ';
            }
            line += '\n';
            out << line;
            written += static_cast<qint64>(line.size());
        }
        return file;
    }();
    return path;
}

long statusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::stol(line.substr(prefix.size()));
        }
    }
    return -1;
}

// The peak of resident memory starts again from what is resident now (Linux).
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Measures one run on the GUI thread: the ticks of a 10 ms timer, the first paint of text.
class Probe : public QObject {
  public:
    Probe() {
        _tick.setTimerType(Qt::PreciseTimer);
        _tick.setInterval(10);
        connect(&_tick, &QTimer::timeout, this, [this] {
            const qint64 now = _clock.nsecsElapsed();
            _maxStall = std::max(_maxStall, now - _lastTick);
            _lastTick = now;
        });
    }

    // view: where the text shows.
    void start(QPlainTextEdit* view) {
        _view = view;
        view->viewport()->installEventFilter(this);
        malloc_trim(0);
        _before = statusKb("VmRSS");
        resetPeak();
        _clock.start();
        _lastTick = 0;
        _tick.start();
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && _firstScreen < 0 && !_view->document()->isEmpty()) {
            _firstScreen = _clock.nsecsElapsed();
        }
        return false;
    }

    // Runs the event loop until done() says so.
    void waitFor(const std::function<bool()>& done) {
        QEventLoop loop;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done()) {
                loop.quit();
            }
        });
        poll.start(2);
        loop.exec();
        _loaded = _clock.nsecsElapsed();
        _tick.stop();
    }

    bool painted() const { return _firstScreen >= 0; }

    void report(benchmark::State& state) const {
        state.SetIterationTime(static_cast<double>(_loaded) / 1e9);
        state.counters["first_screen_ms"] = static_cast<double>(_firstScreen) / 1e6;
        state.counters["max_stall_ms"] = static_cast<double>(_maxStall) / 1e6;
        state.counters["peak_MB"] = static_cast<double>(statusKb("VmHWM") - _before) / 1024.0;
        state.counters["before_MB"] = static_cast<double>(_before) / 1024.0;
    }

  private:
    QTimer _tick;
    QElapsedTimer _clock;
    QPlainTextEdit* _view = nullptr;
    qint64 _lastTick = 0;
    qint64 _maxStall = 0;
    qint64 _firstScreen = -1;
    qint64 _loaded = 0;
    long _before = 0;
};

void koShowLog(benchmark::State& state) {
    const QString& path = logFile();
    for (auto _ : state) {
        QWidget host;
        auto dialog = std::make_unique<QLogDialog>(&host);
        Probe probe;
        probe.start(dialog->findChild<QPlainTextEdit*>());
        dialog->showLog(path);
        // Loaded once the busy dialog has been closed (and has deleted itself).
        probe.waitFor(
            [&] { return probe.painted() && host.findChild<QProgressDialog*>() == nullptr; });
        probe.report(state);
    }
}

void plainSetPlainText(benchmark::State& state) {
    const QString& path = logFile();
    for (auto _ : state) {
        auto view = std::make_unique<QPlainTextEdit>();
        view->setReadOnly(true);
        view->resize(800, 600);
        view->show();
        Probe probe;
        probe.start(view.get());
        QTimer::singleShot(0, view.get(), [&] {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
                view->setPlainText(QString::fromUtf8(file.readAll()));
            }
        });
        probe.waitFor([&] { return probe.painted(); });
        probe.report(state);
    }
}

// The floor: the file read and decoded, shown nowhere.
void plainRead(benchmark::State& state) {
    const QString& path = logFile();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            const QString text = QString::fromUtf8(file.readAll());
            benchmark::DoNotOptimize(text.constData());
        }
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    }
}

// Prints what the console prints and keeps the medians of time and counters.
class MedianReporter : public benchmark::ConsoleReporter {
  public:
    MedianReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                std::map<std::string, double>& values = medians[run.run_name.function_name];
                values["load_ms"] = run.GetAdjustedRealTime();
                for (const auto& counter : run.counters) {
                    values[counter.first] = counter.second.value;
                }
            }
        }
    }

    std::map<std::string, std::map<std::string, double>> medians;
};

void configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    configure(benchmark::RegisterBenchmark("ko/showLog", koShowLog));
    configure(benchmark::RegisterBenchmark("plain/setPlainText", plainSetPlainText));
    configure(benchmark::RegisterBenchmark("plain/read", plainRead));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    std::printf("log file: %.0f MB\n", static_cast<double>(QFile(logFile()).size()) / 1e6);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto value = [&](const char* run, const char* key) {
        const auto found = reporter.medians.find(run);
        return found == reporter.medians.end() ? 0.0 : found->second[key];
    };
    const double fileMB = static_cast<double>(QFile(logFile()).size()) / (1024.0 * 1024.0);
    std::printf("\nMedians; ratio ko / plain setPlainText (below 1: ko is better)\n");
    std::printf("%-16s %12s %20s %8s\n", "figure", "ko/showLog", "plain/setPlainText", "ratio");
    for (const char* key : {"load_ms", kCounters[0], kCounters[1], kCounters[2]}) {
        const double ko = value("ko/showLog", key);
        const double plain = value("plain/setPlainText", key);
        std::printf("%-16s %12.1f %20.1f %8.2f\n", key, ko, plain, plain > 0 ? ko / plain : 0.0);
    }
    const double floor = value("plain/read", "load_ms");
    std::printf("load time / read-and-decode floor (%.0f ms): ko %.2f, plain %.2f\n", floor,
                floor > 0 ? value("ko/showLog", "load_ms") / floor : 0.0,
                floor > 0 ? value("plain/setPlainText", "load_ms") / floor : 0.0);
    std::printf("peak memory / file size: ko %.2f, plain %.2f\n",
                value("ko/showLog", "peak_MB") / fileMB,
                value("plain/setPlainText", "peak_MB") / fileMB);
    benchmark::Shutdown();
    return 0;
}
