#include "LogoOptions.h"

#include <array>

namespace {

template<typename Enum>
struct Entry
{
    Enum value;
    const char16_t *key;
    const char16_t *earlier;
};

// Earlier versions saved the picker's label itself, so that text stays readable here even if
// the pickers rename a case.
constexpr std::array modes{
    Entry<LogoMode>{LogoMode::None, u"none", u"Off"},
    Entry<LogoMode>{LogoMode::Overlay, u"overlay", u"Clean overlay"},
    Entry<LogoMode>{LogoMode::Scene, u"scene", u"AI in scene"},
};

constexpr std::array positions{
    Entry<LogoPosition>{LogoPosition::TopLeft, u"topLeft", u"Top left"},
    Entry<LogoPosition>{LogoPosition::TopRight, u"topRight", u"Top right"},
    Entry<LogoPosition>{LogoPosition::BottomLeft, u"bottomLeft", u"Bottom left"},
    Entry<LogoPosition>{LogoPosition::BottomRight, u"bottomRight", u"Bottom right"},
    Entry<LogoPosition>{LogoPosition::Center, u"center", u"Centre"},
};

template<typename Table, typename Enum>
const auto &entryOf(const Table &table, Enum value)
{
    for (const auto &entry : table) {
        if (entry.value == value)
            return entry;
    }
    return table.front();
}

template<typename Table>
auto caseOf(const Table &table, const QString &text) -> std::optional<decltype(table.front().value)>
{
    for (const auto &entry : table) {
        if (text == QStringView(entry.key) || text == QStringView(entry.earlier))
            return entry.value;
    }
    return std::nullopt;
}

} // namespace

QString savedKey(LogoMode mode)
{
    return QString::fromUtf16(entryOf(modes, mode).key);
}
QString savedKey(LogoPosition position)
{
    return QString::fromUtf16(entryOf(positions, position).key);
}
std::optional<LogoMode> logoModeFromSaved(const QString &text)
{
    return caseOf(modes, text);
}
std::optional<LogoPosition> logoPositionFromSaved(const QString &text)
{
    return caseOf(positions, text);
}
