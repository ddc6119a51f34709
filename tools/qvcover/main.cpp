// qvcover: renders a cover template into a fax page or its preview picture,
// and opens the template designer on its own.
#include "app/qt/app_services.h"
#include "app/settings.h"
#include "coverdesign/cover_objects.h"
#include "coverdesign/object_filer.h"
#include "coverdesign/qt/cover_sheet.h"
#include "coverdesign/template_files.h"
#include "coverdesign/template_text.h"
#include "coverdesign/ui/cover_des_main_screen.h"
#include "platform/message_service.h"
#include "platform/qt/qt_application.h"
#include "platform/qt/qt_date_time.h"
#include "platform/tick_source.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QLocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

using namespace coverdesign;

namespace {

// Printed to stderr after a usage error and for an unknown command.
constexpr const char *kUsage =
    "usage: qvcover render TEMPLATE.FCT [OUT.QFF] [--pbm PAGE.PBM] [--message FILE]\n"
    "                      [--date T] [--time T] [--regarding T] [--recipient T]\n"
    "                      [--recipient-fax T] [--sender T] [--sender-company T]\n"
    "                      [--sender-fax T] [--sender-voice T] [--urgent] [--for-review]\n"
    "                      [--please-comment] [--please-reply] [--please-recycle]\n"
    "       qvcover preview TEMPLATE.FCT\n"
    "       qvcover check DESIGN.FCS\n"
    "       qvcover fcs2fct DESIGN.FCS [OUT.FCT]\n"
    "       qvcover design [DESIGN.FCS]\n"
    "render writes a one-page fine QFF cover page (without OUT.QFF: the next COV name in\n"
    "the program folder's SEND/) and prints its path; preview writes TEMPLATE.bmp\n"
    "(816 x 1056, 1 bit) and prints its path. check lists the objects of a design file\n"
    "(class, name, left, top, width, height, caption); fcs2fct writes its render file\n"
    "(without OUT.FCT: beside the design). design opens the template designer with the\n"
    "program folder's settings (and DESIGN.FCS once it is up).\n";

// Separates command-line mistakes from failures while running. main turns the first into exit 2
// with the usage and the second into exit 1.
struct TUsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Field holds a TCoverFieldType as int, the key that TCoverValues::Field takes.
struct TValueOption {
  const char *Name;
  int Field; // TCoverFieldType
};

// Render matches each word against these names. A match stores the option's field with the next
// argument as its text.
constexpr TValueOption kValueOptions[] = {
    {"--date", cfDate},
    {"--time", cfTime},
    {"--regarding", cfRegarding},
    {"--recipient", cfRecipient},
    {"--recipient-fax", cfRecipientFax},
    {"--sender", cfSender},
    {"--sender-company", cfSenderCompany},
    {"--sender-fax", cfSenderFax},
    {"--sender-voice", cfSenderVoice},
};

// A pointer to a bool member, so one loop can both set a flag and copy it.
struct TFlagOption {
  const char *Name;
  bool TCoverValues::*Flag;
};

constexpr TFlagOption kFlagOptions[] = {
    {"--urgent", &TCoverValues::Urgent},
    {"--for-review", &TCoverValues::ForReview},
    {"--please-comment", &TCoverValues::PleaseComment},
    {"--please-reply", &TCoverValues::PleaseReply},
    {"--please-recycle", &TCoverValues::PleaseRecycle},
};

// The values the quick cover-sheet fax fills in: now in the locale's long
// date and time, the sender from the settings.
TCoverValues DefaultValues() {
  // The wall clock from the tick source is turned into milliseconds since the epoch for QDateTime.
  const auto wall = platform::Ticks().WallNow();
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count());
  const QLocale locale = QLocale::system();
  // Settings must be loaded before the sender fields are read from AppSettings.
  app::LoadSettings();
  TCoverValues v;
  v.Date = locale.toString(now.date(), QLocale::LongFormat).toStdString();
  v.Time = locale.toString(now.time(), QLocale::LongFormat).toStdString();
  v.Sender = app::AppSettings.UserName;
  v.SenderCompany = app::AppSettings.UserCompany;
  v.SenderFax = app::AppSettings.UserFax;
  v.SenderVoice = app::AppSettings.UserVoice;
  return v;
}

