// The print-to-fax controller: fax and job file names, the location file, job
// dialogs, printed documents turned into QFF files, starting qv, and a killed
// rendering's leftovers.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "app/print_to_fax_job.h"
#include "ntctl/controller.h"
#include "ntctl/ui/get_data_form.h"
#include "ntctl/ui/main_form.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/location_file.h"
#include "platform/message_service.h"
#include "platform/qt/message_bridge.h"
#include "platform/qt/scripted_answers.h"
#include "platform/qt/single_instance.h"
#include "platform/run_program.h"
#include "printlink/link_offer.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tests/printlink/support/link_folder.h"

using namespace ntctl;
namespace fs = std::filesystem;

namespace {

using qvtest::ReadFile;
using qvtest::WriteFile;

// Returns the part after the last '/'; with no '/', rfind gives npos and npos + 1 wraps to 0, so
// the whole string is returned.
std::string Name(const std::string &path) { return path.substr(path.rfind('/') + 1); }

class ControllerTest : public testing::Test {
protected:
  void SetUp() override {
    // Each test gets its own numbered folder; counter_ is static, so the count carries over from
    // test to test and no location file or fax is shared between them.
    root_ = qvtest::ScratchDir() + "case" + std::to_string(++counter_) + "/";
    fs::create_directories(root_);
    // The location-file messages below name win/QVPD.INI, which follows QV_WINDIR; the own
    // outgoing folder follows QV_APPDIR.
    setenv("QV_APPDIR", (root_ + "ctl/").c_str(), 1);
    setenv("QV_WINDIR", (root_ + "win/").c_str(), 1);
  }

  // Only the texts of the boxes shown through the scripted message service; captions are read from
  // messages_ directly.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto &b : messages_.Boxes())
      texts.push_back(b.Text);
    return texts;
  }

  // A qvntctl of its own serving link, answering its boxes from answers.
  platform::TRunOptions ControllerRun(const std::string &link, const std::string &answers) {
    // The runtime folder is owner-only (0700).
    fs::create_directories(root_ + "xdg");
    fs::permissions(root_ + "xdg", fs::perms::owner_all);
    platform::TRunOptions run;
    // The child gets its own app, windows, runtime and temp folders under root_, plus the answers
    // file that its dialogs read.
    run.Environment =
        std::vector<std::string>{"PATH=/usr/bin:/bin",          "QT_QPA_PLATFORM=offscreen",
                                 "QV_FAX_LINK_DIR=" + link,     "QV_APPDIR=" + root_ + "ctl/",
                                 "QV_WINDIR=" + root_ + "win/", "XDG_RUNTIME_DIR=" + root_ + "xdg",
                                 "TMPDIR=" + root_ + "tmp",     "QV_SCRIPTED_ANSWERS=" + answers};
    run.TimeoutMs = 60000;
    return run;
  }

  static inline int counter_ = 0;
  std::string root_;
  linktest::TLinkFolder link_; // a controller's form needs the print system's folder
  platform::TScriptedMessageService messages_;
  platform::TMessageServiceScope scope_{messages_};
};

