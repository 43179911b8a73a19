// Preloaded (LD_PRELOAD) into the installed program by scripts/package-check.sh, so that
// the check reads the device list a user would see, from the program as packaged. While
// the program runs, it writes the list's column headers and then each entry, one line of
// tab-separated cells each, to the file named by $CORVANE_LIST_PROBE whenever they change.
// It looks for a minute at most; without the variable it does nothing.

#include <QApplication>
#include <QBasicTimer>
#include <QDeadlineTimer>
#include <QSaveFile>
#include <QTreeWidget>

namespace {

constexpr int PollMs = 200;
constexpr int WatchMs = 60 * 1000;

QStringList cells(const QTreeWidgetItem &item, int columns)
{
    QStringList texts;
    for (int c = 0; c < columns; ++c)
        texts << item.text(c);
    return texts;
}

QByteArray listText(const QTreeWidget &list)
{
    QStringList lines{cells(*list.headerItem(), list.columnCount()).join(QLatin1Char('\t'))};
    for (int row = 0; row < list.topLevelItemCount(); ++row)
        lines << cells(*list.topLevelItem(row), list.columnCount()).join(QLatin1Char('\t'));
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

const QTreeWidget *deviceList()
{
    for (const QWidget *window : QApplication::topLevelWidgets())
        if (const auto *list = window->findChild<QTreeWidget *>(QStringLiteral("ListView1")))
            return list;
    return nullptr;
}

void writeWhole(const QString &path, const QByteArray &text)
{
    // Whole or not at all: the check reads the file while the program runs.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size())
        file.commit();
}

class ListWatcher : public QObject
{
public:
    ListWatcher(const QString &path, QObject *parent) : QObject(parent), m_path(path)
    {
        m_timer.start(PollMs, this);
    }

protected:
    void timerEvent(QTimerEvent *) override
    {
        if (m_deadline.hasExpired()) {
            m_timer.stop();
            return;
        }
        const QTreeWidget *list = deviceList();
        if (!list)
            return;
        const QByteArray text = listText(*list);
        if (text != m_last) {
            writeWhole(m_path, text);
            m_last = text;
        }
    }

private:
    Q_DISABLE_COPY(ListWatcher)
    const QString m_path;
    const QDeadlineTimer m_deadline{WatchMs};
    QBasicTimer m_timer;
    QByteArray m_last;
};

void startWatching()
{
    const QString path = qEnvironmentVariable("CORVANE_LIST_PROBE");
    if (path.isEmpty())
        return;
    // This runs while the application object is still being built: start the timer from
    // the first pass of its event loop instead.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [path] { new ListWatcher(path, QCoreApplication::instance()); },
        Qt::QueuedConnection);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startWatching)
