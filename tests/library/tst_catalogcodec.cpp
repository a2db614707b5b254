// The catalog codec reads and writes JSON without QJsonDocument. These tests hold it to
// QJsonDocument: every document, valid or not, must load or fail exactly as it did when the
// catalog was decoded through QJsonDocument, and whatever the encoder writes must read back
// through QJsonDocument as the same values.
#include "CatalogCodec.h"
#include "Error.h"
#include "Uuid.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

#include <bit>
#include <charconv>
#include <cmath>

namespace {

// ---- The catalog as it was decoded through QJsonDocument ----

[[noreturn]] void damaged(const QString &where, const QString &what)
{
    throw Error(QStringLiteral("The library catalog is damaged: %1 %2.").arg(where, what));
}

class ReferenceReader
{
public:
    ReferenceReader(const QJsonObject &object, QString where)
        : m_object(object)
        , m_where(std::move(where))
    {
    }

    QJsonValue required(const QString &key) const
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined())
            damaged(m_where, QStringLiteral("has no “%1”").arg(key));
        return value;
    }

    QString string(const QString &key) const { return asString(key, required(key)); }

    std::optional<QString> optionalString(const QString &key) const
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return asString(key, value);
    }

    bool boolean(const QString &key) const { return asBool(key, required(key)); }

    std::optional<bool> optionalBoolean(const QString &key) const
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return asBool(key, value);
    }

    double number(const QString &key) const
    {
        const QJsonValue value = required(key);
        if (!value.isDouble())
            damaged(m_where, QStringLiteral("has a “%1” that is not a number").arg(key));
        return value.toDouble();
    }

    std::optional<double> optionalNumber(const QString &key) const
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return number(key);
    }

private:
    QString asString(const QString &key, const QJsonValue &value) const
    {
        if (!value.isString())
            damaged(m_where, QStringLiteral("has a “%1” that is not text").arg(key));
        return value.toString();
    }

    bool asBool(const QString &key, const QJsonValue &value) const
    {
        if (!value.isBool())
            damaged(m_where, QStringLiteral("has a “%1” that is not true or false").arg(key));
        return value.toBool();
    }

    const QJsonObject &m_object;
    QString m_where;
};

std::optional<QUuid> referenceUuid(const ReferenceReader &reader, const QString &key, const QString &where)
{
    const std::optional<QString> text = reader.optionalString(key);
    if (!text)
        return std::nullopt;
    const QUuid id = QUuid::fromString(*text);
    if ((id.isNull() && *text != u"00000000-0000-0000-0000-000000000000") || text->size() != 36)
        damaged(where, QStringLiteral("has a “%1” that is not a UUID").arg(key));
    return id;
}

Catalog referenceDecode(const QByteArray &bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        throw Error(QStringLiteral("The library catalog is not valid JSON: %1 at byte %2.")
                        .arg(parseError.errorString())
                        .arg(parseError.offset));
    }
    if (!document.isObject())
        damaged(QStringLiteral("the catalog"), QStringLiteral("is not a JSON object"));
    const QJsonObject root = document.object();
    const ReferenceReader reader(root, QStringLiteral("the catalog"));
    const QJsonValue items = reader.required(QStringLiteral("backgrounds"));
    if (!items.isArray())
        damaged(QStringLiteral("the catalog"), QStringLiteral("has a “backgrounds” that is not a list"));

    Catalog catalog;
    const QJsonArray array = items.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString where = QStringLiteral("item %1").arg(i + 1);
        if (!array.at(i).isObject())
            damaged(where, QStringLiteral("is not an object"));
        const QJsonObject object = array.at(i).toObject();
        const ReferenceReader item(object, where);
        Background background;
        const QString id = item.string(QStringLiteral("id"));
        background.id = QUuid::fromString(id);
        if ((background.id.isNull() && id != u"00000000-0000-0000-0000-000000000000") || id.size() != 36)
            damaged(where, QStringLiteral("has an “id” that is not a UUID"));
        background.title = item.string(QStringLiteral("title"));
        background.prompt = item.string(QStringLiteral("prompt"));
        background.file = item.string(QStringLiteral("file"));
        background.moving = item.boolean(QStringLiteral("moving"));
        background.created = item.number(QStringLiteral("created"));
        background.looped = item.optionalBoolean(QStringLiteral("looped"));
        background.spending = referenceUuid(item, QStringLiteral("spending"), where);
        catalog.backgrounds.append(background);
    }

    const QJsonValue pending = root.value(QStringLiteral("pending"));
    const auto readJob = [&catalog](const QJsonObject &object, const QString &place) {
        const ReferenceReader job(object, place);
        PendingVideo read{job.string(QStringLiteral("id")),
                          job.string(QStringLiteral("title")),
                          job.string(QStringLiteral("prompt")),
                          job.optionalString(QStringLiteral("provider")),
                          job.optionalString(QStringLiteral("downloadedFile")),
                          job.optionalNumber(QStringLiteral("submitted"))};
        read.spending = referenceUuid(job, QStringLiteral("spending"), place);
        catalog.pending.append(read);
    };
    if (pending.isObject()) {
        readJob(pending.toObject(), QStringLiteral("the pending video job"));
    } else if (pending.isArray()) {
        const QJsonArray jobs = pending.toArray();
        for (qsizetype index = 0; index < jobs.size(); ++index) {
            const QString place = QStringLiteral("video job %1").arg(index + 1);
            if (!jobs.at(index).isObject())
                damaged(place, QStringLiteral("is not an object"));
            readJob(jobs.at(index).toObject(), place);
        }
    } else if (!pending.isUndefined() && !pending.isNull()) {
        damaged(QStringLiteral("the pending video job"), QStringLiteral("is neither an object nor a list"));
    }
    return catalog;
}