// Free numbers are filled from 0: a gap is reused, and the test expects a lowercase name to count
// as taken.
TEST_F(ControllerTest, NamesAreTheFirstFreeNumberInTheOutgoingFolder) {
  struct Case {
    std::vector<std::string> present;
    std::string next;
  } cases[] = {
      {{}, "FAX00000.QFF"},
      {{"FAX00000.QFF", "FAX00001.QFF"}, "FAX00002.QFF"},
      {{"FAX00000.QFF", "FAX00002.QFF"}, "FAX00001.QFF"},
      {{"fax00000.qff"}, "FAX00001.QFF"},
  };
  int n = 0;
  for (const Case &c : cases) {
    std::string folder = root_ + "out" + std::to_string(++n) + "/deep/SEND";
    fs::create_directories(folder);
    for (const std::string &p : c.present)
      WriteFile(folder + "/" + p, "x");
    std::string name = NextOutputFaxName(folder);
    EXPECT_EQ(name, folder + "/" + c.next);
    // The name is reserved by creating an empty file, so a later call moves on to the next number.
    EXPECT_TRUE(fs::exists(name)) << "reserved";
    EXPECT_EQ(fs::file_size(name), 0u);
  }
  // Trailing separator or not, parents created: the same names.
  std::string exe = root_ + "qv";
  WriteFile(exe, "");
  // With or without a trailing separator, and with SEND and its parents not yet made, the test
  // expects the same folder back and the first number.
  for (std::string outPath : {root_ + "fax/out/SEND/", root_ + "fax/out/SEND"}) {
    platform::WriteLocationFile({outPath, exe});
    EXPECT_EQ(ReadOutPath(), root_ + "fax/out/SEND");
    std::string name = GetOutputFileName();
    EXPECT_EQ(Name(name), "FAX00000.QFF");
    EXPECT_EQ(name.substr(0, name.rfind('/')), root_ + "fax/out/SEND");
    // Removed so the second pass also gets FAX00000.
    fs::remove(name);
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(ControllerTest, TheLocationFilesFaultsAreToldAndOurOwnFolderIsUsed) {
  // The fresh win folder holds no location file, so the name falls back to the app folder's SEND,
  // and exactly one box explains this.
  std::string own = platform::GetAppDir() + "SEND/FAX00000.QFF";
  std::string name = GetOutputFileName();
  EXPECT_EQ(name, own);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0],
            "Missing QuorvaFAX initialization file\r\r" + root_ +
                "win/QVPD.INI\r\rPlease run QuorvaFAX to create or recreate this file.");
  EXPECT_EQ(messages_.Boxes()[0].Caption, "Information");

  // Recorded boxes are cleared, so the count below covers only this call.
  messages_.Records.clear();
  platform::WriteLocationFile({"", root_ + "missing/qv"});
  // An empty out path and a missing program each give a box; the number is 00001 because the first
  // call's empty file still holds 00000 in the own folder.
  EXPECT_EQ(Name(GetOutputFileName()), "FAX00001.QFF");
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[0], "QuorvaFAX initialization file error (QVPD.INI).\rMissing entry for fax "
                        "file output.\r\rPlease run QuorvaFAX to recreate this file.");
  EXPECT_EQ(Boxes()[1], "QuorvaFAX initialization file error (QVPD.INI).\rMissing or bad entry "
                        "for QV.EXE path.\r(" +
                            root_ + "missing/qv)\rPlease run QuorvaFAX to recreate this file.");
}

TEST_F(ControllerTest, JobFilesHoldThreeLinesWholeOrNotAtAll) {
  // Each field becomes one CRLF line. A CR or LF inside a field turns into a space, so "e\r\nf"
  // becomes "e  f" with two spaces, and the read-back job gives the same bytes.
  struct Case {
    std::string phone, recipient, subject, bytes;
  } cases[] = {
      {"555 1234", "Bob", "Hello", "555 1234\r\nBob\r\nHello\r\n"},
      {"", "", "", "\r\n\r\n\r\n"},
      {"a\rb", "c\nd", "e\r\nf", "a b\r\nc d\r\ne  f\r\n"},
  };
  for (const Case &c : cases) {
    std::string path = root_ + "FAX00000.ZQD";
    EXPECT_TRUE(WriteJobFile(path, c.phone, c.recipient, c.subject));
    EXPECT_EQ(ReadFile(path), c.bytes);
    app::TPrintToFaxJob back = app::ReadPrintToFaxJob(path);
    EXPECT_EQ(app::JobFileText(back), c.bytes);
  }
  // The last job file written is readable and writable by its owner only.
  EXPECT_EQ(fs::status(root_ + "FAX00000.ZQD").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // The parent of this path is a file, so the write fails and one box names the path.
  std::string blocked = root_ + "FAX00000.ZQD/FAX00001.ZQD"; // a path through a file
  EXPECT_FALSE(WriteJobFile(blocked, "1", "2", "3"));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "Unable to write to " + blocked);
}

