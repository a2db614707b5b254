#include "CatalogCodec.h"

#include "Error.h"
#include "JsonReader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

// The catalog is rewritten whole at every change and read at every start, so both
// directions work on the bytes directly: the encoder fills one buffer of the exact size,
// and the decoder builds the records while it reads.

using namespace Qt::StringLiterals;
using namespace std::string_view_literals;

namespace {

// JSON keys, shared by reading and writing.
constexpr auto kBackgrounds = "backgrounds"_L1;
constexpr auto kPending = "pending"_L1;
constexpr auto kId = "id"_L1;
constexpr auto kTitle = "title"_L1;
constexpr auto kPrompt = "prompt"_L1;
constexpr auto kFile = "file"_L1;
constexpr auto kMoving = "moving"_L1;
constexpr auto kCreated = "created"_L1;
constexpr auto kLooped = "looped"_L1;
constexpr auto kProvider = "provider"_L1;
constexpr auto kDownloadedFile = "downloadedFile"_L1;
constexpr auto kSubmitted = "submitted"_L1;
// Added with the spending ledger; earlier versions ignore it.
constexpr auto kSpending = "spending"_L1;

// ---- Encoding ----

// Counts the bytes, so that the writer can fill a buffer of exactly that size.
class SizeSink
{
public:
    void put(char) { ++m_size; }
    void put(std::string_view bytes) { m_size += static_cast<qsizetype>(bytes.size()); }
    void putAscii(QStringView text) { m_size += text.size(); }
    [[nodiscard]] qsizetype size() const { return m_size; }

private:
    qsizetype m_size = 0;
};

class WriteSink
{
public:
    explicit WriteSink(char *out)
        : m_out(out)
    {
    }
    void put(char c) { *m_out++ = c; }
    void put(std::string_view bytes)
    {
        std::memcpy(m_out, bytes.data(), bytes.size());
        m_out += bytes.size();
    }
    void putAscii(QStringView text)
    {
        const char16_t *units = text.utf16();
        for (qsizetype i = 0; i < text.size(); ++i)
            m_out[i] = static_cast<char>(units[i]);
        m_out += text.size();
    }
    [[nodiscard]] const char *position() const { return m_out; }

private:
    char *m_out;
};

// True when every unit is written as the one ASCII byte it is; one branch-free pass.
bool isPlainAscii(QStringView text)
{
    const char16_t *units = text.utf16();
    unsigned special = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = units[i];
        special |= static_cast<unsigned>(unit < 0x20) | (unit >= 0x80) | (unit == u'"') | (unit == u'\\');
    }
    return special == 0;
}