// A text file as message lines joined by CR LF.
std::string ReadMessage(const std::string &path) {
  // Read in binary, so the bytes reach DecodeTemplateText unchanged.
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("Unable to read " + path);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string text = DecodeTemplateText(bytes), out;
  // Every line end becomes CR LF, and a CR LF pair counts as one end. Example: "a\nb\r\nc\r" gives
  // "a\r\nb\r\nc\r\n", because the CR of the pair is skipped and its LF writes the pair.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
      continue;
    if (text[i] == '\n' || text[i] == '\r')
      out += "\r\n";
    else
      out += text[i];
  }
  return out;
}

// Writes a raw P4 header and then the page bytes as they are. The stream is only checked at the
// flush, which also catches a file that could not be opened.
void WritePbm(const std::string &path, const faximage::MonoImage &page) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "P4\n" << page.Width << ' ' << page.Height << '\n';
  out.write(reinterpret_cast<const char *>(page.Bytes.data()), std::streamsize(page.Bytes.size()));
  if (!out.flush())
    throw std::runtime_error("Unable to write " + path);
}

// Options may come in any order. The first non-option word is the template and the second is the
// output. The defaults, which load the settings, are built only after the whole command line has
// parsed.
int Render(const std::vector<std::string> &args) {
  std::string templateName, outName, pbm, messageFile;
  std::vector<std::pair<int, std::string>> given;
  TCoverValues flags;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    // Moves i onto the value, so the loop resumes after it. If there is no value left, it throws a
    // usage error.
    auto value = [&]() -> const std::string & {
      if (i + 1 >= args.size())
        throw TUsageError(a + " needs a value");
      return args[++i];
    };
    bool known = false;
    for (const TValueOption &o : kValueOptions)
      if (a == o.Name) {
        // given keeps the order of the command line, so a field given twice ends with the later
        // text.
        given.emplace_back(o.Field, value());
        known = true;
      }
    for (const TFlagOption &o : kFlagOptions)
      if (a == o.Name) {
        // Flags gather in a separate TCoverValues until the defaults exist.
        flags.*o.Flag = true;
        known = true;
      }
    if (known)
      continue;
    if (a == "--pbm")
      pbm = value();
    else if (a == "--message")
      messageFile = value();
    else if (a.starts_with("--"))
      throw TUsageError("unknown option " + a);
    else if (templateName.empty())
      templateName = a;
    else if (outName.empty())
      outName = a;
    else
      throw TUsageError("too many file names");
  }
  if (templateName.empty())
    throw TUsageError("no template given");

  TCoverValues values = DefaultValues();
  for (auto &[field, text] : given)
    values.Field(field) = text;
  // Every flag is copied, so a flag not given ends up false whatever DefaultValues left in it.
  for (const TFlagOption &o : kFlagOptions)
    values.*o.Flag = flags.*o.Flag;
  // Without --message the message is empty.
  const std::string message = messageFile.empty() ? std::string() : ReadMessage(messageFile);

  std::string result;
  // outName may be empty here; result receives the path that is printed below.
  MakeCoverSheetFax(outName, templateName, values, message, result);
  if (!pbm.empty()) {
    // The PBM is drawn on its own from the same template, values and message as the fax page.
    WritePbm(pbm, DrawCoverSheetPage(templateName, values, message));
  }
  std::printf("%s\n", result.c_str());
  return 0;
}

int Preview(const std::vector<std::string> &args) {
  if (args.size() != 1 || args[0].starts_with("--"))
    throw TUsageError("preview takes one template");
  std::printf("%s\n", MakeCoverPreview(args[0]).c_str());
  return 0;
}

// Reads a design file into panel; a missing file is an error here.
void ReadDesign(const std::string &path, TFaxCoverPanel &panel) {
  // A missing file throws std::runtime_error, not EFilerError. Check and DesignToRender therefore
  // let it through to main's exit 1.
  const auto found = FindTemplateFile(path);
  if (!found)
    throw std::runtime_error("Unable to read " + path);
  TKLabelObjectFiler().LoadFromFile(panel, *found);
}