class ScriptedControllerTest : public ControllerTest {
protected:
  // Dialogs read their answers from answers_, one line each in the order they appear, and each
  // answer they use is appended to answers_.log.
  void SetUp() override {
    ControllerTest::SetUp();
    answers_ = root_ + "answers.txt";
    setenv("QV_SCRIPTED_ANSWERS", answers_.c_str(), 1);
    platform::InstallScriptedAnswersFromEnvironment();
  }
  void TearDown() override {
    // TearDown also puts messages_ back as the message service for the rest of the test.
    platform::RemoveScriptedAnswers(); // the next test's dialogs are the user's again
    platform::SetMessageService(&messages_);
    unsetenv("QV_SCRIPTED_ANSWERS");
  }
  std::string answers_;
};

TEST_F(ScriptedControllerTest, OkWritesTheJobAndCancelDeletesTheFax) {
  if (!link_.Ok())
    GTEST_SKIP() << "the link folder belongs to lp: needs root";
  TMainForm form;
  std::string send = root_ + "qvapp/SEND/";
  fs::create_directories(send);
  // In the order the dialogs come: the job, the question after it, the next job.
  WriteFile(answers_, "job\tok\t555 1234\tBob\tHello\nno\njob\tcancel\t1\t2\t3\n");
  form.FaxConvController1->FileName = send + "FAX00000.QFF";
  WriteFile(send + "FAX00000.QFF", "fax");
  // DocEnd is called directly with the file name set, as if a print job had just produced this
  // QFF.
  form.FaxConvController1DocEnd(*form.FaxConvController1);
  EXPECT_EQ(ReadFile(send + "FAX00000.ZQD"), "555 1234\r\nBob\r\nHello\r\n");
  // OK writes the job file and keeps the fax beside it.
  EXPECT_TRUE(fs::exists(send + "FAX00000.QFF"));

  form.FaxConvController1->FileName = send + "FAX00001.QFF";
  WriteFile(send + "FAX00001.QFF", "fax");
  form.FaxConvController1DocEnd(*form.FaxConvController1);
  // Cancel removes the fax, and no job file is written.
  EXPECT_FALSE(fs::exists(send + "FAX00001.QFF"));
  EXPECT_FALSE(fs::exists(send + "FAX00001.ZQD"));

  // No answer left: the dialog is cancelled.
  form.FaxConvController1->FileName = send + "FAX00002.QFF";
  WriteFile(send + "FAX00002.QFF", "fax");
  // With the answers used up, the dialog is logged as unscripted and handled as a cancel, so the
  // fax is removed.
  form.FaxConvController1DocEnd(*form.FaxConvController1);
  EXPECT_FALSE(fs::exists(send + "FAX00002.QFF"));

  // Every answer was consumed, and the log below records each dialog's caption followed by the
  // answer it got.
  EXPECT_EQ(ReadFile(answers_), "");
  EXPECT_EQ(ReadFile(answers_ + ".log"), "QuorvaFAX Print To Fax\tjob\tok\t555 1234\tBob\tHello\n"
                                         "FAX CREATED\tno\n"
                                         "QuorvaFAX Print To Fax\tjob\tcancel\t1\t2\t3\n"
                                         "QuorvaFAX Print To Fax\tunscripted\n");
}

// Counts close events of the object it watches.
class TCloseCounter : public QObject {
public:
  int Closes = 0;
  // Returning false lets each event reach the form, so the filter only counts.
  bool eventFilter(QObject *, QEvent *event) override {
    // The bool comparison adds 0 or 1.
    Closes += event->type() == QEvent::Close;
    return false;
  }
};