// ---- Comparing outcomes ----

struct Outcome
{
    std::optional<Catalog> catalog;
    QString error;
};

template<typename Decode>
Outcome outcomeOf(Decode decode, const QByteArray &bytes)
{
    try {
        return {decode(bytes), {}};
    } catch (const Error &error) {
        return {std::nullopt, error.description()};
    }
}

// Equal, with the creation times equal to the bit.
bool identical(const Catalog &a, const Catalog &b)
{
    if (a != b)
        return false;
    for (qsizetype i = 0; i < a.backgrounds.size(); ++i) {
        if (std::bit_cast<quint64>(a.backgrounds.at(i).created) != std::bit_cast<quint64>(b.backgrounds.at(i).created))
            return false;
    }
    return true;
}

QString printable(const QByteArray &bytes)
{
    QString text;
    for (const char c : bytes.left(600)) {
        const auto byte = static_cast<unsigned char>(c);
        text += byte >= 0x20 && byte < 0x7F ? QString(QChar(byte))
                                            : QStringLiteral("\\x%1").arg(byte, 2, 16, QChar(u'0'));
    }
    return bytes.size() > 600 ? text + QStringLiteral("…") : text;
}

// Empty when both decoders agree; otherwise what differs.
QString disagreement(const QByteArray &bytes)
{
    const Outcome expected = outcomeOf(referenceDecode, bytes);
    const Outcome actual = outcomeOf(decodeCatalog, bytes);
    if (expected.error != actual.error)
        return QStringLiteral("expected “%1”, got “%2” for %3").arg(expected.error, actual.error, printable(bytes));
    if (expected.catalog && !identical(*expected.catalog, *actual.catalog))
        return QStringLiteral("different catalogs for %1").arg(printable(bytes));
    return {};
}

// ---- Random catalogs and the many ways to write them ----

class Generator
{
public:
    explicit Generator(quint32 seed)
        : m_random(seed)
    {
    }

    int below(int n) { return static_cast<int>(m_random.bounded(n)); }
    bool chance(int percent) { return below(100) < percent; }

    // Text from a mix of the units that need care: quotes, backslashes, slashes, controls,
    // two- to four-byte UTF-8, noncharacters, a byte order mark, and halves of pairs.
    QString text()
    {
        static const char16_t pieces[] = {u'a', u'Z', u' ', u'"', u'\\',  u'/',   0x00,   0x08,   0x0C,   0x0A,  0x0D,
                                          0x09, 0x1F, 0x7F, 0xE9, 0x2014, 0x201C, 0x4E2D, 0xFEFF, 0xFFFF, 0xFFFD};
        QString text;
        const int length = chance(20) ? 0 : below(24);
        for (int i = 0; i < length; ++i) {
            const int pick = below(static_cast<int>(std::size(pieces)) + 3);
            if (pick < static_cast<int>(std::size(pieces))) {
                text += QChar(pieces[pick]);
            } else if (pick == static_cast<int>(std::size(pieces))) {
                text += QString::fromUtf8("🌅");
            } else {
                text += QChar(pick % 2 ? 0xD83C : 0xDF05);
            }
        }
        return text;
    }

