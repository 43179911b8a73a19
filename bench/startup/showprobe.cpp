// Preloaded into a Qt Widgets program (LD_PRELOAD): when the first main window gets
// its first show event, appends "show_ns=N" (CLOCK_MONOTONIC) to the file named by
// CORVANE_BENCH_PROBE. With CORVANE_BENCH_PROBE_EXIT=1 the process then ends at once.
// The program itself is not changed.
#include <QCoreApplication>
#include <QEvent>
#include <QMainWindow>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

class ShowProbe : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QMainWindow *>(watched)) {
            const long long ns = monotonicNs();
            QCoreApplication::instance()->removeEventFilter(this);
            if (const char *path = std::getenv("CORVANE_BENCH_PROBE")) {
                if (FILE *out = std::fopen(path, "a")) {
                    std::fprintf(out, "show_ns=%lld\n", ns);
                    std::fclose(out);
                }
            }
            if (const char *quit = std::getenv("CORVANE_BENCH_PROBE_EXIT"); quit && quit[0] == '1')
                ::_exit(0);
        }
        return QObject::eventFilter(watched, event);
    }
};

void installProbe()
{
    // Every event passes an application's filter; this one leaves after the first show.
    QCoreApplication::instance()->installEventFilter(new ShowProbe);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