TEST_F(ControllerTest, CloseWhileAJobDialogIsOpenBringsTheDialogForward) {
  if (!link_.Ok())
    GTEST_SKIP() << "the link folder belongs to lp: needs root";
  TMainForm form;
  TCloseCounter counter;
  form.installEventFilter(&counter);
  std::string qff = root_ + "FAX00000.QFF";
  WriteFile(qff, "fax");
  form.FaxConvController1->FileName = qff;
  bool cancelledByUser = false;
  // DocEnd blocks this thread in the dialog's loop, so this zero-delay timer fires inside that
  // loop while the dialog is open.
  QTimer::singleShot(0, [&] {
    ASSERT_NE(form.OpenJobDialog(), nullptr);
    // Closing while the dialog is open must not close the form (Closes stays 0); the dialog stays
    // up and keeps waiting.
    form.CloseQuorvaFaxNTDriver1->trigger();
    // Still running its loop afterwards: the user answers it.
    QTimer::singleShot(50, [&] {
      cancelledByUser = true;
      form.OpenJobDialog()->Button3->click();
    });
  });
  form.FaxConvController1DocEnd(*form.FaxConvController1);
  EXPECT_TRUE(cancelledByUser);
  EXPECT_EQ(counter.Closes, 0);
  EXPECT_FALSE(fs::exists(qff)); // the dialog's own Cancel
  EXPECT_EQ(form.OpenJobDialog(), nullptr);
  form.CloseQuorvaFaxNTDriver1->trigger(); // no dialog: the controller closes
  EXPECT_EQ(counter.Closes, 1);
}

TEST_F(ControllerTest, ActivateReachesTheRunningProgramElseStartsItInItsFolder) {
  std::string qvFolder = root_ + "qvapp/";
  fs::create_directories(qvFolder + "SEND");
  platform::WriteLocationFile({qvFolder + "SEND/", root_ + "none"});
  {
    // This test holds the single-instance lock under qvFolder, so the call on another thread must
    // send an activation request rather than start the program, which does not exist.
    platform::TSingleInstance guard("QV", qvFolder);
    ASSERT_TRUE(guard.Acquire());
    bool activated = false;
    QObject::connect(&guard, &platform::TSingleInstance::ActivateRequested,
                     [&] { activated = true; });
    auto done = std::async(std::launch::async, [] { ActivateOrStartFaxProgram(); });
    // qWaitFor runs the event loop, letting the guard receive the request.
    EXPECT_TRUE(QTest::qWaitFor([&] { return activated; }, 10000));
    done.get();
    EXPECT_TRUE(Boxes().empty());
  }
  // Nobody listens: the stub starts in its own folder on qv's program folder.
  std::string binFolder = root_ + "bin/";
  fs::create_directories(binFolder);
  std::string stub = binFolder + "qv";
  // The stub writes its working folder and QV_APPDIR to a temporary file and renames it, so the
  // wait below never reads half a file.
  WriteFile(stub, "#!/bin/sh\n{ pwd; echo \"$QV_APPDIR\"; } > started.tmp && mv started.tmp "
                  "started\n");
  fs::permissions(stub, fs::perms::owner_all);
  platform::WriteLocationFile({qvFolder + "SEND/", stub});
  ActivateOrStartFaxProgram();
  EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(binFolder + "started"); }, 10000));
  // Expected: started in its own bin folder, with QV_APPDIR set to the folder above SEND in the
  // out path.
  EXPECT_EQ(ReadFile(binFolder + "started"), root_ + "bin\n" + qvFolder + "\n");

  platform::WriteLocationFile({qvFolder + "SEND/", root_ + "missing"});
  // A missing program is reported in one box naming its path.
  ActivateOrStartFaxProgram();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "Unable to start QuorvaFAX (" + root_ + "missing)");
}

