// Error codes to exceptions and back, their texts, and every code's class.
#include "runtime/errors.h"

#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <new>
#include <set>
#include <stdexcept>
#include <typeindex>

using namespace runtime;

namespace {

// What CheckErrorCode raised, caught as generally as possible.
struct Raised {
  // Kept so Is<E> can rethrow the exception and test which handlers catch it.
  std::exception_ptr ptr;
  std::string message;
  // The default 1 differs from every negative code checked, so a raise that isn't an EQFXException
  // fails the code comparison.
  int qfxCode = 1; // ErrorCode of an EQFXException, else 1
  int ioCode = 0;  // ErrorCode of an EInOutError, else 0
  const std::type_info *type = nullptr;
};

// Calls CheckErrorCode without a component and records the thrown exception. If nothing is thrown,
// the test fails and the default Raised is returned. Only std::exception descendants are caught
// here.
Raised Raise(int code) {
  Raised r;
  try {
    CheckErrorCode(nullptr, code);
    ADD_FAILURE() << "code " << code << " raised nothing";
  } catch (const std::exception &e) {
    r.ptr = std::current_exception();
    r.message = e.what();
    r.type = &typeid(e);
    if (auto *q = dynamic_cast<const EQFXException *>(&e))
      r.qfxCode = q->ErrorCode;
    if (auto *io = dynamic_cast<const platform::EInOutError *>(&e))
      r.ioCode = io->ErrorCode;
  }
  return r;
}

// True when a handler for E catches the stored exception, that is, when its dynamic type is E or
// derives from it.
template <class E> bool Is(const Raised &r) {
  try {
    std::rethrow_exception(r.ptr);
  } catch (const E &) {
    return true;
  } catch (...) {
    return false;
  }
}

} // namespace

// Zero and positive values are results, not errors, and come back unchanged.
TEST(CheckErrorCode, PassesSuccessAndResultsThrough) {
  EXPECT_EQ(CheckErrorCode(nullptr, 0), 0);
  EXPECT_EQ(CheckErrorCode(nullptr, 5), 5);
}

// Each case pairs a code with a test for its leaf class and one for its category. -7006 is
// EInternal under EGeneral and not EINI, although most -7000 codes are EINI. The text must always
// equal LookupErrorText and, where given, the literal.
TEST(CheckErrorCode, RaisesTheClassOfTheCodeWithItsText) {
  struct Case {
    int code;
    const char *message;
    bool (*isClass)(const Raised &);
    bool (*isCategory)(const Raised &);
  } cases[] = {
      {-2007, "ie_NOpen - device not open", Is<ECommNotOpen>, Is<EOpenComm>},
      {-7006, nullptr, Is<EInternal>,
       [](const Raised &r) { return Is<EGeneral>(r) && !Is<EINI>(r); }},
      {-6008, "Too many errors during protocol", Is<EProtocol>, Is<EProtocol>},
      {-6006, "Fatal time out", Is<EProtocol>, Is<EProtocol>},
      {-8063, "Error while initializing modem", Is<EFaxInitError>, Is<EFax>},
      {-5003, "Bad trigger handle", Is<EBadTriggerHandle>, Is<ETrigger>},
      {-3007, "Buffer is empty", Is<EBufferIsEmpty>, Is<ESerialIO>},
      {-13928, nullptr, Is<ETapiBusy>, Is<ETapi>},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    Raised r = Raise(c.code);
    EXPECT_TRUE(c.isClass(r));
    EXPECT_TRUE(c.isCategory(r));
    EXPECT_TRUE(Is<EQFXException>(r));
    EXPECT_EQ(r.qfxCode, c.code);
    EXPECT_EQ(ErrorCodeOf(r.ptr), c.code);
    if (c.message) {
      EXPECT_EQ(r.message, c.message);
    }
    EXPECT_EQ(r.message, LookupErrorText(c.code));
  }
}

// A code with no class raises a bare EQFXException with the generic text but keeps its own code.
// That holds even far beyond the table, as at -70000.
TEST(CheckErrorCode, CodesWithoutAClassKeepTheirCode) {
  for (int code : {-5001, -1001, -1, -6005, -8074, -13934, -15000, -70000}) {
    Raised r = Raise(code);
    ASSERT_TRUE(r.type) << code;
    EXPECT_EQ(std::type_index(*r.type), std::type_index(typeid(EQFXException))) << code;
    EXPECT_EQ(r.message, "Qfx exception");
    EXPECT_EQ(r.qfxCode, code);
    EXPECT_EQ(ErrorCodeOf(r.ptr), code) << "a failure must never read back as success";
  }
}

