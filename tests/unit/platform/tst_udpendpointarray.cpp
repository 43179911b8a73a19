/*
 * Checks how an array of endpoints creates, looks up, removes and reports its elements, with a
 * fake factory making the endpoints. Each test builds its own factory and then the array on top of
 * it, so no state passes from one test to the next and the factory outlives the array. The tests
 * act through the array and read the result from the fakes: the factory's created list, or an
 * element cast back to FakeEndpoint.
 */
#include "platform/udpendpointarray.h"
#include "support/fakeendpoint.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

class TestUdpEndpointArray : public QObject
{
    Q_OBJECT

private slots:
    void elementZeroExistsFromTheStart();
    void creatingAnExistingIndexFails_data();
    void creatingAnExistingIndexFails();
    void removeClosesAndFreesTheElement();
    void elementZeroIsNeverRemoved();
    void eventsCarryTheElementIndex();
};

void TestUdpEndpointArray::elementZeroExistsFromTheStart()
{
    FakeEndpointFactory factory;
    UdpEndpointArray array(factory);
    QVERIFY(array.contains(0));
    QVERIFY(array.at(0) != nullptr);
    // The constructor makes element 0 and nothing more.
    QCOMPARE(factory.created.size(), 1);
    QVERIFY(!array.contains(1));
    // Looking up a free index gives null and does not create the element.
    QCOMPARE(array.at(1), nullptr);
}

void TestUdpEndpointArray::creatingAnExistingIndexFails_data()
{
    QTest::addColumn<QList<int>>("created");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("ok");

    QTest::addRow("element 0 exists with the array") << QList<int>() << 0 << false;
    QTest::addRow("new index 1") << QList<int>() << 1 << true;
    QTest::addRow("index 1 again") << QList<int>{1} << 1 << false;
    QTest::addRow("index 10 beside 1") << QList<int>{1} << 10 << true;
    QTest::addRow("negative index") << QList<int>() << -1 << false;
}

void TestUdpEndpointArray::creatingAnExistingIndexFails()
{
    QFETCH(QList<int>, created);
    QFETCH(int, index);
    QFETCH(bool, ok);
    FakeEndpointFactory factory;
    UdpEndpointArray array(factory);
    for (int i : created)
        QVERIFY(array.create(i));
    UdpEndpoint *before = array.at(index);
    QCOMPARE(array.create(index), ok);
    // A refused create must not even ask the factory. "index 10 beside 1" gives 1 + 1 + 1 = 3
    // endpoints, "index 1 again" 1 + 1 + 0 = 2.
    QCOMPARE(factory.created.size(), 1 + created.size() + (ok ? 1 : 0));
    if (!ok)
        QCOMPARE(array.at(index), before); // an existing element is kept, not replaced
    else
        QVERIFY(array.at(index) != nullptr);
}

void TestUdpEndpointArray::removeClosesAndFreesTheElement()
{
    FakeEndpointFactory factory;
    UdpEndpointArray array(factory);
    QVERIFY(array.create(1));
    // QPointer turns null when the object is destroyed, which lets the test tell a closed endpoint
    // from a deleted one.
    QPointer<FakeEndpoint> one = qobject_cast<FakeEndpoint *>(array.at(1));
    QVERIFY(one);
    QVERIFY(one->bind(4001, QStringLiteral("10.0.0.1"), QStringLiteral("eth1")));

    array.remove(1);
    QVERIFY(!array.contains(1));
    // Right after remove() the endpoint is closed but still alive; QTRY_VERIFY then runs the event
    // loop until the deletion has happened.
    QVERIFY(one && one->state() == 0);
    QCOMPARE(one->closeCount, 1);
    QTRY_VERIFY(!one);

    // The index is free again: a new element takes it.
    QVERIFY(array.create(1));
    QVERIFY(array.at(1) != nullptr);
    array.remove(7); // an index that does not exist is ignored
    QCOMPARE(factory.created.size(), 2);
}

void TestUdpEndpointArray::elementZeroIsNeverRemoved()
{
    FakeEndpointFactory factory;
    UdpEndpointArray array(factory);
    UdpEndpoint *zero = array.at(0);
    array.remove(0);
    // The same pointer shows that element 0 was kept, not removed and made anew.
    QCOMPARE(array.at(0), zero);
    QVERIFY(!array.create(0));
}

void TestUdpEndpointArray::eventsCarryTheElementIndex()
{
    FakeEndpointFactory factory;
    UdpEndpointArray array(factory);
    QVERIFY(array.create(3));
    QSignalSpy arrivals(&array, &UdpEndpointArray::dataArrival);
    QSignalSpy errors(&array, &UdpEndpointArray::error);
    auto *zero = qobject_cast<FakeEndpoint *>(array.at(0));
    auto *three = qobject_cast<FakeEndpoint *>(array.at(3));
    QVERIFY(zero->bind(4001, QString(), QString()));
    QVERIFY(three->bind(4001, QString(), QString()));

    // Index and length differ between the two deliveries, so a mix-up of elements would show.
    three->deliver(QByteArray(60, 'a'), QStringLiteral("10.0.0.2"));
    zero->deliver(QByteArray(7, 'b'), QStringLiteral("10.0.0.3"));
    emit three->error(QStringLiteral("unreachable"));

    QCOMPARE(arrivals.size(), 2);
    QCOMPARE(arrivals[0], QVariantList({3, qint64(60)}));
    QCOMPARE(arrivals[1], QVariantList({0, qint64(7)}));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors[0], QVariantList({3, QStringLiteral("unreachable")}));

    // A removed element's late events no longer reach the array.
    array.remove(3);
    // The pointer is still valid because no event loop has run since remove(). The array must
    // therefore let go of the signal in remove() itself, not when the endpoint is destroyed.
    emit three->error(QStringLiteral("late"));
    QCOMPARE(errors.size(), 1);
}

QTEST_GUILESS_MAIN(TestUdpEndpointArray)
#include "tst_udpendpointarray.moc"
