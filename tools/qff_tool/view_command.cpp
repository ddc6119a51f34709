// qfftool view: a QFF file in the fax viewer control, on screen or grabbed to PNG.
#include "tools/qff_tool/commands.h"

#include "faximage/qt/fax_viewer.h"
#include "runtime/errors.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QScrollBar>
#include <QShortcut>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace faximage;

namespace qfftool {

namespace {

// The view command line. page 0 keeps the viewer's start page. rotation -1 leaves the rotation
// alone. scaleMult and scaleDiv count only when scaled is set. Without --size the window is 800 x
// 600.
struct ViewOptions {
  uint16_t page = 0;
  uint32_t scaleMult = 1, scaleDiv = 1;
  bool scaled = false;
  int rotation = -1;
  TAutoScaleMode autoScale = asDoubleHeight;
  bool whole = false;
  int width = 800, height = 600;
  QStringList keys;
  std::string grab;
  std::string file;
};

// Uses the same scheme as ParsePrint: the command word is skipped, an option missing its value
// falls to the "--" test, and one file is required.
bool ParseView(const std::vector<std::string> &args, ViewOptions &o) {
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string &a = args[i];
    bool hasValue = i + 1 < args.size();
    if (a == "--whole") {
      o.whole = true;
    } else if (a == "--page" && hasValue) {
      o.page = uint16_t(std::strtoul(args[++i].c_str(), nullptr, 10));
    } else if (a == "--scale" && hasValue) {
      // Both numbers must be read: "2/3" gives 2 and 3, while "2" matches once and is refused.
      // Zeros are refused, so the viewer never gets a divisor of 0.
      if (std::sscanf(args[++i].c_str(), "%u/%u", &o.scaleMult, &o.scaleDiv) != 2 ||
          o.scaleMult == 0 || o.scaleDiv == 0)
        return false;
      o.scaled = true;
    } else if (a == "--rotate" && hasValue) {
      o.rotation = std::atoi(args[++i].c_str());
    } else if (a == "--autoscale" && hasValue) {
      const std::string &v = args[++i];
      if (v == "none")
        o.autoScale = asNone;
      else if (v == "double")
        o.autoScale = asDoubleHeight;
      else if (v == "half")
        o.autoScale = asHalfWidth;
      else
        return false;
    } else if (a == "--size" && hasValue) {
      // Example: "1024x768" sets width 1024 and height 768. Any side of 0 or below is refused.
      if (std::sscanf(args[++i].c_str(), "%dx%d", &o.width, &o.height) != 2 || o.width <= 0 ||
          o.height <= 0)
        return false;
    } else if (a == "--keys" && hasValue) {
      // Words are split on single spaces with empty parts dropped, so "Right  PgDown" gives two
      // keys.
      o.keys = QString::fromStdString(args[++i]).split(' ', Qt::SkipEmptyParts);
    } else if (a == "--grab" && hasValue) {
      o.grab = args[++i];
    } else if (a.rfind("--", 0) == 0 || !o.file.empty()) {
      return false;
    } else {
      o.file = a;
    }
  }
  return !o.file.empty();
}

// Each word is read as portable key text such as "Ctrl+Right". Only the first key of the sequence
// is sent, as a press and then a release delivered straight to target. The first unknown word
// stops the run with a message; keys before it have already been sent.
bool SendKeys(QWidget &target, const QStringList &keys) {
  for (const QString &k : keys) {
    QKeySequence seq = QKeySequence::fromString(k, QKeySequence::PortableText);
    if (seq.isEmpty() || seq[0].key() == Qt::Key_unknown) {
      std::fprintf(stderr, "qfftool: unknown key %s (code %d)\n", k.toUtf8().constData(),
                   runtime::errc::ecBadArgument);
      return false;
    }
    QKeyEvent press(QEvent::KeyPress, seq[0].key(), seq[0].keyboardModifiers());
    QKeyEvent release(QEvent::KeyRelease, seq[0].key(), seq[0].keyboardModifiers());
    QApplication::sendEvent(&target, &press);
    QApplication::sendEvent(&target, &release);
  }
  return true;
}

} // namespace

int Fail(const std::exception &e) {
  std::fprintf(stderr, "qfftool: %s (code %d)\n", e.what(), runtime::ErrorCodeOf(e));
  return 1;
}

// setenv is called with overwrite 0, so a QT_QPA_PLATFORM already in the environment wins. This
// must run before the QApplication is made.
void UseOffscreenWithoutDisplay(bool always) {
  if (always || (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")))
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

// The order counts. The window is shown and events are processed before the file is set, so the
// viewer has its size. The keys follow a second round of events. Viewer errors are only collected
// during these steps and are checked after the keys.
int View(int argc, char **argv, const std::vector<std::string> &args) {
  ViewOptions o;
  if (!ParseView(args, o))
    return -1;
  // A grab always draws offscreen, even when a display is set.
  UseOffscreenWithoutDisplay(!o.grab.empty());
  QApplication app(argc, argv);
  TQfxFaxViewer viewer;
  viewer.setWindowTitle(QFileInfo(QString::fromStdString(o.file)).fileName());
  viewer.resize(o.width, o.height);
  // Parented to the viewer, so it is deleted with it.
  auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), &viewer);
  QObject::connect(escape, &QShortcut::activated, &viewer, &QWidget::close);
  std::string error;
  // Keeps only the latest error, as text with its code. It is reported once the keys have been
  // sent.
  viewer.OnViewerError = [&error](TQfxCustomFaxViewer &, int code) {
    error = runtime::ErrorCodeText(code) + " (code " + std::to_string(code) + ")";
  };
  if (!o.grab.empty()) {
    // Laid out as on screen, without showing anything.
    viewer.setAttribute(Qt::WA_DontShowOnScreen);
  }
  viewer.show();
  QApplication::processEvents();
  try {
    viewer.SetAutoScaleMode(o.autoScale);
    viewer.SetLoadWholeFax(o.whole);
    viewer.SetFileName(o.file);
    if (o.page)
      viewer.SetCurPage(o.page);
    if (o.scaled) {
      viewer.SetHorizMult(o.scaleMult);
      viewer.SetHorizDiv(o.scaleDiv);
      viewer.SetVertMult(o.scaleMult);
      viewer.SetVertDiv(o.scaleDiv);
      viewer.SetScaling(true);
    }
    // Values above 255 are clamped to fit the uint8_t the viewer takes.
    if (o.rotation >= 0)
      viewer.SetRotation(uint8_t(o.rotation > 255 ? 255 : o.rotation));
  } catch (const std::exception &e) {
    return Fail(e);
  }
  QApplication::processEvents();
  if (!SendKeys(viewer, o.keys))
    return 1;
  if (!error.empty()) {
    std::fprintf(stderr, "qfftool: %s\n", error.c_str());
    return 1;
  }
  // Without --grab, the exit status is that of the event loop, which ends when the window closes
  // (Escape included).
  if (o.grab.empty())
    return app.exec();
  // One more round, so the effects of the keys are painted before the grab.
  QApplication::processEvents();
  // Only the viewport is grabbed, without the scroll bars. If the save fails, whatever file was
  // made is removed.
  if (!viewer.viewport()->grab().save(QString::fromStdString(o.grab), "PNG")) {
    std::error_code ec;
    std::filesystem::remove(o.grab, ec);
    std::fprintf(stderr, "qfftool: cannot write %s\n", o.grab.c_str());
    return 1;
  }
  return 0;
}

} // namespace qfftool