    double randomNumber()
    {
        switch (below(6)) {
        case 0:
            return 788918400;
        case 1:
            return std::round(m_random.generateDouble() * 1e9);
        case 2:
            return m_random.generateDouble() * 1e9;
        case 3:
            return std::ldexp(m_random.generateDouble(), below(2000) - 1000);
        case 4:
            return -m_random.generateDouble() * 1e-3;
        default:
            return 5e-324 * below(1000);
        }
    }

    QUuid uuid()
    {
        QByteArray bytes(16, Qt::Uninitialized);
        for (char &byte : bytes)
            byte = static_cast<char>(below(256));
        return QUuid::fromRfc4122(bytes);
    }

    Catalog catalog()
    {
        Catalog catalog;
        const int count = below(4);
        for (int i = 0; i < count; ++i) {
            std::optional<bool> looped;
            if (chance(50))
                looped = chance(50);
            catalog.backgrounds.append(Background{uuid(), text(), text(), text(), chance(50), randomNumber(), looped,
                                                  chance(50) ? std::optional(uuid()) : std::nullopt});
        }
        for (int jobs = chance(50) ? below(4) + 1 : 0; jobs > 0; --jobs) {
            PendingVideo job{text(), text(), text(), {}, {}};
            if (chance(50))
                job.provider = text();
            if (chance(50))
                job.downloadedFile = text();
            if (chance(50))
                job.submitted = randomNumber();
            if (chance(50))
                job.spending = uuid();
            catalog.pending.append(job);
        }
        return catalog;
    }

    QByteArray space()
    {
        static const char whitespace[] = {' ', '\t', '\n', '\r'};
        QByteArray space;
        if (chance(30)) {
            for (int n = below(3) + 1; n > 0; --n)
                space += whitespace[below(4)];
        }
        return space;
    }

