#include "qtprocessstarter.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <QByteArrayList>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;
#else
#include <QProcess>
#endif

QtProcessStarter::~QtProcessStarter()
{
    // A helper still running when we go is collected by init.
    collectEnded();
}

void QtProcessStarter::collectEnded()
{
#ifdef Q_OS_UNIX
    std::erase_if(m_children, [](qint64 pid) {
        const pid_t ended = ::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG);
        return ended != 0;
    });
#endif
}

#ifdef Q_OS_UNIX

bool QtProcessStarter::startDetached(const QString &program, const QStringList &arguments)
{
    collectEnded();
    if (program.isEmpty())
        return false;
    QByteArrayList words{program.toLocal8Bit()};
    for (const QString &argument : arguments)
        words.append(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
    if (::posix_spawn_file_actions_init(&files) != 0)
        return false;
    if (::posix_spawnattr_init(&attributes) != 0) {
        ::posix_spawn_file_actions_destroy(&files);
        return false;
    }
    // Input and output on the null device: the helper never writes into ours.
    bool ready = ::posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                 ::posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0) == 0 &&
                 ::posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0) == 0;
    // Its own session, no signal blocked, and the signals we ignore or catch at their
    // defaults: a Ctrl-C at the terminal is ours to handle, not the helper's.
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (const int signalNumber : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD})
        sigaddset(&defaults, signalNumber);
    ready = ready && ::posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
            ::posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
            ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                        POSIX_SPAWN_SETSIGDEF) == 0;
    pid_t pid = 0;
    // A name without a slash is looked up in PATH, as QProcess does.
    const bool started =
        ready && ::posix_spawnp(&pid, argv.front(), &files, &attributes, argv.data(), environ) == 0;
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&files);
    if (started)
        m_children.push_back(pid);
    return started;
}

#else

bool QtProcessStarter::startDetached(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // Input and output on the null device: the helper never writes into ours.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

#endif
