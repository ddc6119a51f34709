// The fax page viewer's engine: pages of a QFF file decoded, scaled, turned,
// scrolled, painted into 1-bit buffers, marked and copied. The window that shows
// it (faximage/qt/fax_viewer.h) acts as its host.
#pragma once

#include "faximage/fax_errors.h"
#include "faximage/unpacker.h"

#include <cstdint>
#include <string>
#include <vector>

namespace faximage {

// Request codes of the viewer window; the engine offers one method per request.
constexpr uint32_t qfwViewSetFile = 32356;
constexpr uint32_t qfwViewSetFG = 32357;
constexpr uint32_t qfwViewSetBG = 32358;
constexpr uint32_t qfwViewSetScale = 32359;
constexpr uint32_t qfwViewSetScroll = 32360;
constexpr uint32_t qfwViewSelectAll = 32361;
constexpr uint32_t qfwViewSelect = 32362;
constexpr uint32_t qfwViewCopy = 32363;
constexpr uint32_t qfwViewSetWndProc = 32364;
constexpr uint32_t qfwViewSetWhitespace = 32365;
constexpr uint32_t qfwViewGetBitmap = 32366;
constexpr uint32_t qfwViewGetNumPages = 32367;
constexpr uint32_t qfwViewStartUpdate = 32368;
constexpr uint32_t qfwViewEndUpdate = 32369;
constexpr uint32_t qfwViewGotoPage = 32370;
constexpr uint32_t qfwViewGetCurPage = 32371;
constexpr uint32_t qfwViewSetDesignMode = 32372;
constexpr uint32_t qfwViewSetRotation = 32373;
constexpr uint32_t qfwViewSetAutoScale = 32374;
constexpr uint32_t qfwViewPageChange = 32375;
constexpr uint32_t qfwViewGetPageDim = 32376;
constexpr uint32_t qfwViewSetLoadWholeFax = 32377;
constexpr uint32_t qfwViewSetBusyCursor = 32378;
constexpr uint32_t qfwViewError = 32379;
constexpr uint32_t qfwViewGetPageFlags = 32380;
constexpr uint32_t qfwViewGetFileName = 32381;

// Key codes the engine acts on (the virtual-key numbers).
enum TViewerKey : int32_t {
  vkControl = 0x11,
  vkPrior = 0x21,
  vkNext = 0x22,
  vkEnd = 0x23,
  vkHome = 0x24,
  vkLeft = 0x25,
  vkUp = 0x26,
  vkRight = 0x27,
  vkDown = 0x28,
};

// Scroll-bar request codes.
enum TScrollRequest : int32_t {
  sbLineUp = 0,
  sbLineDown = 1,
  sbPageUp = 2,
  sbPageDown = 3,
  sbThumbPosition = 4,
  sbThumbTrack = 5,
  sbTop = 6,
  sbBottom = 7,
  sbEndScroll = 8,
};

// Inclusive rectangle.
struct TViewRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TViewRect &) const = default;
};

struct TViewPoint {
  int32_t X = 0, Y = 0;
};

struct TViewerPage {
  int32_t Width = 0;  // pixels, as turned
  int32_t Height = 0; // pixels, as turned
  MonoImage Bitmap;   // 1 = black; empty while the page is not in memory
  bool Loaded() const { return !Bitmap.Bytes.empty(); }
};

// Set while any viewer prepares a page; page changes asked for meanwhile are ignored.
extern bool PageLoadBusy;

// What the window does for the engine. Client coordinates; rectangles inclusive.
class TViewerHost {
public:
  virtual ~TViewerHost() = default;
  virtual void ClientSize(int32_t &width, int32_t &height) = 0;
  virtual void RepaintNow(const TViewRect &rect) = 0;
  virtual void InvalidateAll() = 0;
  // The contents move by dx, dy; the uncovered strip is repainted by the engine.
  virtual void ScrollContents(int32_t dx, int32_t dy) = 0;
  virtual void SetScrollRange(bool vertical, int32_t max) = 0;
  virtual void SetScrollPos(bool vertical, int32_t pos) = 0;
  virtual void CaptureMouse(bool capture) = 0;
  // The 50 ms auto-scroll timer.
  virtual void SetAutoScrollTimer(bool run) = 0;
  virtual TViewPoint CursorPos() = 0;
  // Shows the cursor of that index and returns the one shown before.
  virtual int32_t SetCursor(int32_t cursor) = 0;
  virtual void SetClipboard(const MonoImage &image) = 0;
  // The notices qfwViewPageChange and qfwViewError.
  virtual void PageChange(int32_t page) = 0;
  virtual void ViewerError(int32_t code) = 0;
};

class TViewer {
public:
  // Fails with the unpacker's code through Created() when it cannot be made.
  explicit TViewer(TViewerHost &host);
  ~TViewer();
  TViewer(const TViewer &) = delete;
  TViewer &operator=(const TViewer &) = delete;