TEST_F(ScriptedControllerTest, APrintedDocumentBecomesAQffWithItsJobFile) {
  if (!link_.Ok())
    GTEST_SKIP() << "running the backend as lp needs root";
  std::string qvFolder = root_ + "qvapp/";
  fs::create_directories(qvFolder + "SEND");
  WriteFile(root_ + "qv", "");
  platform::WriteLocationFile({qvFolder + "SEND/", root_ + "qv"});
  WriteFile(answers_, "job\tok\t555 1234\tBob\tHello\nno\n");
  platform::TQtMessageBridge bridge; // the link's events run inside Qt's loops
  TMainForm form;

  // 0711 lets lp pass through these folders to reach its temp folder without listing them.
  chmod(qvtest::ScratchDir().c_str(), 0711);
  chmod(root_.c_str(), 0711);
  std::string tmp = root_ + "lptmp";
  fs::create_directories(tmp);
  // Copied because a later getpwnam call may overwrite the record it returns.
  passwd lp = *getpwnam("lp");
  ASSERT_EQ(chown(tmp.c_str(), lp.pw_uid, lp.pw_gid), 0);
  std::string ps = root_ + "doc.ps";
  WriteFile(ps, "%!PS\n/Helvetica findfont 30 scalefont setfont 72 700 moveto (Hello fax) show "
                "showpage\n");
  platform::TRunOptions run;
  run.Environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "TMPDIR=" + tmp,
                                             "QV_FAX_LINK_DIR=" + link_.Path()};
  int in = open(ps.c_str(), O_RDONLY | O_CLOEXEC);
  run.StdinFd = in;
  auto job = std::async(std::launch::async, [&] {
    // setpriv runs the backend as lp with no extra groups; its arguments follow the CUPS backend
    // order (job id, user, title, copies, options), with the document on stdin.
    return platform::RunProgram({"setpriv", "--reuid=lp", "--regid=lp", "--clear-groups", "--",
                                 QV_PRINTFAX, "7", "root", "Hello fax", "1", ""},
                                run);
  });
  // Waits with qWaitFor instead of job.get() so this thread keeps running Qt events; the form in
  // this thread serves the backend's offer.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return job.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000));
  close(in);
  platform::TRunResult r = job.get();
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  // The dialog comes after the backend is done.
  EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(qvFolder + "SEND/FAX00000.ZQD"); }, 10000));
  // More than 64 bytes shows that pages were written, not just a reserved empty file.
  EXPECT_GT(fs::file_size(qvFolder + "SEND/FAX00000.QFF"), 64u);
  EXPECT_EQ(ReadFile(qvFolder + "SEND/FAX00000.ZQD"), "555 1234\r\nBob\r\nHello\r\n");
}

TEST_F(ControllerTest, TheOutgoingFolderKeepsItsMargin) {
  std::string exe = root_ + "qv";
  WriteFile(exe, "");
  // A folder not made yet is measured on its nearest parent's disk.
  platform::WriteLocationFile({root_ + "not/yet/SEND/", exe});
  // With the default margin there is room, so there is no refusal text.
  EXPECT_EQ(OutgoingSpaceRefusal(1000), "");
  // A margin of 10^18 bytes cannot be met; 10^18 / 10^6 gives the 1000000000000 MB in the expected
  // text.
  setenv("QV_FAX_MIN_FREE_BYTES", "1000000000000000000", 1);
  EXPECT_EQ(OutgoingSpaceRefusal(1000),
            "less than 1000000000000 MB would stay free for the user's outgoing faxes");
  unsetenv("QV_FAX_MIN_FREE_BYTES");
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(ControllerTest, AStartThatCannotServeSaysWhy) {
  std::string answers = root_ + "answers.txt";
  WriteFile(answers, "");
  // The link folder does not exist, so the controller cannot serve.
  platform::TRunOptions run = ControllerRun(root_ + "nolink", answers);
  platform::TRunResult r = platform::RunProgram({QV_QVNTCTL}, run);
  std::string why = "The print-to-fax controller cannot serve: the print-to-fax folder " + root_ +
                    "nolink is missing (No such file or directory). Run qvntinst as "
                    "administrator to install the fax printer.";
  // The test expects exit code 1, the reason on stderr with a qvntctl prefix, and the same reason
  // shown in a box, which the answers log records.
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Stderr, "qvntctl: " + why + "\n");
  EXPECT_EQ(ReadFile(answers + ".log"), "QuorvaFAX Print To Fax\t" + why + "\n");
}

