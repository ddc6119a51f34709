// The engine's tables read by dbfdump and LibreOffice.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/xbase/support/tables.h"
#include "xbase/table.h"

using namespace xbase;
using namespace xbtest;

namespace {

// Tables made by the engine, read by independent dBASE readers.
class Peers : public testing::Test {
protected:
  // Both tables are written once and shared by every test in the suite. folder_ is allocated here
  // and freed in TearDownTestSuite.
  static void SetUpTestSuite() {
    folder_ = new std::string(NewFolder("peers"));
    Environment env;
    Table out(env);
    CreateOutgoing(out, *folder_);
    out.Open(*folder_, "QVOUT.DBF", false);
    // Non-ASCII letters, a comma and embedded quotes check how the readers decode and quote text.
    // The date is a leap day.
    AppendOut(out, {"Grüße, \"quoted\"", "20240229", "10:30"});
    AppendOut(out, {"deleted row", "", ""});
    // Marks the row just appended, the second one, as deleted.
    out.Delete();
    // The trailing true sets ARCHIVED, which dbfdump shows as T.
    AppendOut(out, {"Ärger ÿ", "", "", true});
    out.Close();

    Table rec(env);
    CreateReceived(rec, *folder_);
    rec.Open(*folder_, "QVREC.DBF", false);
    rec.Append();
    // Shown in the CSV as 12/31/99.
    rec.FieldByName("DATEREC").SetAsDate({1999, 12, 31});
    rec.FieldByName("TIMEREC").SetAsString("23:59");
    rec.FieldByName("FROM").SetAsString("+33 1 Paris");
    rec.FieldByName("PAGES").SetAsInteger(12);
    rec.FieldByName("FAXFILE").SetAsString("FAX00001.QFF");
    rec.Post();
    rec.Close();
  }
  static void TearDownTestSuite() { delete folder_; }
  static std::string *folder_;
};
std::string *Peers::folder_ = nullptr;

TEST_F(Peers, DbfdumpListsFieldsAndMarksDeletedRows) {
  std::string out = *folder_ + "dump.txt";
  // Any failure reports what dbfdump wrote to the output file.
  ASSERT_EQ(RunProgram({"dbfdump", "-h", "-r", "-m", *folder_ + "QVOUT.DBF"}, out), 0)
      << ReadFile(out);
  std::string dump = ReadFile(out);
  const char *expected[] = {
      "Field 0: Type=C/String, Title=`SUBJECT', Width=50, Decimals=0",
      "Field 1: Type=D/String, Title=`DATESENT', Width=8, Decimals=0",
      "Field 2: Type=C/String, Title=`TIMESENT', Width=5, Decimals=0",
      "Field 3: Type=C/String, Title=`RECIPIENT', Width=35, Decimals=0",
      "Field 4: Type=C/String, Title=`PHONE', Width=25, Decimals=0",
      "Field 5: Type=C/String, Title=`LASTRESULT', Width=100, Decimals=0",
      "Field 6: Type=C/String, Title=`FAXDOC', Width=12, Decimals=0",
      "Field 7: Type=C/String, Title=`FAXCOVER', Width=12, Decimals=0",
      "Field 8: Type=C/String, Title=`NOTES', Width=50, Decimals=0",
      "Field 9: Type=C/String, Title=`CODES', Width=25, Decimals=0",
      "Field 10: Type=L/String, Title=`ARCHIVED', Width=1, Decimals=0",
      "DATESENT: 20240229",
      "SUBJECT: deleted row",
      "ARCHIVED: T",
  };
  for (const char *line : expected)
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
  // Exactly the second row is marked.
  auto del = dump.find("(DELETED)");
  ASSERT_NE(del, std::string::npos) << dump;
  // A second search, started just past the first hit, must find nothing, so only one row carries
  // the mark.
  EXPECT_EQ(dump.find("(DELETED)", del + 1), std::string::npos);
  EXPECT_LT(dump.find("Record: 1"), del);
  EXPECT_GT(dump.find("Record: 2"), del);
}

TEST_F(Peers, LibreOfficeReadsBothTables) {
  std::string outDir = *folder_ + "csv";
  std::string log = *folder_ + "soffice.txt";
  // The user profile is placed inside the test folder, and both tables are converted to CSV in one
  // run.
  ASSERT_EQ(
      RunProgram({"soffice", "-env:UserInstallation=file://" + *folder_ + "lo", "--headless",
                  "--infilter=dBase:76", "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76",
                  "--outdir", outDir, *folder_ + "QVOUT.DBF", *folder_ + "QVREC.DBF"},
                 log),
      0)
      << ReadFile(log);
  // The deleted row is missing from the CSV. Inner quotes are doubled, the date reads 02/29/24 and
  // blank fields come out empty.
  EXPECT_EQ(ReadFile(outDir + "/QVOUT.csv"),
            "\"SUBJECT,C,50\",\"DATESENT,D\",\"TIMESENT,C,5\",\"RECIPIENT,C,35\","
            "\"PHONE,C,25\",\"LASTRESULT,C,100\",\"FAXDOC,C,12\",\"FAXCOVER,C,12\","
            "\"NOTES,C,50\",\"CODES,C,25\",\"ARCHIVED,L\"\n"
            "\"Grüße, \"\"quoted\"\"\",02/29/24,10:30,,,,,,,,FALSE\n"
            "Ärger ÿ,,,,,,,,,,TRUE\n");
  // The header gives each field's type and width, so FROM is expected with width 20 and PAGES with
  // width 2 and no decimals.
  EXPECT_EQ(ReadFile(outDir + "/QVREC.csv"),
            "\"DATEREC,D\",\"TIMEREC,C,5\",\"FROM,C,20\",\"PAGES,N,2,0\",\"FAXFILE,C,12\","
            "\"NOTES,C,60\",\"ARCHIVED,L\"\n"
            "12/31/99,23:59,+33 1 Paris,12,FAX00001.QFF,,FALSE\n");
}

} // namespace
