#include "ShortcutText.h"

#include <QKeySequence>

QString ShortcutText::of(const QVariant &sequence)
{
    if (!sequence.isValid() || sequence.isNull())
        return {};
    if (sequence.metaType() == QMetaType::fromType<QKeySequence>())
        return sequence.value<QKeySequence>().toString(QKeySequence::NativeText);
    // A StandardKey reaches C++ as its number.
    if (sequence.metaType().id() == QMetaType::Int || sequence.metaType().id() == QMetaType::Double
        || sequence.metaType().flags().testFlag(QMetaType::IsEnumeration)) {
        const auto key = static_cast<QKeySequence::StandardKey>(sequence.toInt());
        return key == QKeySequence::UnknownKey ? QString() : QKeySequence(key).toString(QKeySequence::NativeText);
    }
    return QKeySequence::fromString(sequence.toString(), QKeySequence::PortableText).toString(QKeySequence::NativeText);
}