// Small run-time codes become EInOutError rather than EQFXException. -8 is the exception: it
// becomes EOutOfMemory.
TEST(CheckErrorCode, RunTimeCodesRaiseInputOutputErrors) {
  struct Case {
    int code;
    const char *message;
  } cases[] = {{-2, "File not found"},
               {-101, "Disk is full"},
               {-162, "General failure"},
               {-50, ""}}; // no text of its own and no errno maps to 50
  for (const auto &c : cases) {
    Raised r = Raise(c.code);
    EXPECT_TRUE(Is<platform::EInOutError>(r)) << c.code;
    // The stored code is positive, so -2 is kept as 2.
    EXPECT_EQ(r.ioCode, -c.code);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(ErrorCodeOf(r.ptr), c.code);
  }
  Raised oom = Raise(-8);
  EXPECT_TRUE(Is<platform::EOutOfMemory>(oom));
  EXPECT_EQ(ErrorCodeOf(oom.ptr), -8);
}

// While the component is loading, CheckErrorCode returns any failure code instead of throwing,
// even -9999. After FinishLoading it throws again.
TEST(CheckErrorCode, LoadingComponentGetsTheCodeBack) {
  platform::TComponent component;
  component.SetLoading(true);
  for (int code : {-2007, -5001, -2, -8, -9999})
    EXPECT_EQ(CheckErrorCode(&component, code), code);
  component.FinishLoading();
  EXPECT_THROW(CheckErrorCode(&component, -2007), ECommNotOpen);
}

// Foreign exceptions and codeless ones read back as -9999, out-of-memory ones as -8, and only a
// null exception_ptr as 0. An exception made from text holds ErrorCode 0, yet ErrorCodeOf still
// reports -9999 for it.
TEST(ErrorCodeOf, ForeignAndTextExceptions) {
  EXPECT_EQ(ErrorCodeOf(std::runtime_error("x")), -9999);
  EXPECT_EQ(ErrorCodeOf(platform::Exception("x")), -9999);
  EXPECT_EQ(ErrorCodeOf(EQFXException::CreateFromText("made from text")), -9999);
  EXPECT_EQ(EQFXException::CreateFromText("made from text").ErrorCode, 0);
  EXPECT_EQ(ErrorCodeOf(std::bad_alloc()), -8);
  EXPECT_EQ(ErrorCodeOf(platform::EOutOfMemory()), -8);
  EXPECT_EQ(ErrorCodeOf(platform::EInOutError("no code", 0)), -9999);
  EXPECT_EQ(ErrorCodeOf(std::make_exception_ptr(42)), -9999);
  EXPECT_EQ(ErrorCodeOf(std::exception_ptr()), 0);
  auto fromCode = EQFXException::CreateFromCode(-8062);
  EXPECT_EQ(fromCode.ErrorCode, -8062);
  EXPECT_EQ(fromCode.Message(), "Modems failed to train");
}

// The sign is ignored, so 8063 and -8063 give the same text. Unknown codes give an empty text,
// including INT_MIN, which has no positive int counterpart.
TEST(LookupErrorText, IgnoresTheSign) {
  EXPECT_EQ(LookupErrorText(-8063), "Error while initializing modem");
  EXPECT_EQ(LookupErrorText(8063), "Error while initializing modem");
  EXPECT_EQ(ErrorCodeText(-8063), "Error while initializing modem");
  EXPECT_EQ(LookupErrorText(0), "OK");
  EXPECT_EQ(LookupErrorText(-2012), "Comport was not opened by Tapi");
  EXPECT_EQ(LookupErrorText(-99999), "");
  EXPECT_EQ(LookupErrorText(std::numeric_limits<int>::min()), "");
}

