#include "frmabout.h"

#include "platform/twips.h"
#include "platform/userprompts.h"

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

frmAbout::frmAbout(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(programTitle());
    // Without a parent the icon is null, and picIcon below shows nothing.
    const QIcon icon = parent ? parent->windowIcon() : QIcon();
    setWindowIcon(icon);

    auto *picIcon = new QLabel(this);
    picIcon->setObjectName(QStringLiteral("picIcon"));
    picIcon->setGeometry(twipsRect(240, 240, 540, 540));
    picIcon->setPixmap(icon.pixmap(picIcon->size()));
    picIcon->setAccessibleName(QStringLiteral("Program icon"));

    auto *lblVersion = new QLabel(this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setTextFormat(Qt::PlainText);
    lblVersion->setGeometry(twipsRect(1080, 240, 3885, 225));
    lblVersion->setText(versionText());
    lblVersion->adjustSize();
    // adjustSize() may have made the label smaller than its design size; taking the larger of the
    // two keeps that size but lets a longer text grow.
    lblVersion->resize(qMax(lblVersion->width(), twipsToPixelsX(3885)),
                       qMax(lblVersion->height(), twipsToPixelsY(225)));

    auto *label1 = new QLabel(this);
    label1->setObjectName(QStringLiteral("Label1"));
    label1->setTextFormat(Qt::PlainText);
    label1->setWordWrap(true);
    label1->setGeometry(twipsRect(1080, 600, 3885, 375));
    label1->setText(QStringLiteral("Copyright (C) 2026 Corvane Networks. All rights reserved."));
    // The wrapped height depends on width, text and word wrap, so all three must be set before
    // this.
    label1->resize(label1->width(), qMax(label1->height(), label1->heightForWidth(label1->width())));

    auto *line1 = new QFrame(this);
    line1->setObjectName(QStringLiteral("Line1"));
    // The line runs from x 120 to x 5684, so its width is 5564 twips; its height is one pixel.
    line1->setGeometry(twipsToPixelsX(120), twipsToPixelsY(1200), twipsToPixelsX(5684 - 120), 1);
    line1->setAutoFillBackground(true);
    QPalette palette = line1->palette();
    palette.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    line1->setPalette(palette);

    auto *cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(twipsRect(4245, 1440, 1260, 345));
    cmdOK->setDefault(true);
    // reject() is what Escape and the close box run: all three just close.
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    setDesignClientSize(this, 5730, 1905);
}

QString frmAbout::versionText()
{
    return programTitle() + QStringLiteral("  Ver ") + QString::number(VersionMajor) + QLatin1Char('.') +
           QString::number(VersionMinor) + QLatin1Char('.') + QString::number(VersionRevision);
}
