#pragma once

#include <QByteArrayView>
#include <QJsonParseError>
#include <QLatin1StringView>
#include <QString>

#include <exception>

/// Malformed JSON, described as QJsonDocument::fromJson describes the same bytes.
class JsonSyntaxError : public std::exception
{
public:
    JsonSyntaxError(QJsonParseError::ParseError error, qsizetype offset);

    [[nodiscard]] const QJsonParseError &error() const noexcept { return m_error; }
    [[nodiscard]] const char *what() const noexcept override { return "malformed JSON"; }

private:
    QJsonParseError m_error;
};

/// @brief Reads JSON straight into the caller's records, without building a document.
///
/// It accepts exactly what QJsonDocument::fromJson accepts (its leniencies included: a
/// leading byte order mark, raw control characters in strings, unknown escapes standing for
/// themselves) and fails with the same error and byte offset, so that files keep loading
/// and error texts stay as they were. Containers are handed to `Handler`s; strings stay
/// views into the bytes until a handler asks for their text. For the catalog, whose size
/// makes a document too slow; provider answers use `JsonReading` over a document.
class JsonReader
{
public:
    enum class Kind { Null, Bool, Number, String, Array, Object };

    /// A string as it stands between its quotes; valid while the bytes live.
    class Text
    {
    public:
        [[nodiscard]] QString toString() const;
        /// True when the bytes are the text itself: ASCII without escapes.
        [[nodiscard]] bool isPlainAscii() const { return m_ascii && !m_escaped; }
        [[nodiscard]] QByteArrayView bytes() const { return {m_begin, m_end}; }
        [[nodiscard]] bool operator==(QLatin1StringView ascii) const;

    private:
        friend class JsonReader;
        const char *m_begin = nullptr;
        const char *m_end = nullptr;
        bool m_escaped = false;
        bool m_ascii = true;
    };

    struct Value
    {
        Kind kind = Kind::Null;
        bool boolean = false;
        double number = 0;
        Text text;
    };

    /// Receives an object's members or an array's elements once each value has been read.
    /// A value that is itself a container goes to the handler returned just before it;
    /// null skips its content.
    class Handler
    {
    public:
        virtual Handler *memberHandler(const Text &key);
        virtual void member(const Text &key, const Value &value);
        virtual Handler *elementHandler(qsizetype index);
        virtual void element(qsizetype index, const Value &value);

    protected:
        ~Handler() = default;
    };

    explicit JsonReader(QByteArrayView bytes);

    /// Reads the whole document, which must be one object or array; returns its kind.
    /// Throws `JsonSyntaxError`.
    Kind document(Handler &handler);

private:
    Value value(Handler *handler);
    void object(Handler *handler);
    void array(Handler *handler);
    Text string();
    double number();
    void literal(const char *rest, qsizetype needed);
    bool skipSpace();
    char nextToken();
    [[noreturn]] void fail(QJsonParseError::ParseError error) const;
    [[noreturn]] void failAt(QJsonParseError::ParseError error, qsizetype offset) const;
    [[nodiscard]] qsizetype offset(const char *at) const { return at - m_begin; }

    const char *m_begin;
    const char *m_pos;
    const char *m_end;
    int m_depth = 0;
};