// The controller ended while it renders, by SIGKILL or SIGTERM: its
// Ghostscript ends within seconds, its render folder stays, and goes at its
// next start once it is a minute old.
TEST_F(ControllerTest, AKilledControllersRenderingEndsAndItsFolderGoesAtTheNextStart) {
  if (!link_.Ok())
    GTEST_SKIP() << "the link folder belongs to lp: needs root";
  std::string tmp = root_ + "tmp";
  fs::create_directories(tmp);
  std::string answers = root_ + "answers.txt";
  WriteFile(answers, "");
  std::string endless = root_ + "endless.ps";
  // PostScript that loops forever, so the render never finishes on its own and is still running
  // when the signal comes.
  WriteFile(endless, "%!PS\n{ 1 pop } loop\n");
  // The controller's TMPDIR, where the test expects one render folder per document.
  auto folders = [&] {
    std::vector<std::string> found;
    for (const auto &e : fs::directory_iterator(tmp))
      found.push_back(e.path());
    return found;
  };
  // The processes that render in folder (named in their arguments).
  auto rendering = [&](const std::string &folder) {
    std::vector<std::string> found;
    std::error_code ec;
    // cmdline holds NUL-separated arguments; they are joined with spaces, and a process matches
    // when any argument names a path inside folder.
    for (const auto &e : fs::directory_iterator("/proc", ec)) {
      std::string line = ReadFile(e.path() / "cmdline");
      std::replace(line.begin(), line.end(), '\0', ' ');
      if (line.find(folder + "/") != std::string::npos)
        found.push_back(e.path().filename().string() + ": " + line);
    }
    return found;
  };
  // A log-out (SIGTERM) ends the controller cleanly; SIGKILL leaves its
  // folder for the next start.
  for (int signal : {SIGTERM, SIGKILL}) {
    // Clears the previous round's folder, so folders() sees only this round's.
    for (const std::string &left : folders())
      fs::remove_all(left);
    platform::TChildProcess controller;
    ASSERT_TRUE(controller.Start({QV_QVNTCTL}, ControllerRun(link_.Path(), answers)));
    printlink::TFd document(open(endless.c_str(), O_RDONLY | O_CLOEXEC));
    printlink::TOffer offer;
    offer.Folder = link_.Path();
    offer.User = getuid();
    offer.DocName = "Endless";
    offer.Options = "A4 FINE NEW";
    offer.Document = document.Get();
    printlink::TOfferOutcome outcome;
    // Up to four offers, because the controller just started may not be serving the link yet.
    for (int tries = 0; tries < 4 && outcome.Result != printlink::orTaken; ++tries)
      outcome = printlink::OfferDocument(offer);
    ASSERT_EQ(outcome.Result, printlink::orTaken);
    ASSERT_TRUE(QTest::qWaitFor([&] { return folders().size() == 1; }, 10000));
    std::string folder = folders()[0];
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rendering(folder).empty(); }, 10000));
    kill(controller.Pid(), signal);
    platform::TRunResult ended = controller.Wait();
    // SIGTERM is expected to be handled so the controller exits without a signal; SIGKILL shows up
    // as the signal.
    EXPECT_EQ(ended.Signal, signal == SIGKILL ? SIGKILL : 0);
    auto end = std::chrono::steady_clock::now();
    // Polls every 50 ms for up to 5 s after the controller ended until no process still renders in
    // its folder.
    while (!rendering(folder).empty() &&
           std::chrono::steady_clock::now() - end < std::chrono::seconds(5))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(rendering(folder).empty())
        << strsignal(signal) << " left " << rendering(folder).front();
  }
  // What is left is the SIGKILL round's folder, since each round cleared the one before.
  std::string folder = folders().at(0);
  ASSERT_TRUE(fs::exists(folder));
  // Sets both access and change times two minutes back, so the folder counts as more than a minute
  // old.
  timespec old[2] = {{time(nullptr) - 120, 0}, {time(nullptr) - 120, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), old, 0), 0);

  // The next start removes it, and renders the document again in one of its own.
  platform::TChildProcess next;
  ASSERT_TRUE(next.Start({QV_QVNTCTL}, ControllerRun(link_.Path(), answers)));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !fs::exists(folder); }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return folders().size() == 1; }, 10000));
  std::string again = folders()[0];
  // Ended as a log-out ends it: its rendering ends with it.
  kill(next.Pid(), SIGTERM);
  EXPECT_EQ(next.Wait().ExitCode, 0);
  EXPECT_TRUE(folders().empty());
  EXPECT_TRUE(rendering(again).empty());
}

} // namespace
