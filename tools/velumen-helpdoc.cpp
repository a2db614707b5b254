// Renders one Help document from Markdown to PDF at build time:
//   velumen-helpdoc INPUT.md OUTPUT.pdf "Title"
// Uses Qt's own text layout and PDF writer, so the build needs nothing beyond Qt.

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4) {
        std::fputs("usage: velumen-helpdoc INPUT.md OUTPUT.pdf TITLE\n", stderr);
        return 2;
    }

    QFile input(arguments.at(1));
    if (!input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "velumen-helpdoc: %s: %s\n", qPrintable(input.fileName()),
                     qPrintable(input.errorString()));
        return 1;
    }
    const QString markdown = QString::fromUtf8(input.readAll());

    QTextDocument document;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10.5);
    document.setDefaultFont(font);
    document.setDocumentMargin(0);
    document.setMarkdown(markdown);
    document.setMetaInformation(QTextDocument::DocumentTitle, arguments.at(3));

    // Written beside the target and renamed into place, so that an interrupted build never
    // leaves a damaged document that looks up to date.
    QSaveFile output(arguments.at(2));
    if (!output.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "velumen-helpdoc: %s: %s\n", qPrintable(output.fileName()),
                     qPrintable(output.errorString()));
        return 1;
    }
    {
        QPdfWriter writer(&output);
        writer.setTitle(arguments.at(3));
        writer.setCreator(QStringLiteral("Velumen"));
        // QTextDocument::print adds its own 2 cm margin and the page numbers.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
        writer.setResolution(300);
        document.print(&writer);
    }
    if (!output.commit()) {
        std::fprintf(stderr, "velumen-helpdoc: %s: %s\n", qPrintable(output.fileName()),
                     qPrintable(output.errorString()));
        return 1;
    }
    return 0;
}
