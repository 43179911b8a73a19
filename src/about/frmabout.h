#pragma once

#include <QDialog>

class QLabel;

// Title, version and copyright notice; closes with OK, Enter or Escape.
class frmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit frmAbout(QWidget *parent = nullptr);

    static constexpr int VersionMajor = 1;
    static constexpr int VersionMinor = 0;
    static constexpr int VersionRevision = 2;
    static QString versionText();

private:
    Q_DISABLE_COPY(frmAbout)
};