    QByteArray string(const QString &text)
    {
        static const char hex[] = "0123456789abcdef0123456789ABCDEF";
        QByteArray out = "\"";
        const int style = below(3); // 0: raw where possible, 1: escape often, 2: mixed
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t unit = text.at(i).unicode();
            const bool pair = QChar::isHighSurrogate(unit) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
            const bool escape = style == 1 || (style == 2 && chance(30)) || unit == u'"' || unit == u'\\'
                || (QChar::isSurrogate(unit) && !pair);
            if (!escape) {
                out += QStringView(text).mid(i, pair ? 2 : 1).toUtf8();
                i += pair ? 1 : 0;
                continue;
            }
            const char *shortForm = nullptr;
            switch (unit) {
            case u'"':
                shortForm = R"(\")";
                break;
            case u'\\':
                shortForm = R"(\\)";
                break;
            case u'/':
                shortForm = R"(\/)";
                break;
            case u'\b':
                shortForm = R"(\b)";
                break;
            case u'\f':
                shortForm = R"(\f)";
                break;
            case u'\n':
                shortForm = R"(\n)";
                break;
            case u'\r':
                shortForm = R"(\r)";
                break;
            case u'\t':
                shortForm = R"(\t)";
                break;
            default:
                break;
            }
            if (shortForm && chance(70)) {
                out += shortForm;
            } else {
                const int upper = chance(50) ? 16 : 0;
                out += "\\u";
                for (int shift = 12; shift >= 0; shift -= 4)
                    out += hex[((unit >> shift) & 0xF) + upper];
            }
        }
        return out + "\"";
    }

    QByteArray numberText(double value)
    {
        char digits[40];
        switch (below(5)) {
        case 0:
            return QByteArray(digits, std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
        case 1:
            return QByteArray::number(value, 'g', 17);
        case 2:
            return QByteArray::number(value, 'e', 16).replace("e", chance(50) ? "E" : "e");
        case 3:
            if (value == std::trunc(value) && std::abs(value) < 1e15)
                return QByteArray::number(static_cast<qint64>(value)) + (chance(50) ? ".000" : "");
            return QByteArray::number(value, 'g', 17);
        default:
            return QByteArray(digits,
                              std::to_chars(digits, digits + sizeof digits, value, std::chars_format::scientific).ptr
                                  - digits);
        }
    }

    // Any JSON value, for keys the catalog does not know.
    QByteArray anyValue(int depth)
    {
        switch (below(depth > 3 ? 5 : 7)) {
        case 0:
            return "null";
        case 1:
            return chance(50) ? "true" : "false";
        case 2:
            return numberText(randomNumber());
        case 3:
            return string(text());
        case 4:
            return "-0.0e+0";
        case 5: {
            QByteArray array = "[" + space();
            for (int n = below(3); n > 0; --n)
                array += anyValue(depth + 1) + (n > 1 ? "," : "") + space();
            return array + "]";
        }
        default: {
            QList<QByteArray> members;
            for (int n = below(3); n > 0; --n)
                members.append(string(text()) + space() + ":" + space() + anyValue(depth + 1));
            return object(members);
        }
        }
    }

    QByteArray object(QList<QByteArray> members)
    {
        for (qsizetype i = members.size() - 1; i > 0; --i)
            members.swapItemsAt(i, below(static_cast<int>(i) + 1));
        QByteArray out = "{" + space();
        for (qsizetype i = 0; i < members.size(); ++i)
            out += (i ? "," + space() : QByteArray()) + members.at(i) + space();
        return out + "}";
    }

    QByteArray member(const char *key, const QByteArray &value)
    {
        const QByteArray name = chance(10) ? string(QString::fromLatin1(key)) : "\"" + QByteArray(key) + "\"";
        return name + space() + ":" + space() + value;
    }

    // Now and then a value of the wrong kind, a missing key, an unknown key or a repeated one.
    void add(QList<QByteArray> &members, const char *key, const QByteArray &value)
    {
        if (chance(2))
            return;
        if (chance(5)) {
            members.append(member(key, anyValue(2)));
            if (chance(50))
                return;
        }
        members.append(member(key, chance(2) ? anyValue(2) : value));
        if (chance(5))
            members.append(member("unknown", anyValue(0)));
    }

    QByteArray document(const Catalog &catalog)
    {
        QList<QByteArray> items;
        for (const Background &item : catalog.backgrounds) {
            QList<QByteArray> members;
            QString id = uuidText(item.id);
            if (chance(30))
                id = id.toLower();
            add(members, "id", string(id));
            add(members, "title", string(item.title));
            add(members, "prompt", string(item.prompt));
            add(members, "file", string(item.file));
            add(members, "moving", item.moving ? "true" : "false");
            add(members, "created", numberText(item.created));
            if (item.looped)
                add(members, "looped", *item.looped ? "true" : "false");
            else if (chance(20))
                add(members, "looped", "null");
            if (item.spending)
                add(members, "spending",
                    string(chance(30) ? uuidText(*item.spending).toLower() : uuidText(*item.spending)));
            items.append(chance(1) ? anyValue(3) : object(members));
        }
        QByteArray list = "[" + space();
        for (qsizetype i = 0; i < items.size(); ++i)
            list += (i ? "," + space() : QByteArray()) + items.at(i) + space();
        list += "]";

        QList<QByteArray> root;
        add(root, "backgrounds", list);
        QList<QByteArray> jobs;
        for (const PendingVideo &job : catalog.pending) {
            QList<QByteArray> members;
            add(members, "id", string(job.id));
            add(members, "title", string(job.title));
            add(members, "prompt", string(job.prompt));
            if (job.provider)
                add(members, "provider", string(*job.provider));
            if (job.downloadedFile)
                add(members, "downloadedFile", chance(20) ? "null" : string(*job.downloadedFile));
            if (job.submitted)
                add(members, "submitted", chance(20) ? "null" : numberText(*job.submitted));
            if (job.spending)
                add(members, "spending", chance(20) ? "null" : string(uuidText(*job.spending)));
            jobs.append(object(members));
        }
        // One job in either form, as this and earlier versions write it; several as a list.
        if (jobs.size() == 1 && chance(70)) {
            add(root, "pending", jobs.first());
        } else if (!jobs.isEmpty()) {
            QByteArray list = "[" + space();
            for (qsizetype i = 0; i < jobs.size(); ++i)
                list += (i ? "," + space() : QByteArray()) + (chance(1) ? anyValue(2) : jobs.at(i)) + space();
            add(root, "pending", list + "]");
        } else if (chance(30)) {
            add(root, "pending", chance(50) ? "null" : "[]");
        }
        const QByteArray bom = chance(5) ? "\xEF\xBB\xBF" : "";
        return bom + space() + object(root) + space();
    }

    // One small damage: cut short, a byte dropped, inserted or replaced, or a piece repeated.
    QByteArray damage(QByteArray bytes)
    {
        static const char bytesToInsert[] = {'"', '\\', ',',    ':',    '{',    '}',    '[', ']', ' ',
                                             'x', '0',  '1',    '-',    '+',    'e',    '.', 'n', 't',
                                             'u', '/',  '\xff', '\xc3', '\x80', '\xed', '\0'};
        if (bytes.isEmpty())
            return bytes;
        const auto at = static_cast<qsizetype>(below(static_cast<int>(bytes.size())));
        const char byte = bytesToInsert[below(static_cast<int>(std::size(bytesToInsert)))];
        switch (below(5)) {
        case 0:
            return bytes.left(at);
        case 1:
            return bytes.remove(at, 1);
        case 2:
            return bytes.insert(at, byte);
        case 3:
            bytes[at] = byte;
            return bytes;
        default:
            return bytes.insert(at, bytes.mid(at, below(8) + 1));
        }
    }

private:
    QRandomGenerator m_random;
};

