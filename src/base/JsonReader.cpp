#include "JsonReader.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

// Where QJsonDocument is lenient or reports an odd offset, this reader does the same on
// purpose: catalogs that loaded before must load now, and error texts must not move.

namespace {

constexpr int nestingLimit = 1024;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Bytes a string holds as they are: ASCII other than the quote and the backslash.
bool isPlain(char c)
{
    return static_cast<unsigned char>(c) < 0x80 && c != '"' && c != '\\';
}

// Skips plain bytes eight at a time; strings are most of a catalog.
const char *skipPlain(const char *p, const char *end)
{
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101;
        constexpr std::uint64_t highs = 0x8080808080808080;
        // The lowest flagged byte is exactly the first zero byte of v.
        const auto zeroBytes = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            const std::uint64_t special = zeroBytes(word ^ (ones * '"')) | zeroBytes(word ^ (ones * '\\'))
                | (word & highs);
            if (special != 0)
                return p + std::countr_zero(special) / 8;
            p += 8;
        }
    }
    while (p < end && isPlain(*p))
        ++p;
    return p;
}

// The length of the well-formed UTF-8 sequence starting with the non-ASCII byte at p, or 0.
// Overlong forms, surrogates and values past U+10FFFF are refused; noncharacters are not.
int utf8Length(const char *p, const char *end, char32_t *codePoint = nullptr)
{
    const auto lead = static_cast<unsigned char>(*p);
    int length;
    char32_t least;
    char32_t value;
    if (lead < 0xC2)
        return 0;
    if (lead < 0xE0) {
        length = 2;
        least = 0x80;
        value = lead & 0x1F;
    } else if (lead < 0xF0) {
        length = 3;
        least = 0x800;
        value = lead & 0x0F;
    } else if (lead < 0xF5) {
        length = 4;
        least = 0x10000;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (end - p < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(p[i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < least || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return 0;
    if (codePoint)
        *codePoint = value;
    return length;
}

} // namespace

JsonSyntaxError::JsonSyntaxError(QJsonParseError::ParseError error, qsizetype offset)
    : m_error{static_cast<int>(offset), error}
{
}

QString JsonReader::Text::toString() const
{
    const qsizetype size = m_end - m_begin;
    if (!m_escaped)
        return m_ascii ? QString::fromLatin1(m_begin, size) : QString::fromUtf8(m_begin, size);

    // Every form takes at least as many bytes as the UTF-16 units it stands for.
    QString text(size, Qt::Uninitialized);
    auto *const first = reinterpret_cast<char16_t *>(text.data());
    char16_t *out = first;
    const char *p = m_begin;
    while (p < m_end) {
        const char *plainEnd = skipPlain(p, m_end);
        while (p < plainEnd)
            *out++ = static_cast<unsigned char>(*p++);
        if (p == m_end)
            break;
        const auto c = static_cast<unsigned char>(*p);
        if (c == '\\') {
            const auto escaped = static_cast<unsigned char>(p[1]);
            p += 2;
            switch (escaped) {
            case 'b':
                *out++ = u'\b';
                break;
            case 'f':
                *out++ = u'\f';
                break;
            case 'n':
                *out++ = u'\n';
                break;
            case 'r':
                *out++ = u'\r';
                break;
            case 't':
                *out++ = u'\t';
                break;
            case 'u':
                // One UTF-16 unit each: a pair written as two escapes joins up by itself,
                // a lone half stays as it is.
                *out++ = static_cast<char16_t>(hexValue(p[0]) << 12 | hexValue(p[1]) << 8 | hexValue(p[2]) << 4
                                               | hexValue(p[3]));
                p += 4;
                break;
            default:
                // '"', '\\', '/', and any other byte, which stands for itself.
                *out++ = escaped;
                break;
            }
        } else {
            char32_t codePoint = 0;
            p += utf8Length(p, m_end, &codePoint);
            if (QChar::requiresSurrogates(codePoint)) {
                *out++ = QChar::highSurrogate(codePoint);
                *out++ = QChar::lowSurrogate(codePoint);
            } else {
                *out++ = static_cast<char16_t>(codePoint);
            }
        }
    }
    text.truncate(out - first);
    return text;
}

bool JsonReader::Text::operator==(QLatin1StringView ascii) const
{
    if (!m_escaped)
        return bytes() == QByteArrayView(ascii.data(), ascii.size());
    return toString() == ascii;
}

JsonReader::Handler *JsonReader::Handler::memberHandler(const Text &)
{
    return nullptr;
}

void JsonReader::Handler::member(const Text &, const Value &) {}

JsonReader::Handler *JsonReader::Handler::elementHandler(qsizetype)
{
    return nullptr;
}

void JsonReader::Handler::element(qsizetype, const Value &) {}

JsonReader::JsonReader(QByteArrayView bytes)
    : m_begin(bytes.data())
    , m_pos(m_begin)
    , m_end(m_begin + bytes.size())
{
}

void JsonReader::fail(QJsonParseError::ParseError error) const
{
    failAt(error, offset(m_pos));
}

void JsonReader::failAt(QJsonParseError::ParseError error, qsizetype offset) const
{
    throw JsonSyntaxError(error, offset);
}

bool JsonReader::skipSpace()
{
    while (m_pos < m_end && isSpace(*m_pos))
        ++m_pos;
    return m_pos < m_end;
}

// The next structural character, consumed; any other character is consumed as 0.
char JsonReader::nextToken()
{
    if (!skipSpace())
        return 0;
    const char token = *m_pos++;
    switch (token) {
    case '[':
    case '{':
    case ':':
    case ',':
    case ']':
    case '}':
    case '"':
        return token;
    default:
        return 0;
    }
}

JsonReader::Kind JsonReader::document(Handler &handler)
{
    // A byte order mark is skipped only when something follows it.
    if (m_end - m_pos > 3 && std::memcmp(m_pos, "\xEF\xBB\xBF", 3) == 0)
        m_pos += 3;
    Kind kind = Kind::Null;
    switch (nextToken()) {
    case '[':
        array(&handler);
        kind = Kind::Array;
        break;
    case '{':
        object(&handler);
        kind = Kind::Object;
        break;
    default:
        fail(QJsonParseError::IllegalValue);
    }
    if (skipSpace())
        fail(QJsonParseError::GarbageAtEnd);
    return kind;
}

void JsonReader::object(Handler *handler)
{
    if (++m_depth > nestingLimit)
        fail(QJsonParseError::DeepNesting);
    char token = nextToken();
    while (token == '"') {
        const Text key = string();
        if (nextToken() != ':')
            fail(QJsonParseError::MissingNameSeparator);
        if (!skipSpace())
            fail(QJsonParseError::UnterminatedObject);
        const Value member = value(handler ? handler->memberHandler(key) : nullptr);
        if (handler)
            handler->member(key, member);
        token = nextToken();
        if (token != ',')
            break;
        token = nextToken();
        if (token == '}')
            fail(QJsonParseError::MissingObject);
    }
    if (token != '}')
        fail(QJsonParseError::UnterminatedObject);
    --m_depth;
}

void JsonReader::array(Handler *handler)
{
    if (++m_depth > nestingLimit)
        fail(QJsonParseError::DeepNesting);
    if (!skipSpace())
        fail(QJsonParseError::UnterminatedArray);
    if (*m_pos == ']') {
        ++m_pos;
    } else {
        for (qsizetype index = 0;; ++index) {
            if (!skipSpace())
                fail(QJsonParseError::UnterminatedArray);
            const Value element = value(handler ? handler->elementHandler(index) : nullptr);
            if (handler)
                handler->element(index, element);
            const char token = nextToken();
            if (token == ']')
                break;
            if (token != ',')
                fail(skipSpace() ? QJsonParseError::MissingValueSeparator : QJsonParseError::UnterminatedArray);
        }
    }
    --m_depth;
}

// Starts at a character that is not white space.
JsonReader::Value JsonReader::value(Handler *handler)
{
    Value value;
    switch (*m_pos++) {
    case 'n':
        literal("ull", 4);
        break;
    case 't':
        literal("rue", 4);
        value.kind = Kind::Bool;
        value.boolean = true;
        break;
    case 'f':
        literal("alse", 5);
        value.kind = Kind::Bool;
        break;
    case '"':
        value.kind = Kind::String;
        value.text = string();
        break;
    case '[':
        value.kind = Kind::Array;
        array(handler);
        break;
    case '{':
        value.kind = Kind::Object;
        object(handler);
        break;
    case ',':
        fail(QJsonParseError::IllegalValue);
    case ']':
    case '}':
        fail(QJsonParseError::MissingObject);
    default:
        --m_pos;
        value.kind = Kind::Number;
        value.number = number();
        break;
    }
    return value;
}

// The rest of null, true or false; `needed` bytes must remain, one more than the word.
void JsonReader::literal(const char *rest, qsizetype needed)
{
    if (m_end - m_pos < needed)
        fail(QJsonParseError::IllegalValue);
    for (; *rest != '\0'; ++rest) {
        if (*m_pos++ != *rest)
            fail(QJsonParseError::IllegalValue);
    }
}

// Starts after the opening quote and ends after the closing one.
JsonReader::Text JsonReader::string()
{
    Text text;
    text.m_begin = m_pos;
    const char *p = m_pos;
    for (;;) {
        p = skipPlain(p, m_end);
        if (p == m_end)
            failAt(QJsonParseError::UnterminatedString, offset(m_end) + 1);
        const char c = *p;
        if (c == '"') {
            if (m_end - p <= 1)
                failAt(QJsonParseError::UnterminatedString, offset(m_end));
            text.m_end = p;
            m_pos = p + 1;
            return text;
        }
        if (c == '\\') {
            if (m_end - p <= 1)
                failAt(text.m_escaped ? QJsonParseError::IllegalEscapeSequence : QJsonParseError::UnterminatedString,
                       offset(m_end));
            text.m_escaped = true;
            const char escaped = p[1];
            p += 2;
            if (escaped == 'u') {
                if (m_end - p < 4)
                    failAt(QJsonParseError::IllegalEscapeSequence, offset(p));
                for (const char *digitsEnd = p + 4; p < digitsEnd; ++p) {
                    if (hexValue(*p) < 0)
                        failAt(QJsonParseError::IllegalEscapeSequence, offset(p));
                }
            }
            continue;
        }
        text.m_ascii = false;
        const int length = utf8Length(p, m_end);
        if (length == 0)
            failAt(QJsonParseError::IllegalUTF8String, offset(p));
        p += length;
    }
}

// Scans what the JSON grammar allows and lets the conversion judge it, as QJsonDocument
// does: so "1." and ".5" are taken, and numbers too large or too small for a double are not.
double JsonReader::number()
{
    const char *const start = m_pos;
    const auto skipDigits = [this] {
        while (m_pos < m_end && isDigit(*m_pos))
            ++m_pos;
    };
    if (m_pos < m_end && *m_pos == '-')
        ++m_pos;
    if (m_pos < m_end && *m_pos == '0')
        ++m_pos;
    else
        skipDigits();
    if (m_pos < m_end && *m_pos == '.') {
        ++m_pos;
        skipDigits();
    }
    if (m_pos < m_end && (*m_pos == 'e' || *m_pos == 'E')) {
        ++m_pos;
        if (m_pos < m_end && (*m_pos == '-' || *m_pos == '+'))
            ++m_pos;
        skipDigits();
    }
    if (m_pos >= m_end)
        fail(QJsonParseError::TerminationByNumber);

    double number = 0;
    const auto [end, error] = std::from_chars(start, m_pos, number);
    if (error != std::errc() || end != m_pos || !std::isfinite(number))
        fail(QJsonParseError::IllegalNumber);
    if (number == 0) {
        // A mantissa with a non-zero digit that came out as zero has underflowed.
        for (const char *p = start; p < m_pos && *p != 'e' && *p != 'E'; ++p) {
            if (*p >= '1' && *p <= '9')
                fail(QJsonParseError::IllegalNumber);
        }
        // Integral numbers are kept as integers there, which have no negative zero.
        return 0;
    }
    return number;
}