template<typename Sink>
void putEscaped(Sink &sink, QStringView text)
{
    static constexpr char hex[] = "0123456789abcdef";
    const auto putUnitEscape = [&sink](char16_t unit) {
        const char escape[] = {'\\',           'u', hex[unit >> 12], hex[(unit >> 8) & 0xF], hex[(unit >> 4) & 0xF],
                               hex[unit & 0xF]};
        sink.put(std::string_view(escape, sizeof escape));
    };
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    while (p < end) {
        const char16_t unit = *p++;
        if (unit < 0x80) {
            switch (unit) {
            case u'"':
                sink.put(R"(\")"sv);
                break;
            case u'\\':
                sink.put(R"(\\)"sv);
                break;
            case u'\b':
                sink.put(R"(\b)"sv);
                break;
            case u'\f':
                sink.put(R"(\f)"sv);
                break;
            case u'\n':
                sink.put(R"(\n)"sv);
                break;
            case u'\r':
                sink.put(R"(\r)"sv);
                break;
            case u'\t':
                sink.put(R"(\t)"sv);
                break;
            default:
                if (unit < 0x20)
                    putUnitEscape(unit);
                else
                    sink.put(static_cast<char>(unit));
            }
        } else if (unit < 0x800) {
            sink.put(static_cast<char>(0xC0 | unit >> 6));
            sink.put(static_cast<char>(0x80 | (unit & 0x3F)));
        } else if (QChar::isHighSurrogate(unit) && p < end && QChar::isLowSurrogate(*p)) {
            const char32_t codePoint = QChar::surrogateToUcs4(unit, *p++);
            sink.put(static_cast<char>(0xF0 | codePoint >> 18));
            sink.put(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
            sink.put(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
            sink.put(static_cast<char>(0x80 | (codePoint & 0x3F)));
        } else if (QChar::isSurrogate(unit) || unit == 0xFEFF) {
            // UTF-8 cannot carry half a pair, and QString::fromUtf8 drops a byte order mark
            // that starts a string; the escape keeps the text exactly as it was.
            putUnitEscape(unit);
        } else {
            sink.put(static_cast<char>(0xE0 | unit >> 12));
            sink.put(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
            sink.put(static_cast<char>(0x80 | (unit & 0x3F)));
        }
    }
}

template<typename Sink>
void putString(Sink &sink, QStringView text)
{
    sink.put('"');
    if (isPlainAscii(text))
        sink.putAscii(text);
    else
        putEscaped(sink, text);
    sink.put('"');
}

// The shortest form that reads back as the same double.
template<typename Sink>
void putNumber(Sink &sink, double number)
{
    // JSON has no infinities or NaN, and a zero reads back without its sign anyway; a value
    // no clock or catalog can give is written as 0 rather than make the file unreadable.
    if (!std::isfinite(number) || number == 0) {
        sink.put('0');
        return;
    }
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    sink.put(std::string_view(digits, result.ptr));
}

// The upper-case 8-4-4-4-12 form, as `uuidText` gives it, without a temporary string.
template<typename Sink>
void putUuid(Sink &sink, const QUuid &id)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const unsigned char bytes[16] = {
        static_cast<unsigned char>(id.data1 >> 24),
        static_cast<unsigned char>(id.data1 >> 16),
        static_cast<unsigned char>(id.data1 >> 8),
        static_cast<unsigned char>(id.data1),
        static_cast<unsigned char>(id.data2 >> 8),
        static_cast<unsigned char>(id.data2),
        static_cast<unsigned char>(id.data3 >> 8),
        static_cast<unsigned char>(id.data3),
        id.data4[0],
        id.data4[1],
        id.data4[2],
        id.data4[3],
        id.data4[4],
        id.data4[5],
        id.data4[6],
        id.data4[7],
    };
    char text[38];
    char *out = text;
    *out++ = '"';
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *out++ = '-';
        *out++ = hex[bytes[i] >> 4];
        *out++ = hex[bytes[i] & 0xF];
    }
    *out++ = '"';
    sink.put(std::string_view(text, sizeof text));
}

template<typename Sink>
void putCatalog(Sink &sink, const Catalog &catalog)
{
    sink.put(R"({"backgrounds":[)"sv);
    bool first = true;
    for (const Background &item : catalog.backgrounds) {
        sink.put(first ? R"({"id":)"sv : R"(,{"id":)"sv);
        first = false;
        putUuid(sink, item.id);
        sink.put(R"(,"title":)"sv);
        putString(sink, item.title);
        sink.put(R"(,"prompt":)"sv);
        putString(sink, item.prompt);
        sink.put(R"(,"file":)"sv);
        putString(sink, item.file);
        sink.put(item.moving ? R"(,"moving":true,"created":)"sv : R"(,"moving":false,"created":)"sv);
        putNumber(sink, item.created);
        if (item.looped)
            sink.put(*item.looped ? R"(,"looped":true)"sv : R"(,"looped":false)"sv);
        if (item.spending) {
            sink.put(R"(,"spending":)"sv);
            putUuid(sink, *item.spending);
        }
        sink.put('}');
    }
    sink.put(']');
    // One job is written as the object earlier versions read, so that they resume it; several
    // as a list, which they refuse to open rather than save over and lose.
    const qsizetype jobs = catalog.pending.size();
    if (jobs > 0)
        sink.put(jobs == 1 ? R"(,"pending":)"sv : R"(,"pending":[)"sv);
    for (qsizetype index = 0; index < jobs; ++index) {
        const PendingVideo &job = catalog.pending.at(index);
        sink.put(index == 0 ? R"({"id":)"sv : R"(,{"id":)"sv);
        putString(sink, job.id);
        sink.put(R"(,"title":)"sv);
        putString(sink, job.title);
        sink.put(R"(,"prompt":)"sv);
        putString(sink, job.prompt);
        if (job.provider) {
            sink.put(R"(,"provider":)"sv);
            putString(sink, *job.provider);
        }
        if (job.downloadedFile) {
            sink.put(R"(,"downloadedFile":)"sv);
            putString(sink, *job.downloadedFile);
        }
        if (job.submitted) {
            sink.put(R"(,"submitted":)"sv);
            putNumber(sink, *job.submitted);
        }
        if (job.spending) {
            sink.put(R"(,"spending":)"sv);
            putUuid(sink, *job.spending);
        }
        sink.put('}');
    }
    if (jobs > 1)
        sink.put(']');
    sink.put('}');
}

// ---- Decoding ----

using JsonKind = JsonReader::Kind;
using JsonText = JsonReader::Text;
using JsonValue = JsonReader::Value;

[[noreturn]] void damaged(const QString &where, const QString &what)
{
    throw Error(QStringLiteral("The library catalog is damaged: %1 %2.").arg(where, what));
}

QString itemPlace(qsizetype index)
{
    return QStringLiteral("item %1").arg(index + 1);
}

QString jobPlace(qsizetype index)
{
    return index < 0 ? QStringLiteral("the pending video job") : QStringLiteral("video job %1").arg(index + 1);
}

const QString &catalogPlace()
{
    static const QString place = QStringLiteral("the catalog");
    return place;
}

// One member of an object as read; the last occurrence of a key wins.
struct Field
{
    bool present = false;
    JsonValue value;
};

// Checks fields in the order the format lists them, so that the first fault is the one named.
class FieldCheck
{
public:
    explicit FieldCheck(qsizetype item, bool job = false)
        : m_item(item)
        , m_job(job)
    {
    }

    const JsonValue &required(const Field &field, QLatin1StringView key) const
    {
        if (!field.present)
            fail(QStringLiteral("has no “%1”").arg(key));
        return field.value;
    }

    JsonText text(const Field &field, QLatin1StringView key) const { return asText(required(field, key), key); }

    std::optional<QString> optionalString(const Field &field, QLatin1StringView key) const
    {
        if (!field.present || field.value.kind == JsonKind::Null)
            return std::nullopt;
        return asText(field.value, key).toString();
    }

    bool boolean(const Field &field, QLatin1StringView key) const { return asBool(required(field, key), key); }

    std::optional<bool> optionalBoolean(const Field &field, QLatin1StringView key) const
    {
        if (!field.present || field.value.kind == JsonKind::Null)
            return std::nullopt;
        return asBool(field.value, key);
    }

    double number(const Field &field, QLatin1StringView key) const { return asNumber(required(field, key), key); }

    std::optional<double> optionalNumber(const Field &field, QLatin1StringView key) const
    {
        if (!field.present || field.value.kind == JsonKind::Null)
            return std::nullopt;
        return asNumber(field.value, key);
    }

    [[noreturn]] void fail(const QString &what) const { damaged(m_job ? jobPlace(m_item) : itemPlace(m_item), what); }

private:
    double asNumber(const JsonValue &value, QLatin1StringView key) const
    {
        if (value.kind != JsonKind::Number)
            fail(QStringLiteral("has a “%1” that is not a number").arg(key));
        return value.number;
    }

    JsonText asText(const JsonValue &value, QLatin1StringView key) const
    {
        if (value.kind != JsonKind::String)
            fail(QStringLiteral("has a “%1” that is not text").arg(key));
        return value.text;
    }

    bool asBool(const JsonValue &value, QLatin1StringView key) const
    {
        if (value.kind != JsonKind::Bool)
            fail(QStringLiteral("has a “%1” that is not true or false").arg(key));
        return value.boolean;
    }

    qsizetype m_item;
    bool m_job;
};

QUuid readUuid(const JsonText &text, const FieldCheck &check, QLatin1StringView key = kId)
{
    // fromString gives the nil UUID for text it cannot parse, so the nil UUID's own text is
    // told apart from a failure by its form.
    static constexpr QLatin1StringView nilText("00000000-0000-0000-0000-000000000000");
    QUuid id;
    qsizetype size = 0;
    bool nil = false;
    if (text.isPlainAscii()) {
        const QByteArrayView bytes = text.bytes();
        const QLatin1StringView latin1(bytes.data(), bytes.size());
        id = QUuid::fromString(latin1);
        size = bytes.size();
        nil = latin1 == nilText;
    } else {
        const QString string = text.toString();
        id = QUuid::fromString(string);
        size = string.size();
        nil = string == nilText;
    }
    // fromString also takes braces; the file holds the bare 36-character form only.
    if ((id.isNull() && !nil) || size != 36)
        check.fail(QStringLiteral("has %1 “%2” that is not a UUID").arg(key == kId ? u"an" : u"a", key));
    return id;
}

std::optional<QUuid> optionalUuid(const Field &field, QLatin1StringView key, const FieldCheck &check)
{
    const std::optional<QString> text = check.optionalString(field, key);
    if (!text)
        return std::nullopt;
    return readUuid(field.value.text, check, key);
}

// The fields of one item object, kept as views until the item is complete.
class ItemHandler final : public JsonReader::Handler
{
public:
    void member(const JsonText &key, const JsonValue &value) override
    {
        if (Field *field = fieldFor(key))
            *field = {true, value};
    }

    Background take(qsizetype index) const
    {
        const FieldCheck check(index);
        Background item;
        item.id = readUuid(check.text(m_id, kId), check);
        item.title = check.text(m_title, kTitle).toString();
        item.prompt = check.text(m_prompt, kPrompt).toString();
        item.file = check.text(m_file, kFile).toString();
        item.moving = check.boolean(m_moving, kMoving);
        item.created = check.number(m_created, kCreated);
        item.looped = check.optionalBoolean(m_looped, kLooped);
        item.spending = optionalUuid(m_spending, kSpending, check);
        return item;
    }

private:
    Field *fieldFor(const JsonText &key)
    {
        using Entry = std::pair<QLatin1StringView, Field ItemHandler::*>;
        static constexpr Entry fields[] = {{kId, &ItemHandler::m_id},         {kTitle, &ItemHandler::m_title},
                                           {kPrompt, &ItemHandler::m_prompt}, {kFile, &ItemHandler::m_file},
                                           {kMoving, &ItemHandler::m_moving}, {kCreated, &ItemHandler::m_created},
                                           {kLooped, &ItemHandler::m_looped}, {kSpending, &ItemHandler::m_spending}};
        for (const auto &[name, field] : fields) {
            if (key == name)
                return &(this->*field);
        }
        return nullptr;
    }

    Field m_id, m_title, m_prompt, m_file, m_moving, m_created, m_looped, m_spending;
};

// The "backgrounds" list: items are built as they end, until the first fault.
class ItemsHandler final : public JsonReader::Handler
{
public:
    Handler *elementHandler(qsizetype) override
    {
        if (m_error)
            return nullptr;
        m_item = ItemHandler();
        return &m_item;
    }

    void element(qsizetype index, const JsonValue &value) override
    {
        if (m_error)
            return;
        try {
            if (value.kind != JsonKind::Object)
                damaged(itemPlace(index), QStringLiteral("is not an object"));
            m_items.append(m_item.take(index));
        } catch (const Error &error) {
            m_error = error;
            m_items = {};
        }
    }

    QList<Background> take()
    {
        if (m_error)
            throw *m_error;
        return std::move(m_items);
    }

private:
    ItemHandler m_item;
    QList<Background> m_items;
    std::optional<Error> m_error;
};

class JobHandler final : public JsonReader::Handler
{
public:
    void member(const JsonText &key, const JsonValue &value) override
    {
        using Entry = std::pair<QLatin1StringView, Field JobHandler::*>;
        static constexpr Entry fields[] = {{kId, &JobHandler::m_id},
                                           {kTitle, &JobHandler::m_title},
                                           {kPrompt, &JobHandler::m_prompt},
                                           {kProvider, &JobHandler::m_provider},
                                           {kDownloadedFile, &JobHandler::m_downloadedFile},
                                           {kSubmitted, &JobHandler::m_submitted},
                                           {kSpending, &JobHandler::m_spending}};
        for (const auto &[name, field] : fields) {
            if (key == name) {
                this->*field = {true, value};
                return;
            }
        }
    }

    /// `index` is the job's place in a list, or -1 for the single job.
    PendingVideo take(qsizetype index) const
    {
        const FieldCheck check(index, true);
        PendingVideo job;
        job.id = check.text(m_id, kId).toString();
        job.title = check.text(m_title, kTitle).toString();
        job.prompt = check.text(m_prompt, kPrompt).toString();
        job.provider = check.optionalString(m_provider, kProvider);
        job.downloadedFile = check.optionalString(m_downloadedFile, kDownloadedFile);
        job.submitted = check.optionalNumber(m_submitted, kSubmitted);
        job.spending = optionalUuid(m_spending, kSpending, check);
        return job;
    }

private:
    Field m_id, m_title, m_prompt, m_provider, m_downloadedFile, m_submitted, m_spending;
};

// "pending" as a list of jobs; a single object is read by `JobHandler` alone.
class JobsHandler final : public JsonReader::Handler
{
public:
    Handler *elementHandler(qsizetype) override
    {
        if (m_error)
            return nullptr;
        m_job = JobHandler();
        return &m_job;
    }

    void element(qsizetype index, const JsonValue &value) override
    {
        if (m_error)
            return;
        try {
            if (value.kind != JsonKind::Object)
                damaged(jobPlace(index), QStringLiteral("is not an object"));
            m_jobs.append(m_job.take(index));
        } catch (const Error &error) {
            m_error = error;
            m_jobs = {};
        }
    }

    QList<PendingVideo> take()
    {
        if (m_error)
            throw *m_error;
        return std::move(m_jobs);
    }

private:
    JobHandler m_job;
    QList<PendingVideo> m_jobs;
    std::optional<Error> m_error;
};

// The top-level object. Faults in the structure are reported only once the whole
// document has proved to be valid JSON, in the order the format lists its parts.
class CatalogHandler final : public JsonReader::Handler
{
public:
    Handler *memberHandler(const JsonText &key) override
    {
        if (key == kBackgrounds) {
            m_items = ItemsHandler();
            return &m_items;
        }
        if (key == kPending) {
            // Either form may come; both handlers read, and the kind seen at the end picks one.
            m_job = JobHandler();
            m_jobs = JobsHandler();
            return &m_pendingHandler;
        }
        return nullptr;
    }

    void member(const JsonText &key, const JsonValue &value) override
    {
        if (key == kBackgrounds)
            m_backgrounds = value.kind;
        else if (key == kPending)
            m_pending = value.kind;
    }

    Catalog take()
    {
        if (!m_backgrounds)
            damaged(catalogPlace(), QStringLiteral("has no “backgrounds”"));
        if (*m_backgrounds != JsonKind::Array)
            damaged(catalogPlace(), QStringLiteral("has a “backgrounds” that is not a list"));
        Catalog catalog;
        catalog.backgrounds = m_items.take();
        if (m_pending && *m_pending == JsonKind::Object)
            catalog.pending = {m_job.take(-1)};
        else if (m_pending && *m_pending == JsonKind::Array)
            catalog.pending = m_jobs.take();
        else if (m_pending && *m_pending != JsonKind::Null)
            damaged(jobPlace(-1), QStringLiteral("is neither an object nor a list"));
        return catalog;
    }

private:
    // Hands an object's members to the single job and a list's elements to the list.
    class PendingHandler final : public JsonReader::Handler
    {
    public:
        explicit PendingHandler(CatalogHandler &owner)
            : m_owner(owner)
        {
        }
        void member(const JsonText &key, const JsonValue &value) override { m_owner.m_job.member(key, value); }
        Handler *elementHandler(qsizetype index) override { return m_owner.m_jobs.elementHandler(index); }
        void element(qsizetype index, const JsonValue &value) override { m_owner.m_jobs.element(index, value); }

    private:
        CatalogHandler &m_owner;
    };

    std::optional<JsonKind> m_backgrounds;
    std::optional<JsonKind> m_pending;
    ItemsHandler m_items;
    JobHandler m_job;
    JobsHandler m_jobs;
    PendingHandler m_pendingHandler{*this};
};

} // namespace

QByteArray encodeCatalog(const Catalog &catalog)
{
    SizeSink size;
    putCatalog(size, catalog);
    QByteArray bytes(size.size(), Qt::Uninitialized);
    WriteSink writer(bytes.data());
    putCatalog(writer, catalog);
    Q_ASSERT(writer.position() == bytes.constData() + bytes.size());
    return bytes;
}

Catalog decodeCatalog(const QByteArray &bytes)
{
    CatalogHandler handler;
    JsonKind kind;
    try {
        kind = JsonReader(bytes).document(handler);
    } catch (const JsonSyntaxError &syntax) {
        throw Error(QStringLiteral("The library catalog is not valid JSON: %1 at byte %2.")
                        .arg(syntax.error().errorString())
                        .arg(syntax.error().offset));
    }
    if (kind != JsonKind::Object)
        damaged(catalogPlace(), QStringLiteral("is not a JSON object"));
    return handler.take();
}