// A filer error does not stop the listing. The objects read before it are still printed, and then
// the error goes to stderr with exit 1.
int Check(const std::vector<std::string> &args) {
  if (args.size() != 1 || args[0].starts_with("--"))
    throw TUsageError("check takes one design file");
  TFaxCoverPanel panel;
  std::string error;
  try {
    ReadDesign(args[0], panel);
  } catch (const EFilerError &e) {
    error = e.what();
  }
  for (const auto &o : panel.Objects()) {
    std::string caption;
    // Only labels have a caption; every other object prints "".
    if (auto *label = dynamic_cast<const TFaxCoverBaseLabel *>(o.get()))
      caption = label->Caption();
    std::printf("%s %s %d %d %d %d \"%s\"\n", o->ClassName().c_str(), o->Name.c_str(), o->Left(),
                o->Top(), o->Width(), o->Height(), caption.c_str());
  }
  if (!error.empty()) {
    std::fprintf(stderr, "qvcover: %s: %s\n", args[0].c_str(), error.c_str());
    return 1;
  }
  return 0;
}

// Filer errors are thrown again with the design's path in front. Without an output name the render
// file is the sibling with the .FCT extension.
int DesignToRender(const std::vector<std::string> &args) {
  if (args.empty() || args.size() > 2 || args[0].starts_with("--") ||
      (args.size() == 2 && args[1].starts_with("--")))
    throw TUsageError("fcs2fct takes a design file and an optional render file");
  TFaxCoverPanel panel;
  try {
    ReadDesign(args[0], panel);
  } catch (const EFilerError &e) {
    throw std::runtime_error(args[0] + ": " + e.what());
  }
  const std::string out = args.size() == 2 ? args[1] : SiblingFile(args[0], ".FCT");
  WriteCoverTemplate(panel, out);
  std::printf("%s\n", ExistingSpelling(out).c_str());
  return 0;
}

// The designer as the fax program opens it, with its services, program
// folder and settings.
int Design(int argc, char **argv, const std::vector<std::string> &args) {
  // Returns 2 by itself, because Design runs outside main's try and its TUsageError handling.
  if (args.size() > 1 || (args.size() == 1 && args[0].starts_with("--"))) {
    std::fprintf(stderr, "qvcover: design takes an optional design file\n%s", kUsage);
    return 2;
  }
  std::string design;
  if (!args.empty()) {
    // The path is made absolute against the current folder at start, before the designer opens.
    design = std::filesystem::absolute(args[0]).string();
    if (!FindTemplateFile(design)) {
      std::fprintf(stderr, "qvcover: %s: no such design file\n", args[0].c_str());
      return 1;
    }
  }
  // Design is the one command that does not force offscreen drawing, so it needs a real session
  // before Qt starts.
  if (!platform::GraphicalSessionAvailable()) {
    std::fprintf(stderr, "qvcover: design needs a graphical session (neither DISPLAY nor "
                         "WAYLAND_DISPLAY is set)\n");
    return 1;
  }
  platform::TQvApplication application(argc, argv);
  platform::TQvApplication::setApplicationName("QuorvaFAX");
  app::TAppServices services;
  platform::InstallLocaleDateTimeFormats();
  try {
    // A settings failure is shown, but the designer still opens.
    app::LoadSettings();
  } catch (const std::exception &e) {
    platform::ShowErrorMessage(e.what());
  }
  TCoverDesMainScreen designer;
  // StartFile stays empty when no design was given.
  designer.StartFile = design;
  designer.exec();
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  // min(argc, 2) keeps both bounds within argv. Example: with argc 1, both are argv + 1 and args
  // is empty. With more arguments, the command word is dropped.
  std::vector<std::string> args(argv + std::min(argc, 2), argv + argc);
  const std::string command = argc >= 2 ? argv[1] : "";
  // Checked before the offscreen setting below, so the designer can use the real display.
  if (command == "design")
    return Design(argc, argv, args);
  // A command-line tool draws off screen; it needs no display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (command != "render" && command != "preview" && command != "check" && command != "fcs2fct") {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The Qt application is made only for a known command.
  QGuiApplication application(argc, argv);
  try {
    if (command == "check")
      return Check(args);
    if (command == "fcs2fct")
      return DesignToRender(args);
    return command == "render" ? Render(args) : Preview(args);
  } catch (const TUsageError &e) {
    std::fprintf(stderr, "qvcover: %s\n%s", e.what(), kUsage);
    return 2;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "qvcover: %s\n", e.what());
    return 1;
  }
}
