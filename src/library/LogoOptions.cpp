#include "LogoOptions.h"

#include <array>
#include <utility>

namespace {

constexpr std::array modes{
    std::pair{LogoMode::None, u"Off"},
    std::pair{LogoMode::Overlay, u"Clean overlay"},
    std::pair{LogoMode::Scene, u"AI in scene"},
};

constexpr std::array positions{
    std::pair{LogoPosition::TopLeft, u"Top left"},
    std::pair{LogoPosition::TopRight, u"Top right"},
    std::pair{LogoPosition::BottomLeft, u"Bottom left"},
    std::pair{LogoPosition::BottomRight, u"Bottom right"},
    std::pair{LogoPosition::Center, u"Centre"},
};

template<typename Table, typename Enum>
QString textOf(const Table &table, Enum value)
{
    for (const auto &[candidate, text] : table) {
        if (candidate == value)
            return QString::fromUtf16(text);
    }
    return {};
}

template<typename Table>
auto caseOf(const Table &table, const QString &text) -> std::optional<typename Table::value_type::first_type>
{
    for (const auto &[candidate, raw] : table) {
        if (text == QStringView(raw))
            return candidate;
    }
    return std::nullopt;
}

template<typename Table>
QStringList textsOf(const Table &table)
{
    QStringList texts;
    for (const auto &entry : table)
        texts.append(QString::fromUtf16(entry.second));
    return texts;
}

} // namespace

QString rawText(LogoMode mode) { return textOf(modes, mode); }
QString rawText(LogoPosition position) { return textOf(positions, position); }
std::optional<LogoMode> logoModeFromRawText(const QString &text) { return caseOf(modes, text); }
std::optional<LogoPosition> logoPositionFromRawText(const QString &text) { return caseOf(positions, text); }
QStringList logoModeRawTexts() { return textsOf(modes); }
QStringList logoPositionRawTexts() { return textsOf(positions); }