// Every code from -1 to -20000 against the category each code belongs to.
TEST(ErrorTable, EveryClassedCodeInItsCategory) {
  // One entry for each of the nine category base classes that categoryOf tests for.
  enum Category { General, OpenComm, SerialIO, Modem, Trigger, Protocol, Ini, Fax, Tapi };
  std::map<int, Category> expected;
  auto range = [&](int from, int to, Category c) {
    for (int code = from; code <= to; ++code)
      expected[-code] = c;
  };
  // The expected table is built from ranges with gaps. Its total is
  // 8+3+12+1+8+8+2+3+10+5+11+86-2+6+3 = 164.
  range(1002, 1009, General);
  for (int code : {7003, 7006, 7012})
    expected[-code] = General;
  range(2001, 2012, OpenComm);
  range(3001, 3001, SerialIO);
  range(3003, 3010, SerialIO);
  range(4001, 4008, Modem);
  range(5002, 5003, Trigger);
  for (int code : {6006, 6008, 6009})
    expected[-code] = Protocol;
  for (int code : {7001, 7002, 7004, 7005, 7007, 7008, 7010, 7011, 7013, 7014})
    expected[-code] = Ini;
  range(8001, 8005, Fax);
  range(8060, 8070, Fax);
  range(13801, 13886, Tapi);
  expected.erase(-13804);
  expected.erase(-13849);
  range(13928, 13933, Tapi);
  for (int code : {13935, 13936, 13942})
    expected[-code] = Tapi;
  ASSERT_EQ(expected.size(), 164u);

  // Lists every category base the exception derives from. Expecting exactly one entry rules out a
  // class sitting under two categories or under none.
  auto categoryOf = [](const EQFXException &e) {
    std::vector<Category> found;
    if (dynamic_cast<const EGeneral *>(&e))
      found.push_back(General);
    if (dynamic_cast<const EOpenComm *>(&e))
      found.push_back(OpenComm);
    if (dynamic_cast<const ESerialIO *>(&e))
      found.push_back(SerialIO);
    if (dynamic_cast<const EModem *>(&e))
      found.push_back(Modem);
    if (dynamic_cast<const ETrigger *>(&e))
      found.push_back(Trigger);
    if (dynamic_cast<const EProtocol *>(&e))
      found.push_back(Protocol);
    if (dynamic_cast<const EINI *>(&e))
      found.push_back(Ini);
    if (dynamic_cast<const EFax *>(&e))
      found.push_back(Fax);
    if (dynamic_cast<const ETapi *>(&e))
      found.push_back(Tapi);
    return found;
  };
  const std::set<std::type_index> categories = {
      typeid(EGeneral),  typeid(EOpenComm), typeid(ESerialIO), typeid(EModem), typeid(ETrigger),
      typeid(EProtocol), typeid(EINI),      typeid(EFax),      typeid(ETapi)};

  int classed = 0;
  std::set<std::type_index> leaves;
  // Sweeps every code from -1 to -20000. Any raise that isn't an EQFXException must be EInOutError
  // in -162..-2 other than -8, or EOutOfMemory at -8.
  for (int code = -1; code >= -20000; --code) {
    try {
      CheckErrorCode(nullptr, code);
      ADD_FAILURE() << code << " raised nothing";
    } catch (const EQFXException &e) {
      EXPECT_EQ(e.ErrorCode, code);
      auto it = expected.find(code);
      // A bare EQFXException is allowed only for codes missing from the table.
      if (typeid(e) == typeid(EQFXException)) {
        EXPECT_TRUE(it == expected.end()) << code << " should have a class";
        continue;
      }
      ASSERT_TRUE(it != expected.end()) << code << " should not have a class";
      ++classed;
      EXPECT_EQ(categoryOf(e), std::vector<Category>{it->second}) << code;
      // Protocol codes all raise EProtocol itself, as the -6006 and -6008 cases also show. Every
      // other category must raise a leaf class, never its bare base.
      if (it->second == Protocol) {
        EXPECT_EQ(std::type_index(typeid(e)), std::type_index(typeid(EProtocol))) << code;
      } else {
        EXPECT_FALSE(categories.count(typeid(e))) << code << " raised a bare category";
        leaves.insert(typeid(e));
      }
    } catch (const platform::EInOutError &e) {
      EXPECT_TRUE(code >= -162 && code <= -2 && code != -8) << code;
    } catch (const platform::EOutOfMemory &) {
      EXPECT_EQ(code, -8);
    }
  }
  // Of the 164 classed codes, the 3 Protocol ones are not collected, so 161 codes map onto 158
  // leaf classes. Some leaves therefore serve more than one code, as EInternal serves both -7006
  // and -7012.
  EXPECT_EQ(classed, 164);
  EXPECT_EQ(leaves.size(), 158u);
  EXPECT_THROW(CheckErrorCode(nullptr, -7012), EInternal);
}
