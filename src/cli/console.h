#pragma once

#include <QString>

class QIODevice;

// Where corvane-apctl writes: data to standard output, status and errors to standard
// error. Every write goes out at once, so a script that follows the output sees each
// line as it happens.
class Console
{
public:
    Console(QIODevice &out, QIODevice &err, bool errIsTerminal = false, bool outIsTerminal = false);

    // One line of data.
    void printLine(const QString &line);
    // Data as it is, without a line end added.
    void print(const QString &text);
    // One line of status.
    void status(const QString &line);
    // One error or warning line, after the program's name.
    void error(const QString &message);
    // Status text without a line end (a progress bar redrawn in place).
    void statusFragment(const QString &text);

    // -q: status lines and progress are dropped; errors still go out.
    void setQuiet(bool quiet) { m_quiet = quiet; }

    bool errIsTerminal() const { return m_errIsTerminal; }
    bool outIsTerminal() const { return m_outIsTerminal; }

    // A write to standard output failed or was short (a full disk, a closed pipe): the
    // data is incomplete, so the command must not report success.
    bool outputFailed() const { return m_outputFailed; }
    // A write to standard error failed (a closed pipe): status output should stop.
    bool statusFailed() const { return m_statusFailed; }
    QString outputError() const { return m_outputError; }

private:
    void write(QIODevice &device, const QString &text);

    Q_DISABLE_COPY(Console)
    QIODevice &m_out;
    QIODevice &m_err;
    bool m_errIsTerminal = false;
    bool m_outIsTerminal = false;
    bool m_quiet = false;
    bool m_outputFailed = false;
    bool m_statusFailed = false;
    QString m_outputError;
};
