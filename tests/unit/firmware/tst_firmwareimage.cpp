#include "firmware/firmwareimage.h"
#include "firmware/tftpupload.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

class TestFirmwareImage : public QObject
{
    Q_OBJECT

private slots:
    void readsTheWholeFile_data();
    void readsTheWholeFile();
    void refusesUnfitFiles_data();
    void refusesUnfitFiles();
};

namespace {

QByteArray pattern(qsizetype length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    QRandomGenerator generator(static_cast<quint32>(length));
    for (char &byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

void TestFirmwareImage::readsTheWholeFile_data()
{
    QTest::addColumn<qint64>("length");
    constexpr qint64 KiB = 1024;
    constexpr qint64 MiB = 1024 * KiB;
    // Around the size from which the buffer's pages are made present at once, and
    // sizes that end inside and on a page.
    QTest::addRow("one byte") << qint64(1);
    QTest::addRow("one page") << qint64(4096);
    QTest::addRow("below the prefaulted buffer") << 256 * KiB - 2;
    QTest::addRow("first prefaulted buffer") << 256 * KiB - 1;
    QTest::addRow("two MiB") << 2 * MiB;
    QTest::addRow("four MiB and three bytes") << 4 * MiB + 3;
    QTest::addRow("the largest image") << TftpUpload::MaxImageLength;
}

void TestFirmwareImage::readsTheWholeFile()
{
    QFETCH(qint64, length);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("fw.bin"));
    const QByteArray expected = pattern(length);
    QVERIFY(writeFile(path, expected));

    FirmwareImage image = ReadFirmwareImage(path);
    QVERIFY2(image.ok(), qPrintable(image.problem));
    QCOMPARE(image.bytes.size(), length);
    QVERIFY(image.bytes == expected);
    QCOMPARE(image.bytes.constData()[length], '\0');
    // The buffer behaves as any other: a copy that grows leaves the image alone, and
    // the image itself can grow and shrink.
    QByteArray copy = image.bytes;
    copy.append("tail");
    QVERIFY(copy.startsWith(expected));
    QVERIFY(image.bytes == expected);
    image.bytes.append('x');
    QCOMPARE(image.bytes.size(), length + 1);
    QVERIFY(image.bytes.startsWith(expected));
    image.bytes.chop(2);
    QVERIFY(image.bytes == expected.left(length - 1));
}

void TestFirmwareImage::refusesUnfitFiles_data()
{
    QTest::addColumn<qint64>("length"); // -1: no file at all
    QTest::addColumn<QString>("problem");
    QTest::addRow("missing") << qint64(-1) << QStringLiteral("This file not exist.");
    QTest::addRow("empty") << qint64(0) << QStringLiteral("This file is empty.");
    QTest::addRow("one byte too long")
        << TftpUpload::MaxImageLength + 1
        << QStringLiteral("This file is too large: an image holds at most %1 bytes.")
               .arg(TftpUpload::MaxImageLength);
}

void TestFirmwareImage::refusesUnfitFiles()
{
    QFETCH(qint64, length);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("fw.bin"));
    if (length >= 0)
        QVERIFY(writeFile(path, QByteArray(length, 'x')));
    const FirmwareImage image = ReadFirmwareImage(path);
    QCOMPARE(image.problem, problem);
    QVERIFY(image.bytes.isEmpty());
}

QTEST_APPLESS_MAIN(TestFirmwareImage)
#include "tst_firmwareimage.moc"