QByteArray nested(int depth)
{
    return R"({"backgrounds":[],"deep":)" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}";
}

const QByteArray validItem = R"({"id":"3f2504e0-4f89-41d3-9d3a-0c04fc0d5a77","title":"T","prompt":"P",)"
                             R"("file":"A.png","moving":true,"created":788918400})";

// The valid item with one member given another value, or left out.
QByteArray changedItem(const char *key, const std::optional<QByteArray> &value)
{
    const QByteArray &item = validItem;
    const QByteArray name = "\"" + QByteArray(key) + "\":";
    const qsizetype start = item.indexOf(name);
    qsizetype end = item.indexOf(',', start); // no value in the valid item holds a comma
    if (end < 0)
        end = item.size() - 1;
    if (value)
        return item.left(start) + name + *value + item.mid(end);
    if (item.at(end) == ',')
        return item.left(start) + item.mid(end + 1);
    return item.left(start - 1) + item.mid(end);
}

QByteArray withItem(const QByteArray &item)
{
    return R"({"backgrounds":[)" + item + "]}";
}

QByteArray withCreated(const QByteArray &number)
{
    return withItem(QByteArray(validItem).replace("788918400", number));
}

QByteArray withTitle(const QByteArray &jsonString)
{
    return withItem(QByteArray(validItem).replace(R"("T")", jsonString));
}

} // namespace

class CatalogCodecTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decoderMatchesQJsonDocument_data();
    void decoderMatchesQJsonDocument();
    void generatedDocumentsMatch();
    void encoderWritesExactText();
    void encoderOutputReadsBackThroughQJsonDocument();
};

