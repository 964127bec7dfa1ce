// A stand-in for a file manager in the drop test between programs: a window that starts a drag of
// the files named on its command line when the mouse button goes down in it. Its own process, so the
// drag crosses from one X client to another as a real one does.
//
// usage: drag_source FILE...

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

namespace {

class TDragSource : public QWidget {
 public:
  explicit TDragSource(QList<QUrl> urls) : Urls(std::move(urls)) {
    setWindowTitle(QStringLiteral("drag source"));
    resize(200, 200);
  }

 protected:
  void mousePressEvent(QMouseEvent*) override {
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setUrls(Urls);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
  }

 private:
  QList<QUrl> Urls;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QList<QUrl> urls;
  for (const QString& path : app.arguments().mid(1)) urls.append(QUrl::fromLocalFile(path));
  TDragSource window(urls);
  window.move(0, 0);
  window.show();
  return app.exec();
}
