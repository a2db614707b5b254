// A small window in the top left corner that drags the files named on its command line to
// whatever takes them, as a file manager does, once the left button is pressed on it.
//
//   drag_source FILE...
//
// Prints "ready X Y WIDTH HEIGHT" (its place on the screen) once it is shown, and how the
// drag ended ("dropped copy" or "dropped nothing"). It then runs until it is ended, as the
// program that took the drop reads the files' names from it after the drop.
#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QRasterWindow>
#include <QUrl>

#include <cstdio>

class Source : public QRasterWindow
{
public:
    explicit Source(QList<QUrl> urls)
        : m_urls(std::move(urls))
    {
    }

protected:
    void exposeEvent(QExposeEvent *event) override
    {
        QRasterWindow::exposeEvent(event);
        if (isExposed() && !m_told) {
            m_told = true;
            const QRect box(mapToGlobal(QPoint(0, 0)), size());
            std::printf("ready %d %d %d %d\n", box.x(), box.y(), box.width(), box.height());
            std::fflush(stdout);
        }
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto *data = new QMimeData;
        data->setUrls(m_urls);
        // On the heap: Qt keeps the drag, and deletes it, until the target has read the data.
        auto *drag = new QDrag(this);
        drag->setMimeData(data);
        const Qt::DropAction done = drag->exec(Qt::CopyAction);
        std::printf("dropped %s\n", done == Qt::CopyAction ? "copy" : "nothing");
        std::fflush(stdout);
    }

private:
    QList<QUrl> m_urls;
    bool m_told = false;
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QList<QUrl> urls;
    for (const QString &path : QCoreApplication::arguments().mid(1))
        urls.append(QUrl::fromLocalFile(path));
    Source source(urls);
    source.setTitle(QStringLiteral("drag source"));
    source.setGeometry(0, 0, 160, 100);
    source.show();
    return QCoreApplication::exec();
}