void CatalogCodecTest::decoderMatchesQJsonDocument_data()
{
    QTest::addColumn<QByteArray>("json");
    // Valid, in the forms other writers may choose.
    QTest::newRow("minimal") << QByteArray(R"({"backgrounds":[]})");
    QTest::newRow("one item") << withItem(validItem);
    QTest::newRow("white space everywhere")
        << QByteArray(" \t\r\n{ \"backgrounds\" :\n[ { \"moving\" : false , \"created\":1,\"file\":\"f\",\t\"prompt\""
                      ":\"p\", \"title\":\"t\" , \"id\":\"3F2504E0-4F89-41D3-9D3A-0C04FC0D5A77\" } ] ,"
                      "\"pending\" : null }\n");
    QTest::newRow("byte order mark") << "\xEF\xBB\xBF" + withItem(validItem);
    QTest::newRow("escapes") << withTitle(R"("\"\\\/\b\f\n\r\t\u00e9\u00E9\ud83c\udf05")");
    QTest::newRow("lone surrogates") << withTitle(R"("\ud800x\udc00")");
    QTest::newRow("unknown escape") << withTitle("\"\\q\\'\"");
    QTest::newRow("escaped non-ASCII byte") << withTitle("\"\\\xc3x\"");
    QTest::newRow("raw UTF-8") << withTitle("\"\xc3\xa9\xe2\x80\x94\xf0\x9f\x8c\x85\xef\xbf\xbf\xef\xbb\xbf\"");
    QTest::newRow("raw controls") << withTitle(QByteArray("\"a\x01\x1f\x7f", 5) + QByteArray(1, '\0') + "b\"");
    QTest::newRow("escaped key") << withItem(QByteArray(validItem).replace(R"("title")", R"("t\u0069tle")"));
    QTest::newRow("escaped id") << withItem(QByteArray(validItem).replace("3f2504e0", R"(\u0033f2504e0)"));
    QTest::newRow("braced id") << withItem(QByteArray(validItem).replace("3f2504e0-4f89-41d3-9d3a-0c04fc0d5a77",
                                                                         "{3f2504e0-4f89-41d3-9d3a-0c04fc0d5a77}"));
    QTest::newRow("nil id") << withItem(
        QByteArray(validItem).replace("3f2504e0-4f89-41d3-9d3a-0c04fc0d5a77", "00000000-0000-0000-0000-000000000000"));
    QTest::newRow("unknown nested keys") << withItem(
        QByteArray(validItem).replace("}", R"(,"x":{"a":[1,{"b":null},"s",true,-1.5e3]},"y":[]})"));
    QTest::newRow("repeated item key") << withItem(QByteArray(validItem).replace("}", R"(,"title":"second"})"));
    QTest::newRow("repeated wrong then right")
        << withItem(QByteArray(validItem).replace(R"("title":"T")", R"("title":1,"title":"T")"));
    QTest::newRow("repeated backgrounds") << QByteArray(R"({"backgrounds":[1,2],"backgrounds":[]})");
    QTest::newRow("repeated pending") << QByteArray(
        R"({"backgrounds":[],"pending":{"id":"j","title":"t","prompt":"p"},"pending":null})");
    QTest::newRow("pending with nulls") << QByteArray(
        R"({"backgrounds":[],"pending":{"id":"j","title":"t","prompt":"p","provider":null,)"
        R"("downloadedFile":null}})");
    QTest::newRow("looped null") << withItem(QByteArray(validItem).replace("}", R"(,"looped":null})"));
    // Numbers in every form the grammar and the conversion allow, and some they do not.
    for (const char *number : {"7.889184e8",
                               "788918400.000",
                               "1E3",
                               "-0",
                               "-0.0",
                               "0e5",
                               ".5",
                               "1.",
                               "-.5",
                               "1.e5",
                               "1e-310",
                               "2.5e-324",
                               "123456789012345678901234",
                               "9223372036854775808",
                               "-9223372036854775809",
                               "1.7976931348623157e308",
                               "-",
                               "+1",
                               "01",
                               "00.5",
                               ".",
                               "-.",
                               ".e1",
                               "1e",
                               "1e+",
                               "1e400",
                               "1e-400",
                               "2.4e-324",
                               "0x10",
                               "NaN",
                               "Infinity",
                               "1.8e308",
                               "1e99999999999999999999"}) {
        QTest::addRow("created %s", number) << withCreated(number);
    }
    // Invalid JSON.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("space only") << QByteArray(" \n");
    QTest::newRow("byte order mark only") << QByteArray("\xEF\xBB\xBF");
    QTest::newRow("scalar") << QByteArray("1");
    QTest::newRow("top-level array") << QByteArray(R"([{"backgrounds":[]}])");
    QTest::newRow("trailing garbage") << QByteArray(R"({"backgrounds":[]} x)");
    QTest::newRow("second document") << QByteArray(R"({"backgrounds":[]}{})");
    const QByteArray whole = withItem(validItem);
    for (const qsizetype cut : {1, 2, 14, 16, 17, 22, 50, 120, 140, 150, 151})
        QTest::addRow("cut at %lld", static_cast<long long>(cut)) << whole.left(cut);
    QTest::newRow("cut in key") << QByteArray(R"({"backgr)");
    QTest::newRow("cut after escape") << QByteArray(R"({"a\)");
    QTest::newRow("cut after second escape") << QByteArray(R"({"a\n\)");
    QTest::newRow("cut in unicode escape") << QByteArray(R"({"a\u00)");
    QTest::newRow("cut after quote") << QByteArray(R"({"a")");
    QTest::newRow("cut in number") << QByteArray(R"({"a":12)");
    QTest::newRow("cut in literal") << QByteArray(R"({"a":nul)");
    for (const char *literal : {"null", "true", "false"})
        QTest::addRow("cut after %s", literal) << R"({"a":)" + QByteArray(literal);
    QTest::newRow("bad unicode escape") << withTitle(R"("\u12G4")");
    QTest::newRow("short unicode escape") << withTitle(R"("\u12")");
    QTest::newRow("escaped byte then continuation") << withTitle("\"\\\xc3\xa9\"");
    for (const char *bad : {"\x80", "\xc0\x80", "\xc1\xbf", "\xe0\x80\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                            "\xf5\x80\x80\x80", "\xff", "\xe2\x82", "\xe2\x82x", "\xf0\x9f\x8c"}) {
        QTest::addRow("invalid UTF-8 %s", QByteArray(bad).toHex().constData())
            << withTitle("\"a" + QByteArray(bad) + "\"");
    }
    QTest::newRow("invalid UTF-8 in key") << QByteArray("{\"\xff\":1}");
    QTest::newRow("invalid UTF-8 outside strings") << QByteArray("{\xc3\xa9}");
    for (const char *literal : {"nul", "nulx", "tru", "trUe", "fals", "falsey", "nulll", "True"})
        QTest::addRow("literal %s", literal) << withItem(QByteArray(validItem).replace("true", literal));
    QTest::newRow("missing colon") << QByteArray(R"({"backgrounds" []})");
    QTest::newRow("missing comma in object") << QByteArray(R"({"backgrounds":[] "a":1})");
    QTest::newRow("missing comma in array") << QByteArray(R"({"backgrounds":[1 2]})");
    QTest::newRow("comma before end of array") << QByteArray(R"({"backgrounds":[1,]})");
    QTest::newRow("comma before end of object") << QByteArray(R"({"backgrounds":[],})");
    QTest::newRow("comma as value") << QByteArray(R"({"backgrounds":,})");
    QTest::newRow("no value") << QByteArray(R"({"backgrounds":})");
    QTest::newRow("comma first in array") << QByteArray(R"({"backgrounds":[,1]})");
    QTest::newRow("comma first in object") << QByteArray(R"({,"backgrounds":[]})");
    QTest::newRow("key not a string") << QByteArray(R"({backgrounds:[]})");
    QTest::newRow("single quotes") << QByteArray(R"({'backgrounds':[]})");
    QTest::newRow("comment") << QByteArray("{\"backgrounds\":[] /* c */}");
    QTest::newRow("mismatched bracket") << QByteArray(R"({"backgrounds":[}})");
    for (const int depth : {1022, 1023, 1024, 1025})
        QTest::addRow("nested %d deep", depth) << nested(depth);
    QTest::newRow("syntax error after a damaged item") << withItem(R"({"id":1})").replace("]}", "]");
    // Valid JSON of the wrong shape.
    QTest::newRow("no backgrounds") << QByteArray(R"({"pending":null})");
    QTest::newRow("backgrounds not a list") << QByteArray(R"({"backgrounds":{}})");
    QTest::newRow("backgrounds null") << QByteArray(R"({"backgrounds":null})");
    QTest::newRow("item not an object") << withItem(validItem + ",[]");
    QTest::newRow("item null") << withItem("null");
    QTest::newRow("second item broken, third too") << withItem(validItem + R"(,{"id":1},{})");
    for (const char *key : {"id", "title", "prompt", "file", "moving", "created"}) {
        QTest::addRow("no %s", key) << withItem(changedItem(key, std::nullopt));
        for (const char *wrong : {"null", "\"1\"", "1", "true", "[]", "{}"})
            QTest::addRow("%s as %s", key, wrong) << withItem(changedItem(key, wrong));
    }
    for (const char *wrong : {"null", "\"true\"", "1", "[]", "{}"})
        QTest::addRow("looped as %s", wrong)
            << withItem(QByteArray(validItem).replace("}", ",\"looped\":" + QByteArray(wrong) + "}"));
    QTest::newRow("id not a UUID") << withItem(QByteArray(validItem).replace("3f2504e0", "3f2504eg"));
    QTest::newRow("id too long") << withItem(QByteArray(validItem).replace("3f2504e0", "3f2504e00"));
    for (const char *pending :
         {"1", "\"x\"", "[]", "{}", "[1]", "[[]]", R"([{"id":"j","title":"t","prompt":"p"},{"id":"k"}])",
          R"([{"id":"j","title":"t","prompt":"p"},null])", R"({"id":"j","title":"t"})",
          R"({"id":"j","title":"t","prompt":1})", R"({"id":"j","title":"t","prompt":"p","provider":1})",
          R"({"id":"j","title":"t","prompt":"p","downloadedFile":[]})",
          R"({"id":"j","title":"t","prompt":"p","submitted":"today"})"}) {
        QTest::addRow("pending %s", pending) << R"({"backgrounds":[],"pending":)" + QByteArray(pending) + "}";
    }
    QTest::newRow("pending broken, item broken") << QByteArray(R"({"pending":1,"backgrounds":[{}]})");
}

void CatalogCodecTest::decoderMatchesQJsonDocument()
{
    QFETCH(QByteArray, json);
    const QString difference = disagreement(json);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void CatalogCodecTest::generatedDocumentsMatch()
{
    Generator generate(20240611);
    int accepted = 0;
    for (int round = 0; round < 300; ++round) {
        QByteArray json = generate.document(generate.catalog());
        const int damages = generate.chance(50) ? generate.below(3) + 1 : 0;
        for (int i = 0; i < damages; ++i)
            json = generate.damage(json);
        const QString difference = disagreement(json);
        QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(difference)));
        accepted += outcomeOf(decodeCatalog, json).catalog.has_value();
    }
    // Both sides of the comparison must have been exercised.
    QVERIFY2(accepted > 50 && accepted < 250, qPrintable(QString::number(accepted)));

    // Short runs of JSON's own characters, alone or inside a catalog, for the grammar's corners.
    static const char alphabet[] = "{}[]:,\" \\u019aAeE.-+nultrfs/\t\n\xc3\xa9\xff\xed\xa0\x80\xf0\x9f\x8c\x85";
    for (int round = 0; round < 300; ++round) {
        QByteArray soup;
        for (int n = generate.below(30); n > 0; --n)
            soup += alphabet[generate.below(sizeof alphabet - 1)];
        switch (generate.below(4)) {
        case 1:
            soup = R"({"backgrounds":[)" + soup + "]}";
            break;
        case 2:
            soup = R"({"backgrounds":[],)" + soup + "}";
            break;
        case 3:
            soup = withItem(validItem.left(generate.below(static_cast<int>(validItem.size()))) + soup);
            break;
        default:
            break;
        }
        const QString difference = disagreement(soup);
        QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("soup %1: %2").arg(round).arg(difference)));
    }
}

