/*
 * Checks the kit's text conversions against tables of known values: timestamps to milliseconds,
 * JSON to a small record and back, doubles to text. A _data slot fills the rows and Qt Test runs
 * the slot of the same name once per row, where QFETCH reads the columns by name and type, so both
 * halves must change together. Sample carries the JSON half: decodeBytes builds it through
 * fromJson, and toJson feeds the Writer whose output and refusals are compared.
 */
#include <QTest>

#include "quilletkit/Dates.h"
#include "quilletkit/Json.h"
#include "quilletkit/NumberText.h"

using namespace quilletkit;

namespace {

struct Sample
{
    QString name;
    std::optional<QString> nickname;
    qint64 count = 0;
    double minutes = 0;
    QList<qint64> values;

    // Members are read in this order and the first one that can't be read throws, so a body with
    // two bad members reports the one read earlier. Absent minutes and values take their
    // fallbacks, but a present value of the wrong kind still fails: [1,"x"] gives values[1], not
    // an empty list.
    static Sample fromJson(const json::Object &o)
    {
        Sample s;
        s.name = o.required<QString>(u"name");
        s.nickname = o.optional<QString>(u"nickname");
        s.count = o.required<qint64>(u"member_count");
        s.minutes = o.value<double>(u"minutes_month", 0.0);
        s.values = o.value<QList<qint64>>(u"values", {});
        return s;
    }
    // Leaves values out, so what it writes is not a full copy of what fromJson reads. An unset
    // nickname adds no key, which the exact bytes in encoding() depend on.
    QJsonObject toJson() const
    {
        return json::Writer()
            .set(u"name", name)
            .set(u"nickname", nickname)
            .set(u"member_count", count)
            .set(u"minutes_month", minutes)
            .take();
    }
};

} // namespace

class TestJson : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void dates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("msecs");
        // The accepted rows are stated relative to this instant, 10:00 UTC: 12:00 at +02:00 is 12
        // - 2, and 07:30 at -02:30 is 7:30 + 2:30. Of .123456 the first three digits count, giving
        // ten + 123.
        const qint64 ten = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch();
        QTest::newRow("utc") << "2024-05-01T10:00:00Z" << true << ten;
        QTest::newRow("fraction") << "2024-05-01T10:00:00.250Z" << true << ten + 250;
        QTest::newRow("long fraction") << "2024-05-01T10:00:00.123456Z" << true << ten + 123;
        QTest::newRow("offset") << "2024-05-01T12:00:00+02:00" << true << ten;
        QTest::newRow("negative offset") << "2024-05-01T07:30:00-02:30" << true << ten;
        QTest::newRow("date only") << "2024-05-01" << false << 0ll;
        QTest::newRow("no zone") << "2024-05-01T10:00:00" << false << 0ll;
        QTest::newRow("space") << "2024-05-01 10:00:00" << false << 0ll;
        QTest::newRow("empty") << "" << false << 0ll;
        QTest::newRow("empty fraction") << "2024-05-01T10:00:00.Z" << false << 0ll;
        QTest::newRow("bad day") << "2024-02-30T10:00:00Z" << false << 0ll;
        QTest::newRow("trailing") << "2024-05-01T10:00:00Zx" << false << 0ll;
        QTest::newRow("lower z") << "2024-05-01T10:00:00z" << false << 0ll;
    }
    void dates()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(qint64, msecs);
        const auto parsed = parseISO8601Date(text);
        QCOMPARE(parsed.has_value(), valid);
        // Rejected rows hold 0 in msecs merely to fill the column; there is no parsed value to
        // compare it with.
        if (valid)
            QCOMPARE(parsed->toMSecsSinceEpoch(), msecs);
    }

    void decoding_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure"); // empty: decodes
        QTest::newRow("full") << QByteArray(R"({"name":"a","nickname":"b","member_count":3,"minutes_month":12})") << "";
        QTest::newRow("unknown keys") << QByteArray(R"({"name":"a","member_count":3,"extra":[1,2]})") << "";
        QTest::newRow("optional null") << QByteArray(R"({"name":"a","nickname":null,"member_count":3})") << "";
        QTest::newRow("required absent") << QByteArray(R"({"member_count":3})") << "name: missing required member";
        QTest::newRow("required null") << QByteArray(R"({"name":null,"member_count":3})")
                                       << "name: required member is null";
        QTest::newRow("required wrong type")
            << QByteArray(R"({"name":1,"member_count":3})") << "name: expected a string";
        QTest::newRow("optional wrong type")
            << QByteArray(R"({"name":"a","nickname":5,"member_count":3})") << "nickname: expected a string";
        QTest::newRow("integer as string")
            << QByteArray(R"({"name":"a","member_count":"3"})") << "member_count: expected an integer";
        QTest::newRow("fractional integer")
            << QByteArray(R"({"name":"a","member_count":3.5})") << "member_count: expected an integer";
        // The index in the path counts from zero, so the second element is values[1].
        QTest::newRow("bad element") << QByteArray(R"({"name":"a","member_count":1,"values":[1,"x"]})")
                                     << "values[1]: expected an integer";
        QTest::newRow("not an object") << QByteArray(R"([1])") << "expected an object";
        QTest::newRow("not json") << QByteArray("<html>") << "the answer is not valid JSON";
        QTest::newRow("empty") << QByteArray("") << "the answer is not valid JSON";
    }
    void decoding()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        try {
            const Sample s = json::decodeBytes<Sample>(body);
            QVERIFY2(failure.isEmpty(), "decoded but should have failed");
            QCOMPARE(s.name, QStringLiteral("a"));
        } catch (const json::DecodeError &e) {
            // The failure column doubles as the switch: where it is empty this handler must not be
            // reached, and comparing a real description with the empty text fails the row.
            QCOMPARE(e.describe(), failure);
        }
    }

    void wholeNumberReadsAsDouble()
    {
        const Sample s = json::decodeBytes<Sample>(R"({"name":"a","member_count":1,"minutes_month":12})");
        QCOMPARE(s.minutes, 12.0);
    }

    void scalarsAtTopLevel()
    {
        QVERIFY(json::parse("null").isNull());
        QCOMPARE(json::parse("\"x\"").toString(), QStringLiteral("x"));
        QCOMPARE(json::decodeBytes<QList<qint64>>("[1,2]"), (QList<qint64> {1, 2}));
    }

    void encoding()
    {
        Sample s;
        s.name = QStringLiteral("a");
        s.count = 2;
        s.minutes = 1.5;
        // QJsonObject keeps its keys sorted, hence member_count before name although toJson sets
        // name first.
        QCOMPARE(json::serialize(s.toJson()), QByteArray(R"({"member_count":2,"minutes_month":1.5,"name":"a"})"));
        s.minutes = std::numeric_limits<double>::infinity();
        // JSON has no notation for infinity or NaN. The refusal is expected while the object is
        // built, before serialize is called.
        QVERIFY_THROWS_EXCEPTION(json::EncodeError, s.toJson());
        s.minutes = std::nan("");
        QVERIFY_THROWS_EXCEPTION(json::EncodeError, s.toJson());
    }

    void shortestText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 12.0 << "12.0";
        QTest::newRow("fraction") << 12.25 << "12.25";
        QTest::newRow("zero") << 0.0 << "0.0";
        QTest::newRow("ninety") << 90.0 << "90.0";
        QTest::newRow("half") << 12.5 << "12.5";
        QTest::newRow("tenth") << 0.1 << "0.1";
        QTest::newRow("negative") << -3.0 << "-3.0";
    }
    void shortestText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(shortestDoubleText(value), text);
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
