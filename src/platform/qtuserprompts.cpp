/*
 * Shows message boxes and file dialogs through Qt's modal widgets, so each call holds its caller
 * until the user answers while events keep being handled. showMessage turns a request into a
 * QMessageBox and the clicked button back into an answer; the file functions first convert their
 * filter with toQtFilter.
 */
#include "qtuserprompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>

MessageBoxRequest::Answer QtUserPrompts::showMessage(QWidget *parent, const MessageBoxRequest &request)
{
    using Icon = MessageBoxRequest::Icon;
    QMessageBox box(parent);
    // Device-supplied text never becomes markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(request.text);
    // A caption set in the request wins even if it is empty; then comes m_defaultCaption, then the
    // application's display name.
    box.setWindowTitle(request.caption.value_or(
        m_defaultCaption.isEmpty() ? QApplication::applicationDisplayName() : m_defaultCaption));
    switch (request.icon) {
    case Icon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    QPushButton *ok = box.addButton(QMessageBox::Ok);
    QPushButton *cancel = nullptr;
    if (request.buttons == MessageBoxRequest::Buttons::OkCancel) {
        cancel = box.addButton(QMessageBox::Cancel);
        box.setEscapeButton(cancel);
    } else {
        // Escape or closing the window therefore answers Ok when OK is the only button, and Cancel
        // when both are there.
        box.setEscapeButton(ok);
    }
    // A request for Cancel as default holds only if the box has that button; otherwise OK takes
    // the role.
    box.setDefaultButton(request.defaultButton == MessageBoxRequest::Answer::Cancel && cancel ? cancel : ok);
    // A short text makes a narrow box whose caption the window manager cuts off; keep
    // the box as wide as its caption and the title bar's buttons.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout())) {
        const int captionWidth = box.fontMetrics().horizontalAdvance(box.windowTitle()) + 120;
        // The message box takes its size from its layout, so the width is forced by a spacer of no
        // height in a new last row. A caption 200 pixels wide asks for 320. The grid owns the
        // item.
        grid->addItem(new QSpacerItem(captionWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    box.exec();
    return box.clickedButton() == ok ? MessageBoxRequest::Answer::Ok : MessageBoxRequest::Answer::Cancel;
}

QString QtUserPrompts::getOpenFileName(QWidget *parent, const QString &filter)
{
    // Empty when the user cancels.
    return QFileDialog::getOpenFileName(parent, QString(), QString(), toQtFilter(filter));
}

UserPrompts::SaveChoice QtUserPrompts::getSaveFileName(QWidget *parent, const QString &filter)
{
    const QString qtFilter = toQtFilter(filter);
    QString selected;
    SaveChoice choice;
    choice.path = QFileDialog::getSaveFileName(parent, QString(), QString(), qtFilter, &selected);
    // Counts from 0: with A(*.a);;B(*.*) and B(*.*) selected the index is 1. No match gives -1,
    // which is raised to 0.
    choice.filterIndex = qMax(0, static_cast<int>(qtFilter.split(QStringLiteral(";;")).indexOf(selected)));
    return choice;
}

QString QtUserPrompts::toQtFilter(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList names;
    // Walks pairs of name and pattern; a last name without a pattern is dropped, so A|*.a|B gives
    // only A(*.a).
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        // Qt reads the patterns from the parentheses of the name.
        if (!name.contains(QLatin1Char('(')))
            name += QLatin1Char('(') + parts[i + 1] + QLatin1Char(')');
        names.append(name);
    }
    return names.join(QStringLiteral(";;"));
}