void CatalogCodecTest::encoderWritesExactText()
{
    Catalog catalog;
    catalog.backgrounds.append(Background{QUuid::fromString(u"3f2504e0-4f89-41d3-9d3a-0c04fc0d5a77"),
                                          QChar(0xFEFF) + QStringLiteral("a\"b\\c/d\u001f\n\u00e9\u2014")
                                              + QString::fromUtf8("🌅") + QChar(0xD800),
                                          QStringLiteral("p"), QStringLiteral("f.png"), true, 819000123.456789, false});
    catalog.backgrounds.append(
        Background{QUuid::fromString(u"00000000-0000-0000-0000-0000000000ff"), {}, {}, {}, false, 788918400, {}});
    catalog.pending = {PendingVideo{QStringLiteral("interactions/abc"), QStringLiteral("t"), QStringLiteral("p"),
                                    QStringLiteral("google"), std::nullopt}};
    const QByteArray expected =
        R"({"backgrounds":[{"id":"3F2504E0-4F89-41D3-9D3A-0C04FC0D5A77","title":"\ufeffa\"b\\c/d\u001f\n)"
        "\xc3\xa9\xe2\x80\x94\xf0\x9f\x8c\x85"
        R"(\ud800","prompt":"p","file":"f.png","moving":true,"created":819000123.456789,"looped":false},)"
        R"({"id":"00000000-0000-0000-0000-0000000000FF","title":"","prompt":"","file":"","moving":false,)"
        R"("created":788918400}],"pending":{"id":"interactions/abc","title":"t","prompt":"p","provider":"google"}})";
    QCOMPARE(encodeCatalog(catalog), expected);

    // Several jobs as a list, which an earlier version refuses to open instead of dropping all but one.
    catalog.backgrounds.clear();
    catalog.pending.append(PendingVideo{QStringLiteral("interactions/def"), QStringLiteral("u"), QStringLiteral("q"),
                                        std::nullopt, QStringLiteral("D.mp4"), 1.5});
    QCOMPARE(encodeCatalog(catalog),
             QByteArray(R"({"backgrounds":[],"pending":[{"id":"interactions/abc","title":"t","prompt":"p",)"
                        R"("provider":"google"},{"id":"interactions/def","title":"u","prompt":"q",)"
                        R"("downloadedFile":"D.mp4","submitted":1.5}]})"));
}

void CatalogCodecTest::encoderOutputReadsBackThroughQJsonDocument()
{
    Generator generate(7);
    for (int round = 0; round < 200; ++round) {
        const Catalog catalog = generate.catalog();
        const QByteArray json = encodeCatalog(catalog);
        QJsonParseError error;
        (void)QJsonDocument::fromJson(json, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(printable(json)));
        const Catalog back = referenceDecode(json);
        QVERIFY2(identical(back, catalog), qPrintable(printable(json)));
        QVERIFY2(identical(decodeCatalog(json), catalog), qPrintable(printable(json)));
    }
}

QTEST_GUILESS_MAIN(CatalogCodecTest)
#include "tst_catalogcodec.moc"
