#include "Text.h"

#include <QTextBoundaryFinder>

QString firstGraphemes(const QString &text, qsizetype count)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (seen < count && graphemes.toNextBoundary() != -1) {
        if (++seen == count)
            return text.left(graphemes.position());
    }
    return text;
}