  TViewerHost &Window;
  UnpackerPtr Unpacker;
  std::vector<TViewerPage> Pages;
  bool LoadWholeFax = false;
  int32_t BusyCursor = 0;
  bool AcceptDragged = true;
  uint32_t FGColor = 0x000000; // colour of black pixels (0x00BBGGRR)
  uint32_t BGColor = 0xFFFFFF; // colour of white pixels and beyond the page
  int32_t ImageWidth = 0;      // current page after scaling
  int32_t ImageHeight = 0;
  int32_t VScrollStep = 8;
  int32_t HScrollStep = 8;
  bool InSizeHandler = false;
  bool VTracking = false; // a scroll-bar operation is under way
  bool HTracking = false;
  int32_t NumPages = 0;
  int32_t CurPage = 0;    // from 1; 0 without a file
  int32_t VScrollPos = 0; // scaled row and column at the top-left corner
  int32_t HScrollPos = 0;
  int32_t VScrollMax = 0;
  int32_t HScrollMax = 0;
  int32_t HMult = 1, HDiv = 1, VMult = 1, VDiv = 1;
  int32_t Rotation = 0; // quarter turns clockwise
  bool Marked = false;
  bool Marking = false;   // button down, the mark follows the mouse
  int32_t MarkCorner = 0; // 1 bottom-right, 2 bottom-left, 3 top-left, 4 top-right
  bool AutoScrolling = false;
  TViewRect MarkRect; // scaled image coordinates
  bool CtrlDown = false;
  std::string FileName;
  std::string DesignText;
  bool UpdatesSuspended = false; // scale changes do not prepare the page
  bool DesignMode = false;
  // Tests: turning this page fails as if memory ran out.
  int32_t FailTurnAtPage = 0;

  int Created() const { return createRc_; }

  // Requests.
  int SetFile(const std::string &name);
  int SetFG(uint32_t colour);
  int SetBG(uint32_t colour);
  int SetScale(const int32_t *factors); // HMult, HDiv, VMult, VDiv; null ignored
  int SetScale(int32_t hMult, int32_t hDiv, int32_t vMult, int32_t vDiv);
  int SetScroll(int32_t horizStep, int32_t vertStep);
  int SelectAll();
  int Select(const TViewRect *rect);
  int Copy();
  int SetWhitespace(uint32_t from, uint32_t to);
  // The page as held (turned, unscaled); empty when there is none or it
  // cannot be decoded (then the error is sent). The caller gets its own copy.
  MonoImage GetBitmap(int32_t page, int32_t *width = nullptr, int32_t *height = nullptr);
  int32_t GetNumPages() const { return NumPages; }
  int StartUpdate();
  int EndUpdate();
  int GotoPage(int32_t page);
  int32_t GetCurPage() const { return Pages.empty() ? 0 : CurPage; }
  int SetDesignMode(const std::string &text);
  int SetRotation(int32_t rotation);
  int SetAutoScale(uint16_t flags);
  int GetPageDim(TViewRect &rect) const;
  int SetLoadWholeFax(bool on);
  int SetBusyCursor(int32_t cursor);
  uint16_t GetPageFlags() const;
  const std::string &GetFileName() const { return FileName; }

  // Window events.
  void Resize();
  // False when the key is not the engine's.
  bool KeyDown(int32_t key);
  bool KeyUp(int32_t key);
  void VScroll(int32_t request, int32_t thumbPos);
  void HScroll(int32_t request, int32_t thumbPos);
  void LButtonDown(int32_t x, int32_t y);
  void MouseMove(int32_t x, int32_t y);
  void LButtonUp();
  void Timer();
  // Loads the first dropped file; the outcome is not reported.
  void DropFiles(const std::vector<std::string> &names);

  // Renders the client rectangle (left, top, width × height) into out, 1 = a
  // black pixel (FGColor), 0 = white or background (BGColor). In design mode
  // the rectangle is background; the window draws DesignText on it.
  void Paint(int32_t left, int32_t top, int32_t width, int32_t height, MonoImage &out);

  // The current page as shown (scaled and turned); null without one.
  const MonoImage *Shown() const;

private:
  bool HasPages() const { return !Pages.empty(); }
  bool ValidPage() const;
  void CloseFile();
  // Drops a page's image, its memory kept for the next page decoded.
  void ForgetPage(TViewerPage &page);
  int DecodePage(int32_t page, MonoImage &image);
  void PreparePage();
  void RecalcScrollBars();
  void Client(int32_t &cw, int32_t &ch) const;
  void ScrollUp(int32_t a);
  void ScrollDown(int32_t a);
  void ScrollLeft(int32_t a);
  void ScrollRight(int32_t a);
  void HomeVert() { ScrollUp(VScrollPos); }
  void EndVert();
  void HomeHorz() { ScrollLeft(HScrollPos); }
  void EndHorz();
  void ScrollRequest(bool vertical, int32_t request, int32_t thumbPos);
  void NextPage();
  void PrevPage();
  void FirstPage();
  void LastPage();
  void EndMarking();
  void MoveMarkCorner(int32_t x, int32_t y);
  void RepaintMark(const TViewRect &rect);
  void AutoScrollStep();
  int TurnPages(std::vector<int32_t> pages, int32_t quarters);
  void MakeShown();

  int createRc_ = 0;
  MonoImage scaled_; // the current page at the current scale
  bool scaledValid_ = false;
  uint64_t fileGeneration_ = 0; // a close during a decode's yields makes its result stale
  bool decoding_ = false;       // the unpacker is in use (it yields to the message loop)
};

// Pixel-exact turns of a 1-bit image (1 = black); rows of the result are a
// multiple of two bytes, padding white. ecOutOfMemory when memory runs out.
int TurnQuarterClockwise(const MonoImage &src, MonoImage &dest);
int TurnHalf(const MonoImage &src, MonoImage &dest);
int TurnQuarterCounterClockwise(const MonoImage &src, MonoImage &dest);
int TurnImage(const MonoImage &src, int32_t quarters, MonoImage &dest);

} // namespace faximage
