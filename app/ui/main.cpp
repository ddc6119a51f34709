#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("QuorvaFAX");
  QMainWindow window;
  window.setWindowTitle("QuorvaFAX");
  window.resize(640, 480);
  window.show();
  return app.exec();
}
