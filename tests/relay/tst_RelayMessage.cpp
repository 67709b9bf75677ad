#include "relay/RelayAddress.h"
#include "relay/RelayMessage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {
RelayVisit sample()
{
    RelayVisit visit;
    visit.id = RelayMessage::newId();
    visit.time = QDateTime(QDate(2026, 12, 9), QTime(10, 15, 2, 123), Qt::UTC);
    visit.address = u"2001:db8::7"_qs;
    visit.page = u"https://site.example/a.html?q=\"x\""_qs;
    visit.countryCode = u"DE"_qs;
    visit.countryName = u"Germany"_qs;
    visit.tls = true;
    visit.host = u"visits.example"_qs;
    return visit;
}

// The sample's message with one field replaced (an undefined value removes it).
QByteArray with(const QString &key, const QJsonValue &value)
{
    QJsonObject object = QJsonDocument::fromJson(RelayMessage::encode(sample())).object();
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
} // namespace

class tst_RelayMessage : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip();
    void longPageStaysWithinTheBound();
    void hostileMessages_data();
    void hostileMessages();
    void textsMadePlain();
    void addresses_data();
    void addresses();
};

void tst_RelayMessage::roundTrip()
{
    const RelayVisit visit = sample();
    const QByteArray message = RelayMessage::encode(visit);
    QString why;
    const std::optional<RelayVisit> read = RelayMessage::decode(message, &why);
    QVERIFY2(read, qPrintable(why));
    QCOMPARE(*read, visit);
    QVERIFY(message.contains(R"("time":"2026-12-09T10:15:02.123Z")"));
    QVERIFY(RelayMessage::newId() != RelayMessage::newId());
}

void tst_RelayMessage::longPageStaysWithinTheBound()
{
    // Control characters take six bytes each in JSON: 4,096 of them would not fit 16 KiB.
    RelayVisit visit = sample();
    visit.page = u"https://site.example/"_qs + QString(5000, u'"');
    const QByteArray message = RelayMessage::encode(visit);
    QVERIFY(message.size() <= RelayMessage::MaxBytes);
    const std::optional<RelayVisit> read = RelayMessage::decode(message);
    QVERIFY(read);
    QVERIFY(read->page.startsWith(u"https://site.example/\"\"\""_qs));
}

void tst_RelayMessage::hostileMessages_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("why");
    QTest::newRow("too large") << QByteArray(RelayMessage::MaxBytes + 1, ' ') << "larger than 16384 bytes";
    QTest::newRow("not JSON") << QByteArray("{\"v\":1,") << "not JSON: unterminated object";
    QTest::newRow("an array") << QByteArray("[1,2]") << "not a JSON object";
    QTest::newRow("another version") << with(u"v"_qs, 2) << "not version 1";
    QTest::newRow("version as text") << with(u"v"_qs, u"1"_qs) << "not version 1";
    QTest::newRow("no id") << with(u"id"_qs, QJsonValue::Undefined) << "no visit id";
    QTest::newRow("id of another form") << with(u"id"_qs, u"../../etc"_qs) << "no visit id";
    QTest::newRow("local time") << with(u"time"_qs, u"2026-12-09T10:15:02.123"_qs) << "no UTC time";
    QTest::newRow("no time") << with(u"time"_qs, 5) << "no UTC time";
    QTest::newRow("address not an address") << with(u"address"_qs, u"<script>"_qs) << "no visitor address";
    QTest::newRow("address as number") << with(u"address"_qs, 2130706433) << "no visitor address";
    QTest::newRow("page as object") << with(u"page"_qs, QJsonObject()) << "\"page\" is not a text";
    QTest::newRow("country code of three") << with(u"country"_qs, u"DEU"_qs) << "no country code";
    QTest::newRow("tls as text") << with(u"tls"_qs, u"yes"_qs) << "\"tls\" is not true or false";
}

void tst_RelayMessage::hostileMessages()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, why);
    QString reason;
    QVERIFY(!RelayMessage::decode(message, &reason));
    QCOMPARE(reason, why);
}

void tst_RelayMessage::textsMadePlain()
{
    // Control characters from the broker never reach a label or a terminal; IPv4 mapped into IPv6
    // is the IPv4 visitor it stands for; fields a later version adds are ignored.
    QJsonObject object = QJsonDocument::fromJson(RelayMessage::encode(sample())).object();
    object.insert(u"page"_qs, u"https://a.example/\x1b[2J\nnext line"_qs);
    object.insert(u"host"_qs, QString(1000, u'h'));
    object.insert(u"address"_qs, u"::ffff:192.0.2.9"_qs);
    object.insert(u"later"_qs, u"field"_qs);
    const std::optional<RelayVisit> read = RelayMessage::decode(QJsonDocument(object).toJson());
    QVERIFY(read);
    QVERIFY(!read->page.contains(u'\x1b') && !read->page.contains(u'\n'));
    QCOMPARE(read->host.size(), RelayMessage::MaxHostChars);
    QCOMPARE(read->address, u"192.0.2.9"_qs);
}

void tst_RelayMessage::addresses_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("subscribing");
    QTest::addColumn<QString>("expected"); // "tls host port user topic", or the reason
    QTest::newRow("TLS, default port") << "mqtts://owner@broker.example/vistelle/mysite" << false
                                       << "1 broker.example 8883 owner vistelle/mysite/visits";
    QTest::newRow("loopback without TLS")
        << "mqtt://127.0.0.1:1884/vistelle/site/" << false << "0 127.0.0.1 1884  vistelle/site/visits";
    QTest::newRow("every site") << "mqtts://desk@broker.example/vistelle/+" << true
                                << "1 broker.example 8883 desk vistelle/+/visits";
    QTest::newRow("plain over the network")
        << "mqtt://broker.example/vistelle/site" << false
        << "mqtt:// (without TLS) is only for a broker on this machine: use mqtts://";
    QTest::newRow("password in the address")
        << "mqtts://owner:secret@broker.example/v/s" << false << "the password does not belong in the address";
    QTest::newRow("publishing to every site")
        << "mqtts://broker.example/vistelle/+" << false << "a publisher names its site: no + in the topic prefix";
    QTest::newRow("multi-level wildcard")
        << "mqtts://broker.example/vistelle/#" << true << "the topic prefix has a # or ?: neither belongs in it";
    QTest::newRow("wildcard inside a level") << "mqtts://broker.example/vistelle/a+b" << true
                                             << "the topic prefix vistelle/a+b has an empty level or a wildcard";
    QTest::newRow("no prefix") << "mqtts://broker.example" << false
                               << "no topic prefix (the path, like /vistelle/mysite)";
    QTest::newRow("another scheme") << "https://broker.example/v/s" << false << "the address must start with mqtts://";
}

void tst_RelayMessage::addresses()
{
    QFETCH(QString, url);
    QFETCH(bool, subscribing);
    QFETCH(QString, expected);
    QString why;
    const std::optional<RelayAddress> address
        = RelayAddress::parse(url, subscribing ? RelayAddress::Use::Subscribing : RelayAddress::Use::Publishing, &why);
    const QString got = address ? u"%1 %2 %3 %4 %5"_qs.arg(int(address->tls))
                                      .arg(address->host)
                                      .arg(address->port)
                                      .arg(address->user, address->visitsTopic())
                                : why;
    QCOMPARE(got, expected);
}

QTEST_GUILESS_MAIN(tst_RelayMessage)
#include "tst_RelayMessage.moc"
